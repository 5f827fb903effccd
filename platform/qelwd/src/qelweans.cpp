// qelweans.cpp - the encoders of what a session of the unit sends: ACK, NACK,
// RequestDataTransfer, RequestNextData, DataBlockDescription, TransferDataBlock and the folder-
// and document-list pieces.
#include "qelwe.h"
#include "qelwewrite.h"

using qelwe::Writer;
using Access = qelweEncoder::Access;

namespace {

// Builds the replies and data pieces a session sends. Each encoder hands Access::run a fill step;
// run writes the 8-byte header, lets the step check its arguments and append the body, then copies
// the finished message into the encoder's own buffer. A code other than QELWD_RC_OK from the step
// drops whatever was written and leaves the caller a null buffer and length 0. The pointer handed
// out belongs to the encoder, so it is good until that encoder's next call or its destruction.
// Document data, folder lists and document lists share one tag and differ in the type word.
int checkFlags(uint32_t a, uint32_t b, uint32_t c) {
  return qelwd::isYesNo(a) && qelwd::isYesNo(b) && qelwd::isYesNo(c) ? QELWD_RC_OK
                                                                      : QELWD_RC_BAD_FLAGS;
}

// Writes the first 16 bytes of a data block body. The caller must have passed the flags through
// checkFlags, and must follow with a length or count word to make up the 20 bytes of kTdbFixed.
void putFlags(Writer& w, uint32_t type, uint32_t a, uint32_t b, uint32_t c) {
  w.u32(type);
  w.u32(a);
  w.u32(b);
  w.u32(c);
}

// A list piece of count packed records of the given size; check(record) refuses bad ones.
template <class Record, class Check>
int putList(Writer& w, uint32_t type, const Record* records, int count, uint32_t a, uint32_t b,
            uint32_t c, Check check) {
  // A null records pointer is accepted with count 0, which gives a piece of just the 20 fixed
  // bytes.
  if (count < 0 || (count > 0 && !records)) return QELWD_RC_BAD_ARGUMENT;
  if (count > QELWD_MAX_LIST) return QELWD_RC_LIST_TOO_LONG;
  int rc = checkFlags(a, b, c);
  if (rc != QELWD_RC_OK) return rc;
  for (int i = 0; i < count; ++i) {
    rc = check(records[i]);
    if (rc != QELWD_RC_OK) return rc;
  }
  putFlags(w, type, a, b, c);
  w.u32(static_cast<uint32_t>(count));
  // Records go out exactly as they lie in memory, so the structure layout is the wire layout;
  // changing a field changes the message.
  w.bytes(records, sizeof(Record) * static_cast<size_t>(count));
  return QELWD_RC_OK;
}

}  // namespace

int qelweEncoderForACK::qelweEncodeACK(int seq, const int* result,
                                       const qelwdAttribList* attributes, uint8_t** buffer,
                                       int* length) noexcept {
  return Access::run(*this, QELWD_TAG_ACK, seq, buffer, length, "qelweEncodeACK",
                     [&](Writer& w) -> int {
    // No list and an empty list encode alike, as count 0.
    int count = attributes ? attributes->Count : 0;
    if (count < 0 || (count > 0 && !attributes->Entries)) return QELWD_RC_BAD_ARGUMENT;
    if (count > QELWD_MAX_ATTRIBUTES) return QELWD_RC_LIST_TOO_LONG;
    for (int i = 0; i < count; ++i) {
      int rc = qelwd::checkAttribute(attributes->Entries[i]);
      if (rc != QELWD_RC_OK) return rc;
    }
    // The presence word tells an absent result from a result of 0: null gives 0, 0 and a pointer
    // to 0 gives 1, 0. Both words are written in either case, so the body is 12 bytes plus 12 per
    // attribute, 36 for two.
    w.u32(result ? 1 : 0);
    w.i32(result ? *result : 0);
    w.u32(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
      w.u32(attributes->Entries[i].AttributeID);
      w.u32(attributes->Entries[i].Clear);
      w.u32(attributes->Entries[i].Value);
    }
    return QELWD_RC_OK;
  });
}

