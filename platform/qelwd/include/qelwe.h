// qelwe.h - the message encoders: one class per message kind, each turning its values into one
// message of the layout in platform/qelwu/README.md, ready for qelwsSendSLM.
//
// Every encode call takes the message sequence number first (1..INT32_MAX; 0 is allowed for
// the answers of a session that has no command yet) and hands back the encoded message and its
// length through its last two arguments. The buffer belongs to the encoder object: it stays
// valid until the object's next encode call or its destruction. A call returns 0, or a
// QELWD_RC_* code (qelwdmsg.h) for a value it refuses (text over 1024 bytes, data over 62000,
// more than 20 descriptions, a flag other than 0 or 1, a field value the decoder would refuse,
// a null pointer where a value is needed); then *buffer is null and *length 0. Memory
// exhaustion gives QELWD_RC_NO_MEMORY. What an encoder accepts, the decoder accepts.
//
// Thread rule: one encoder object serves one thread at a time. No member throws.
#ifndef QELWE_H
#define QELWE_H

#include <stddef.h>
#include <stdint.h>

#include "qelwdmsg.h"

#define QELWE_API __attribute__((visibility("default")))

// The buffer that every encoder owns.
class QELWE_API qelweEncoder {
 public:
  qelweEncoder() noexcept = default;
  ~qelweEncoder();
  qelweEncoder(const qelweEncoder&) = delete;
  qelweEncoder& operator=(const qelweEncoder&) = delete;

  struct Access;  // the encoders' own code reaches the buffer through it

 private:
  uint8_t* data_ = nullptr;  // malloc'ed; holds the last encoded message
  size_t capacity_ = 0;
  friend struct Access;
};

// ---- Answers and block messages (what a session of the unit sends) ----------------------

class QELWE_API qelweEncoderForACK : public qelweEncoder {
 public:
  // result: the ACK's value (document number, export handle, new folder) or null for none.
  // attributes: an attribute list (answer to GetAttr or GetGlobalAttr), or null.
  int qelweEncodeACK(int seq, const int* result, const qelwdAttribList* attributes,
                     uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForNACK : public qelweEncoder {
 public:
  // text may be null (then textLength is not read and 0 is encoded).
  int qelweEncodeNACK(int seq, int code, const char* text, int textLength, uint8_t** buffer,
                      int* length) noexcept;
};

class QELWE_API qelweEncoderForRDT : public qelweEncoder {
 public:
  // dataHandle: the data (export) handle to redeem, or null for none.
  int qelweEncodeRDT(int seq, const int* dataHandle, uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForRND : public qelweEncoder {
 public:
  int qelweEncodeRND(int seq, uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForDBD : public qelweEncoder {
 public:
  int qelweEncodeDBD(int seq, const qelwdDBD* dbd, uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForTDB : public qelweEncoder {
 public:
  // data may be null when dataLength is 0.
  int qelweEncodeTDB(int seq, const void* data, int dataLength, uint32_t BlockStart,
                     uint32_t BlockEnd, uint32_t DocumentEnd, uint8_t** buffer,
                     int* length) noexcept;
};

class QELWE_API qelweEncoderForFL : public qelweEncoder {
 public:
  // A folder-list piece of count (0..20) descriptions; flags (first, last, last).
  int qelweEncodeFL(int seq, const QelDfFolderDescription* descriptions, int count,
                    uint32_t BlockStart, uint32_t BlockEnd, uint32_t DocumentEnd,
                    uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForDL : public qelweEncoder {
 public:
  // A document-list piece of count (0..20) descriptions; flags (first, last, last).
  int qelweEncodeDL(int seq, const QelDfDocDescription* descriptions, int count,
                    uint32_t BlockStart, uint32_t BlockEnd, uint32_t DocumentEnd,
                    uint8_t** buffer, int* length) noexcept;
};

// ---- Commands (what a client sends) -----------------------------------------------------
// Each takes the decoded-body record of its tag (qelwdmsg.h); texts are (pointer, length), a
// null pointer with length 0 being an empty text.

class QELWE_API qelweEncoderForRetrieveDoc : public qelweEncoder {
 public:
  int qelweEncodeRetrieveDoc(int seq, const qelwdRetrieveDoc* body, uint8_t** buffer,
                             int* length) noexcept;
};

class QELWE_API qelweEncoderForStoreDoc : public qelweEncoder {
 public:
  int qelweEncodeStoreDoc(int seq, const qelwdStoreDoc* body, uint8_t** buffer,
                          int* length) noexcept;
};

class QELWE_API qelweEncoderForListFolderDoc : public qelweEncoder {
 public:
  int qelweEncodeListFolderDoc(int seq, int folderId, uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForListFolder : public qelweEncoder {
 public:
  int qelweEncodeListFolder(int seq, uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForDeleteDoc : public qelweEncoder {
 public:
  int qelweEncodeDeleteDoc(int seq, const qelwdDeleteDoc* body, uint8_t** buffer,
                           int* length) noexcept;
};

class QELWE_API qelweEncoderForChangeDocDesc : public qelweEncoder {
 public:
  int qelweEncodeChangeDocDesc(int seq, const qelwdChangeDocDesc* body, uint8_t** buffer,
                               int* length) noexcept;
};

class QELWE_API qelweEncoderForCopyDoc : public qelweEncoder {
 public:
  int qelweEncodeCopyDoc(int seq, const qelwdCopyDoc* body, uint8_t** buffer,
                         int* length) noexcept;
};

class QELWE_API qelweEncoderForMoveDoc : public qelweEncoder {
 public:
  int qelweEncodeMoveDoc(int seq, const qelwdMoveDoc* body, uint8_t** buffer,
                         int* length) noexcept;
};

class QELWE_API qelweEncoderForCreateFolder : public qelweEncoder {
 public:
  int qelweEncodeCreateFolder(int seq, const qelwdCreateFolder* body, uint8_t** buffer,
                              int* length) noexcept;
};

class QELWE_API qelweEncoderForChangeFolderDesc : public qelweEncoder {
 public:
  int qelweEncodeChangeFolderDesc(int seq, const qelwdChangeFolderDesc* body, uint8_t** buffer,
                                  int* length) noexcept;
};

class QELWE_API qelweEncoderForDeleteFolder : public qelweEncoder {
 public:
  int qelweEncodeDeleteFolder(int seq, int folderId, uint8_t** buffer, int* length) noexcept;
};

class QELWE_API qelweEncoderForGetAttr : public qelweEncoder {
 public:
  // request may be null: asks for every attribute.
  int qelweEncodeGetAttr(int seq, const qelwdAttribRequest* request, uint8_t** buffer,
                         int* length) noexcept;
};

class QELWE_API qelweEncoderForGetGlobalAttr : public qelweEncoder {
 public:
  int qelweEncodeGetGlobalAttr(int seq, const qelwdAttribRequest* request, uint8_t** buffer,
                               int* length) noexcept;
};

class QELWE_API qelweEncoderForSetAttr : public qelweEncoder {
 public:
  int qelweEncodeSetAttr(int seq, const qelwdAttribute* entry, uint8_t** buffer,
                         int* length) noexcept;
};

// Any tag with a body of the caller's bytes (0..65527 of them), as the decoder hands out an
// unknown tag; for commands this unit refuses and for tests.
class QELWE_API qelweEncoderForRaw : public qelweEncoder {
 public:
  int qelweEncodeRaw(int seq, int tag, const void* body, int bodyLength, uint8_t** buffer,
                     int* length) noexcept;
};

#endif  // QELWE_H
