// qelwd.h - the message decoder: turns one received message (platform/qelwu/README.md gives
// the layout) into its tag, its message sequence number and a decoded body (qelwdmsg.h).
//
// The decoder checks every length and every value against the bytes actually received and
// never reads past them; a message it refuses gives one of the QELWD_RC_* codes, which the
// session state machine maps to a NACK. A message with a tag it does not know is accepted and
// its body handed out raw (qelwdRawBody), so that the dispatcher decides what to answer.
//
// Ownership: the decoded body, and every pointer inside it, belongs to the decoder object and
// stays valid until its next qelwdDecodeCMD or its destruction; the caller's message buffer is
// not referenced after the call returns.
//
// Thread rule: one decoder object serves one thread at a time; separate objects are
// independent. No member throws.
#ifndef QELWD_H
#define QELWD_H

#include <stdint.h>

#include "qelwdmsg.h"

#define QELWD_API __attribute__((visibility("default")))

class QELWD_API qelwdDecoderForDocFUCMD {
 public:
  qelwdDecoderForDocFUCMD() noexcept;
  ~qelwdDecoderForDocFUCMD();
  qelwdDecoderForDocFUCMD(const qelwdDecoderForDocFUCMD&) = delete;
  qelwdDecoderForDocFUCMD& operator=(const qelwdDecoderForDocFUCMD&) = delete;

  // Decodes the length bytes at message. instance is the session's instance handle (named in
  // trace lines only). On return, *tag and *messeqid hold the header's values whenever the
  // header could be read (also when the body is refused), else -1 and 0; *body points to the
  // decoded body on success and is null on failure. Returns 0 or a QELWD_RC_* code
  // (QELWD_RC_NO_MEMORY when memory ran out).
  int qelwdDecodeCMD(const void* message, int length, int instance, int* tag, int* messeqid,
                     void** body) noexcept;

  // The tag of the last successful decode, or -1.
  int lastTag() const noexcept;

  struct Impl;

 private:
  Impl* impl_ = nullptr;  // created at the first decode
};

#endif  // QELWD_H