int qelweEncoderForNACK::qelweEncodeNACK(int seq, int code, const char* text, int textLength,
                                         uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_NACK, seq, buffer, length, "qelweEncodeNACK",
                     [&](Writer& w) -> int {
    // textLength is ignored when text is null: null with length 50 goes out as an empty text.
    int n = text ? textLength : 0;
    int rc = qelwe::checkText(text, n);
    if (rc != QELWD_RC_OK) return rc;
    w.i32(code);
    qelwe::putText(w, text, n);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForRDT::qelweEncodeRDT(int seq, const int* dataHandle, uint8_t** buffer,
                                       int* length) noexcept {
  return Access::run(*this, QELWD_TAG_REQUEST_DATA_TRANSFER, seq, buffer, length,
                     "qelweEncodeRDT", [&](Writer& w) -> int {
    // Handle 0 stays distinct from no handle, and the body is 8 bytes in both cases.
    w.u32(dataHandle ? 1 : 0);
    w.i32(dataHandle ? *dataHandle : 0);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForRND::qelweEncodeRND(int seq, uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_REQUEST_NEXT_DATA, seq, buffer, length, "qelweEncodeRND",
                     [](Writer&) -> int { return QELWD_RC_OK; });
}

int qelweEncoderForDBD::qelweEncodeDBD(int seq, const qelwdDBD* dbd, uint8_t** buffer,
                                       int* length) noexcept {
  return Access::run(*this, QELWD_TAG_DATA_BLOCK_DESCRIPTION, seq, buffer, length,
                     "qelweEncodeDBD", [&](Writer& w) -> int {
    if (!dbd) return QELWD_RC_BAD_ARGUMENT;
    // Copied as it lies in memory, with no check of its fields. The decoder's tests call 31 bytes
    // short and 33 too many, so the structure has to stay at 32.
    w.bytes(dbd, sizeof *dbd);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForTDB::qelweEncodeTDB(int seq, const void* data, int dataLength,
                                       uint32_t BlockStart, uint32_t BlockEnd,
                                       uint32_t DocumentEnd, uint8_t** buffer,
                                       int* length) noexcept {
  return Access::run(*this, QELWD_TAG_TRANSFER_DATA_BLOCK, seq, buffer, length,
                     "qelweEncodeTDB", [&](Writer& w) -> int {
    if (dataLength < 0 || (dataLength > 0 && !data)) return QELWD_RC_BAD_ARGUMENT;
    if (dataLength > QELWD_MAX_DATA) return QELWD_RC_DATA_TOO_LONG;
    int rc = checkFlags(BlockStart, BlockEnd, DocumentEnd);
    if (rc != QELWD_RC_OK) return rc;
    putFlags(w, QELWD_DATA_DOCUMENT, BlockStart, BlockEnd, DocumentEnd);
    // Five bytes of data give a body of 20 + 5 = 25 bytes and a message of 33.
    w.u32(static_cast<uint32_t>(dataLength));
    w.bytes(data, static_cast<size_t>(dataLength));
    return QELWD_RC_OK;
  });
}

int qelweEncoderForFL::qelweEncodeFL(int seq, const QelDfFolderDescription* descriptions,
                                     int count, uint32_t BlockStart, uint32_t BlockEnd,
                                     uint32_t DocumentEnd, uint8_t** buffer,
                                     int* length) noexcept {
  return Access::run(*this, QELWD_TAG_TRANSFER_DATA_BLOCK, seq, buffer, length, "qelweEncodeFL",
                     [&](Writer& w) -> int {
    return putList(w, QELWD_DATA_FOLDER_LIST, descriptions, count, BlockStart, BlockEnd,
                   DocumentEnd, qelwd::checkFolderRecord);
  });
}

int qelweEncoderForDL::qelweEncodeDL(int seq, const QelDfDocDescription* descriptions,
                                     int count, uint32_t BlockStart, uint32_t BlockEnd,
                                     uint32_t DocumentEnd, uint8_t** buffer,
                                     int* length) noexcept {
  return Access::run(*this, QELWD_TAG_TRANSFER_DATA_BLOCK, seq, buffer, length, "qelweEncodeDL",
                     [&](Writer& w) -> int {
    // Same tag and fixed part as a folder list; the type word alone tells the receiver which
    // record size follows the count.
    return putList(w, QELWD_DATA_DOC_LIST, descriptions, count, BlockStart, BlockEnd,
                   DocumentEnd, qelwd::checkDocRecord);
  });
}
