// qelwecmd.cpp - the encoders of the commands a client sends, and the raw encoder. Each
// refuses the values the decoder refuses.
#include "qelwe.h"
#include "qelwewrite.h"

using qelwe::Writer;
using Access = qelweEncoder::Access;

namespace {

// Builds the commands a client sends, one encoder per command. Each passes Access::run a fill step
// that refuses bad values and appends the fields in wire order as little-endian words, with
// counted texts last. Commands with the same body share a helper: copy and move, the two attribute
// requests, and the four that end in an owner and a comment; there the tag passed to run is what
// sets the messages apart. A step may refuse after it has written something, because run throws
// the partial message away. The raw encoder takes tag and body from the caller and checks only
// their bounds.
int putOwnerComment(Writer& w, const char* owner, int32_t ownerLength, const char* comment,
                    int32_t commentLength) {
  int rc = qelwe::checkText(owner, ownerLength);
  if (rc == QELWD_RC_OK) rc = qelwe::checkText(comment, commentLength);
  if (rc != QELWD_RC_OK) return rc;
  qelwe::putText(w, owner, ownerLength);
  qelwe::putText(w, comment, commentLength);
  return QELWD_RC_OK;
}

// Writes a count word and then the ids, so ids 1 and 2 take 12 bytes. A null request encodes like
// one with Count 0.
int putRequest(Writer& w, const qelwdAttribRequest* request) {
  int count = request ? request->Count : 0;
  if (count < 0 || (count > 0 && !request->AttributeIDs)) return QELWD_RC_BAD_ARGUMENT;
  if (count > QELWD_MAX_ATTRIBUTES) return QELWD_RC_LIST_TOO_LONG;
  // One id outside 1..QELWD_ATTR_MAX_ID refuses the whole request; ids are not skipped, and
  // duplicates pass.
  for (int i = 0; i < count; ++i) {
    if (!qelwd::isAttributeId(request->AttributeIDs[i])) return QELWD_RC_BAD_ATTRIBUTE_ID;
  }
  w.u32(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) w.u32(request->AttributeIDs[i]);
  return QELWD_RC_OK;
}

// Serves copy and move alike. The body is four words, the 16 bytes of kCopyDocSize.
int putCopy(Writer& w, const qelwdCopyDoc* b) {
  if (!b) return QELWD_RC_BAD_ARGUMENT;
  // Flag is a signed or wider value in the structure but a yes/no word on the wire, so anything
  // except 0 and 1 is refused before the cast below.
  if (b->Flag != 0 && b->Flag != 1) return QELWD_RC_BAD_BOOLEAN;
  w.i32(b->SourceFolderId);
  w.i32(b->DocumentId);
  w.i32(b->DestinationFolderId);
  w.u32(static_cast<uint32_t>(b->Flag));
  return QELWD_RC_OK;
}

}  // namespace

