// qelwd.cpp - the decoder class: header checks, then the body of the tag (qelwdbody.cpp).
#include "qelwd.h"

#include <new>

#include "qelwdimpl.h"
#include "qelwdwire.h"
#include "qelwl.h"
#include "qelwlguard.h"

namespace {
const char kModule[] = "qelwd";
const char kSignature[] = "qelwdDecodeCMD(void*,int,int,int*,int*,void**)";
// Memory, and an unexpected failure inside the decoder (the message is refused either way).
constexpr qelwl::GuardCodes kGuardCodes{QELWD_RC_NO_MEMORY, QELWD_RC_INTERNAL};
}  // namespace

qelwdDecoderForDocFUCMD::qelwdDecoderForDocFUCMD() noexcept = default;

// Bodies handed out by qelwdDecodeCMD point into impl_, so they end with the decoder. Before the
// first decode impl_ is null, which delete accepts.
qelwdDecoderForDocFUCMD::~qelwdDecoderForDocFUCMD() { delete impl_; }

int qelwdDecoderForDocFUCMD::lastTag() const noexcept { return impl_ ? impl_->lastTag : -1; }

int qelwdDecoderForDocFUCMD::qelwdDecodeCMD(const void* message, int length, int instance,
                                            int* tag, int* messeqid, void** body) noexcept {
  if (!tag || !messeqid || !body) return QELWD_RC_BAD_ARGUMENT;
  *tag = -1;
  *messeqid = 0;
  *body = nullptr;
  int rc = QELWD_RC_OK;
  rc = qelwl::guard(kModule, __LINE__, kSignature, kGuardCodes, [&]() -> int {
    // Storage is made on the first decode, inside the guard, so that a failed allocation becomes a
    // result code and does not escape this noexcept method.
    if (!impl_) impl_ = new Impl;
    // Cleared before any check, so a refused message leaves -1 and not the tag of an earlier one.
    impl_->lastTag = -1;
    if (!message || length < QELWD_HEADER_SIZE) {
      rc = QELWD_RC_SHORT_HEADER;
    } else if (length > QELWD_MAX_MESSAGE) {
      rc = QELWD_RC_TOO_LONG;
    } else {
      qelwd::Reader r(static_cast<const uint8_t*>(message), static_cast<size_t>(length));
      uint16_t t, reserved;
      uint32_t seq;
      r.u16(t);
      r.u16(reserved);
      r.u32(seq);
      *tag = t;
      // The sequence number is handed out even if the header or body is refused later; one above
      // kMaxSeq stays 0.
      if (seq <= static_cast<uint32_t>(qelwd::kMaxSeq)) *messeqid = static_cast<int>(seq);
      if (reserved != 0 || seq > static_cast<uint32_t>(qelwd::kMaxSeq)) {
        rc = QELWD_RC_BAD_HEADER;
      } else {
        rc = qelwd::decodeBody(t, r, *impl_, body);
        if (rc == QELWD_RC_OK) impl_->lastTag = t;
      }
    }
    return rc;
  });
  if (rc != QELWD_RC_OK) {
    *body = nullptr;
    // A message refused for its length is traced with tag -1, as its header was never read.
    QELWL_TRACE(kModule, __LINE__, kSignature, QELWL_LEVEL_FAILURE,
                "decode failed, hInst[%d] tag[%d] length[%d] rc[%d]", instance, *tag, length,
                rc);
  }
  return rc;
}