int qelweEncoderForRetrieveDoc::qelweEncodeRetrieveDoc(int seq, const qelwdRetrieveDoc* b,
                                                       uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_RETRIEVE_DOC, seq, buffer, length,
                     "qelweEncodeRetrieveDoc", [&](Writer& w) -> int {
    if (!b) return QELWD_RC_BAD_ARGUMENT;
    if (!qelwd::isDataDestination(b->DataDestination)) return QELWD_RC_BAD_DATA_DESTINATION;
    // An EndBlock of 0 skips the range check: 5 to 0 passes, while 5 to 3 gives
    // QELWD_RC_BAD_BLOCK_RANGE. Negative numbers are refused for either field.
    int rc = qelwd::checkBlocks(b->StartBlock, b->EndBlock);
    if (rc != QELWD_RC_OK) return rc;
    w.i32(b->FolderId);
    w.i32(b->DocumentId);
    w.u32(b->DataDestination);
    // A StartBlock of 0 is sent as 0; turning it into 1 is left to the reading side.
    w.i32(b->StartBlock);
    w.i32(b->EndBlock);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForStoreDoc::qelweEncodeStoreDoc(int seq, const qelwdStoreDoc* b,
                                                 uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_STORE_DOC, seq, buffer, length, "qelweEncodeStoreDoc",
                     [&](Writer& w) -> int {
    if (!b) return QELWD_RC_BAD_ARGUMENT;
    // The source is checked before the mode, so a request with both wrong reports
    // QELWD_RC_BAD_DATA_SOURCE.
    if (!qelwd::isDataSource(b->DataSource)) return QELWD_RC_BAD_DATA_SOURCE;
    if (!qelwd::isStoreMode(b->StoreMode)) return QELWD_RC_BAD_STORE_MODE;
    // The handle, SLMID and data handle count only for a pull. For an in-session store they go out
    // as zeros, so values left in the caller's structure neither reach the wire nor cause a
    // refusal.
    const bool pull = b->DataSource == QELWD_SOURCE_PULL;
    static const uint8_t kZeroSlmid[QELWD_SLMID_SIZE] = {};
    w.i32(b->FolderId);
    w.u32(b->DataSource);
    w.i32(pull ? b->SourceFUHandle : 0);
    // The field is written at full size even when unused. This keeps the part before the owner
    // text at 36 bytes (4 + 4 + 4 + 16 + 4 + 4), as kStoreDocFixed states.
    w.bytes(pull ? b->SourceSLMID : kZeroSlmid, QELWD_SLMID_SIZE);
    w.i32(pull ? b->DataHandle : 0);
    w.i32(b->StoreMode);
    // The texts are checked here, after the fixed part has been written; a refusal still yields no
    // message, since run copies nothing out on an error code.
    return putOwnerComment(w, b->Owner, b->OwnerLength, b->Comment, b->CommentLength);
  });
}

int qelweEncoderForListFolderDoc::qelweEncodeListFolderDoc(int seq, int folderId,
                                                           uint8_t** buffer,
                                                           int* length) noexcept {
  return Access::run(*this, QELWD_TAG_LIST_FOLDER_DOC, seq, buffer, length,
                     "qelweEncodeListFolderDoc", [&](Writer& w) -> int {
    w.i32(folderId);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForListFolder::qelweEncodeListFolder(int seq, uint8_t** buffer,
                                                     int* length) noexcept {
  // No body at all: the message is the 8-byte header, and the decoder refuses even one byte after
  // it.
  return Access::run(*this, QELWD_TAG_LIST_FOLDER, seq, buffer, length,
                     "qelweEncodeListFolder", [](Writer&) -> int { return QELWD_RC_OK; });
}

int qelweEncoderForDeleteDoc::qelweEncodeDeleteDoc(int seq, const qelwdDeleteDoc* b,
                                                   uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_DELETE_DOC, seq, buffer, length, "qelweEncodeDeleteDoc",
                     [&](Writer& w) -> int {
    if (!b) return QELWD_RC_BAD_ARGUMENT;
    w.i32(b->FolderId);
    w.i32(b->DocumentId);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForChangeDocDesc::qelweEncodeChangeDocDesc(int seq, const qelwdChangeDocDesc* b,
                                                           uint8_t** buffer,
                                                           int* length) noexcept {
  return Access::run(*this, QELWD_TAG_CHANGE_DOC_DESC, seq, buffer, length,
                     "qelweEncodeChangeDocDesc", [&](Writer& w) -> int {
    if (!b) return QELWD_RC_BAD_ARGUMENT;
    w.i32(b->FolderId);
    w.i32(b->DocumentId);
    // With owner "ab" and an empty comment the body is 8 bytes of ids, 4 + 2 for the owner and 4
    // for the comment, 18 in all.
    return putOwnerComment(w, b->Owner, b->OwnerLength, b->Comment, b->CommentLength);
  });
}

int qelweEncoderForCopyDoc::qelweEncodeCopyDoc(int seq, const qelwdCopyDoc* b, uint8_t** buffer,
                                               int* length) noexcept {
  return Access::run(*this, QELWD_TAG_COPY_DOC, seq, buffer, length, "qelweEncodeCopyDoc",
                     [&](Writer& w) -> int { return putCopy(w, b); });
}

int qelweEncoderForMoveDoc::qelweEncodeMoveDoc(int seq, const qelwdMoveDoc* b, uint8_t** buffer,
                                               int* length) noexcept {
  // Passing b on compiles only while a qelwdMoveDoc pointer converts to a qelwdCopyDoc pointer. If
  // the two structures ever part, move needs its own helper.
  return Access::run(*this, QELWD_TAG_MOVE_DOC, seq, buffer, length, "qelweEncodeMoveDoc",
                     [&](Writer& w) -> int { return putCopy(w, b); });
}

int qelweEncoderForCreateFolder::qelweEncodeCreateFolder(int seq, const qelwdCreateFolder* b,
                                                         uint8_t** buffer,
                                                         int* length) noexcept {
  return Access::run(*this, QELWD_TAG_CREATE_FOLDER, seq, buffer, length,
                     "qelweEncodeCreateFolder", [&](Writer& w) -> int {
    if (!b) return QELWD_RC_BAD_ARGUMENT;
    // Two empty texts are valid and give the smallest body, two zero length words.
    return putOwnerComment(w, b->Owner, b->OwnerLength, b->Comment, b->CommentLength);
  });
}

int qelweEncoderForChangeFolderDesc::qelweEncodeChangeFolderDesc(
    int seq, const qelwdChangeFolderDesc* b, uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_CHANGE_FOLDER_DESC, seq, buffer, length,
                     "qelweEncodeChangeFolderDesc", [&](Writer& w) -> int {
    if (!b) return QELWD_RC_BAD_ARGUMENT;
    w.i32(b->FolderId);
    return putOwnerComment(w, b->Owner, b->OwnerLength, b->Comment, b->CommentLength);
  });
}

int qelweEncoderForDeleteFolder::qelweEncodeDeleteFolder(int seq, int folderId, uint8_t** buffer,
                                                         int* length) noexcept {
  return Access::run(*this, QELWD_TAG_DELETE_FOLDER, seq, buffer, length,
                     "qelweEncodeDeleteFolder", [&](Writer& w) -> int {
    w.i32(folderId);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForGetAttr::qelweEncodeGetAttr(int seq, const qelwdAttribRequest* request,
                                               uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_GET_ATTR, seq, buffer, length, "qelweEncodeGetAttr",
                     [&](Writer& w) -> int { return putRequest(w, request); });
}

int qelweEncoderForGetGlobalAttr::qelweEncodeGetGlobalAttr(int seq,
                                                           const qelwdAttribRequest* request,
                                                           uint8_t** buffer,
                                                           int* length) noexcept {
  return Access::run(*this, QELWD_TAG_GET_GLOBAL_ATTR, seq, buffer, length,
                     "qelweEncodeGetGlobalAttr",
                     [&](Writer& w) -> int { return putRequest(w, request); });
}

int qelweEncoderForSetAttr::qelweEncodeSetAttr(int seq, const qelwdAttribute* entry,
                                               uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, QELWD_TAG_SET_ATTR, seq, buffer, length, "qelweEncodeSetAttr",
                     [&](Writer& w) -> int {
    if (!entry) return QELWD_RC_BAD_ARGUMENT;
    // Applies the same id and Clear checks as an ACK entry and writes the same 12 bytes, but with
    // no count word in front. Value is sent whatever Clear says.
    int rc = qelwd::checkAttribute(*entry);
    if (rc != QELWD_RC_OK) return rc;
    w.u32(entry->AttributeID);
    w.u32(entry->Clear);
    w.u32(entry->Value);
    return QELWD_RC_OK;
  });
}

int qelweEncoderForRaw::qelweEncodeRaw(int seq, int tag, const void* body, int bodyLength,
                                       uint8_t** buffer, int* length) noexcept {
  return Access::run(*this, tag, seq, buffer, length, "qelweEncodeRaw", [&](Writer& w) -> int {
    // The body is not compared with what the tag calls for, so this can produce messages the
    // decoder refuses. The tag itself is bounded to 0..0xffff by run.
    if (bodyLength < 0 || (bodyLength > 0 && !body)) return QELWD_RC_BAD_ARGUMENT;
    // Leaves room for the header and stops an oversized body before it is copied; run's own size
    // check comes only after the fill step.
    if (bodyLength > QELWD_MAX_MESSAGE - QELWD_HEADER_SIZE) return QELWD_RC_TOO_LONG;
    w.bytes(body, static_cast<size_t>(bodyLength));
    return QELWD_RC_OK;
  });
}
