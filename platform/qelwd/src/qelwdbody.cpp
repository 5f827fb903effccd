// qelwdbody.cpp - one decode function per tag. Each reads its fields in layout order, checks
// each as it is read (the first failure decides), and leaves the reader at the end of the
// body; decodeBody then refuses left-over bytes.
#include <cstring>

#include "qelwdimpl.h"
#include "qelwdwire.h"

namespace qelwd {
namespace {

// A u32 length, then that many bytes, into out (terminated).
int readText(Reader& r, std::string& out, const char*& text, int32_t& length) {
  uint32_t n;
  if (!r.u32(n)) return QELWD_RC_SHORT_BODY;
  // The limit is tested before the view, so an oversized length gives QELWD_RC_TEXT_TOO_LONG even
  // when the bytes are missing as well.
  if (n > QELWD_MAX_TEXT) return QELWD_RC_TEXT_TOO_LONG;
  const uint8_t* p;
  if (!r.view(p, n)) return QELWD_RC_LENGTH_OVERRUN;
  // The copy frees the text from the caller's message buffer and adds the terminator. A text may
  // hold zero bytes itself, so length is what counts. The pointer holds until this string is next
  // assigned.
  out.assign(reinterpret_cast<const char*>(p), n);
  text = out.c_str();
  length = static_cast<int32_t>(n);
  return QELWD_RC_OK;
}

// Owner and comment go into separate strings, so reading the second leaves the pointer to the
// first intact.
int readOwnerComment(Reader& r, Impl& im, const char*& owner, int32_t& ownerLength,
                     const char*& comment, int32_t& commentLength) {
  int rc = readText(r, im.owner, owner, ownerLength);
  if (rc != QELWD_RC_OK) return rc;
  return readText(r, im.comment, comment, commentLength);
}

// Returns from the decode function that uses it, before that function has set *body. The do/while
// form makes it one statement, also under an if without braces.
#define NEED(expr)                         \
  do {                                     \
    if (!(expr)) return QELWD_RC_SHORT_BODY; \
  } while (0)

int decodeStoreDoc(Reader& r, Impl& im, void** body) {
  qelwdStoreDoc& b = im.storeDoc;
  // The record is reused from message to message; clearing it drops pointers and values left by
  // the last one.
  b = {};
  NEED(r.i32(b.FolderId));
  NEED(r.u32(b.DataSource));
  if (!isDataSource(b.DataSource)) return QELWD_RC_BAD_DATA_SOURCE;
  NEED(r.i32(b.SourceFUHandle));
  NEED(r.bytes(b.SourceSLMID, sizeof b.SourceSLMID));
  NEED(r.i32(b.DataHandle));
  NEED(r.i32(b.StoreMode));
  if (!isStoreMode(b.StoreMode)) return QELWD_RC_BAD_STORE_MODE;
  int rc = readOwnerComment(r, im, b.Owner, b.OwnerLength, b.Comment, b.CommentLength);
  if (rc != QELWD_RC_OK) return rc;
  // The three fields were still read above because they take up their place in the layout whatever
  // the source; skipping them would shift the owner and comment.
  if (b.DataSource != QELWD_SOURCE_PULL) {  // not read in that case: hand out zeros
    b.SourceFUHandle = 0;
    std::memset(b.SourceSLMID, 0, sizeof b.SourceSLMID);
    b.DataHandle = 0;
  }
  *body = &b;
  return QELWD_RC_OK;
}

int decodeRetrieveDoc(Reader& r, Impl& im, void** body) {
  qelwdRetrieveDoc& b = im.retrieveDoc;
  b = {};
  NEED(r.i32(b.FolderId));
  NEED(r.i32(b.DocumentId));
  NEED(r.u32(b.DataDestination));
  if (!isDataDestination(b.DataDestination)) return QELWD_RC_BAD_DATA_DESTINATION;
  NEED(r.i32(b.StartBlock));
  // Tested before EndBlock is read, so a negative start in a body that breaks off here gives
  // QELWD_RC_BAD_START_BLOCK, not QELWD_RC_SHORT_BODY.
  if (b.StartBlock < 0) return QELWD_RC_BAD_START_BLOCK;
  NEED(r.i32(b.EndBlock));
  int rc = checkBlocks(b.StartBlock, b.EndBlock);
  if (rc != QELWD_RC_OK) return rc;
  // Start 0 and start 1 both reach the caller as 1. The change comes after checkBlocks, which
  // therefore judges the value as sent.
  if (b.StartBlock == 0) b.StartBlock = 1;
  *body = &b;
  return QELWD_RC_OK;
}

// Serves both commands whose body is a single folder number: listing a folder's documents and
// deleting a folder.
int decodeFolderCommand(Reader& r, Impl& im, void** body) {
  im.folderCommand = {};
  NEED(r.i32(im.folderCommand.FolderId));
  *body = &im.folderCommand;
  return QELWD_RC_OK;
}

// Reads nothing, so a body of even one byte is refused by decodeBody as trailing bytes.
int decodeEmpty(Reader&, Impl& im, void** body) {
  im.empty = {};
  *body = &im.empty;
  return QELWD_RC_OK;
}

int decodeDeleteDoc(Reader& r, Impl& im, void** body) {
  im.deleteDoc = {};
  NEED(r.i32(im.deleteDoc.FolderId));
  NEED(r.i32(im.deleteDoc.DocumentId));
  *body = &im.deleteDoc;
  return QELWD_RC_OK;
}

int decodeChangeDocDesc(Reader& r, Impl& im, void** body) {
  qelwdChangeDocDesc& b = im.changeDocDesc;
  b = {};
  NEED(r.i32(b.FolderId));
  NEED(r.i32(b.DocumentId));
  int rc = readOwnerComment(r, im, b.Owner, b.OwnerLength, b.Comment, b.CommentLength);
  if (rc != QELWD_RC_OK) return rc;
  *body = &b;
  return QELWD_RC_OK;
}

// Copy and move share this layout and record; the caller tells them apart by the tag.
int decodeCopyDoc(Reader& r, Impl& im, void** body) {
  qelwdCopyDoc& b = im.copyDoc;
  b = {};
  NEED(r.i32(b.SourceFolderId));
  NEED(r.i32(b.DocumentId));
  NEED(r.i32(b.DestinationFolderId));
  uint32_t flag;
  NEED(r.u32(flag));
  if (!isYesNo(flag)) return QELWD_RC_BAD_BOOLEAN;
  // isYesNo has already limited the flag, so the change to a signed type cannot alter it.
  b.Flag = static_cast<int32_t>(flag);
  *body = &b;
  return QELWD_RC_OK;
}

int decodeCreateFolder(Reader& r, Impl& im, void** body) {
  qelwdCreateFolder& b = im.createFolder;
  b = {};
  int rc = readOwnerComment(r, im, b.Owner, b.OwnerLength, b.Comment, b.CommentLength);
  if (rc != QELWD_RC_OK) return rc;
  *body = &b;
  return QELWD_RC_OK;
}

int decodeChangeFolderDesc(Reader& r, Impl& im, void** body) {
  qelwdChangeFolderDesc& b = im.changeFolderDesc;
  b = {};
  NEED(r.i32(b.FolderId));
  int rc = readOwnerComment(r, im, b.Owner, b.OwnerLength, b.Comment, b.CommentLength);
  if (rc != QELWD_RC_OK) return rc;
  *body = &b;
  return QELWD_RC_OK;
}

int decodeAttribRequest(Reader& r, Impl& im, void** body) {
  qelwdAttribRequest& b = im.request;
  b = {};
  uint32_t count;
  NEED(r.u32(count));
  if (count > QELWD_MAX_ATTRIBUTES) return QELWD_RC_LIST_TOO_LONG;
  // Tested before the vector is sized and filled: 3 identifiers need 12 bytes, and 11 are refused
  // here. The reads in the loop rely on this and go unchecked.
  if (r.left() < count * 4u) return QELWD_RC_LENGTH_OVERRUN;
  im.ids.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    r.u32(im.ids[i]);
    if (!isAttributeId(im.ids[i])) return QELWD_RC_BAD_ATTRIBUTE_ID;
  }
  b.Count = static_cast<int32_t>(count);
  b.AttributeIDs = im.ids.data();
  *body = &b;
  return QELWD_RC_OK;
}

// Shared by SetAttr, which carries one entry, and the ACK, which carries a counted list. The
// values are checked once all three fields are in.
int readAttribute(Reader& r, qelwdAttribute& a) {
  if (!r.u32(a.AttributeID) || !r.u32(a.Clear) || !r.u32(a.Value)) return QELWD_RC_SHORT_BODY;
  return checkAttribute(a);
}

int decodeSetAttr(Reader& r, Impl& im, void** body) {
  im.attribute = {};
  int rc = readAttribute(r, im.attribute);
  if (rc != QELWD_RC_OK) return rc;
  *body = &im.attribute;
  return QELWD_RC_OK;
}

int decodeRdt(Reader& r, Impl& im, void** body) {
  qelwdRequestDataTransfer& b = im.rdt;
  b = {};
  uint32_t has;
  NEED(r.u32(has));
  if (!isYesNo(has)) return QELWD_RC_BAD_BOOLEAN;
  int32_t handle;
  // The handle is present in the layout even when has is 0; it is then read and dropped, and
  // DataHandle stays null.
  NEED(r.i32(handle));
  if (has) {
    b.DataHandleValue = handle;
    // The pointer names a field of the same record, so a plain copy of the record would still
    // point into this one.
    b.DataHandle = &b.DataHandleValue;
  }
  *body = &b;
  return QELWD_RC_OK;
}

int decodeDbd(Reader& r, Impl& im, void** body) {
  im.dbd = {};
  // The bytes go straight into the record, so its size and field order must match the layout. No
  // field is checked here.
  NEED(r.bytes(&im.dbd, sizeof im.dbd));
  *body = &im.dbd;
  return QELWD_RC_OK;
}

int readFlag(Reader& r, uint32_t& v) {
  if (!r.u32(v)) return QELWD_RC_SHORT_BODY;
  return isYesNo(v) ? QELWD_RC_OK : QELWD_RC_BAD_FLAGS;
}

// Reads count fixed-size records by copying bytes, so Record must have exactly the layout's shape.
// Both limits are tested before the resize, which keeps a false count from causing a large
// allocation. If check refuses a record, the vector stays partly filled, but no body is handed
// out.
template <class Record, class Check>
int readRecords(Reader& r, uint32_t count, std::vector<Record>& out, Check check) {
  if (count > QELWD_MAX_LIST) return QELWD_RC_LIST_TOO_LONG;
  if (r.left() < count * sizeof(Record)) return QELWD_RC_LENGTH_OVERRUN;
  out.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    r.bytes(&out[i], sizeof(Record));
    int rc = check(out[i]);
    if (rc != QELWD_RC_OK) return rc;
  }
  return QELWD_RC_OK;
}

int decodeTdb(Reader& r, Impl& im, void** body) {
  qelwdTransferDataBlock& b = im.tdb;
  b = {};
  NEED(r.u32(b.DataType));
  if (!isDataType(b.DataType)) return QELWD_RC_BAD_DATA_TYPE;
  // The order of this list is the order of the flags in the message.
  for (uint32_t* flag : {&b.BlockStart, &b.BlockEnd, &b.DocumentEnd}) {
    int rc = readFlag(r, *flag);
    if (rc != QELWD_RC_OK) return rc;
  }
  // The meaning of n depends on the data type: bytes for a document, records for the two lists.
  uint32_t n;
  NEED(r.u32(n));
  // Marks where the records begin, so that the list cases can also hand out the same bytes through
  // Data.
  const uint8_t* start = r.here();
  int rc = QELWD_RC_OK;
  switch (b.DataType) {
    case QELWD_DATA_DOCUMENT: {
      if (n > QELWD_MAX_DATA) return QELWD_RC_DATA_TOO_LONG;
      const uint8_t* p;
      if (!r.view(p, n)) return QELWD_RC_LENGTH_OVERRUN;
      im.raw.assign(p, p + n);
      b.DataLength = static_cast<int32_t>(n);
      break;
    }
    case QELWD_DATA_FOLDER_LIST:
      rc = readRecords(r, n, im.folders, checkFolderRecord);
      if (rc != QELWD_RC_OK) return rc;
      b.Folders = im.folders.data();
      b.Count = static_cast<int32_t>(n);
      // Two folder records give Count 2 and a DataLength of twice the record size: the same
      // content, once as records and once as bytes.
      im.raw.assign(start, r.here());
      b.DataLength = static_cast<int32_t>(im.raw.size());
      break;
    default:
      rc = readRecords(r, n, im.documents, checkDocRecord);
      if (rc != QELWD_RC_OK) return rc;
      b.Documents = im.documents.data();
      b.Count = static_cast<int32_t>(n);
      im.raw.assign(start, r.here());
      b.DataLength = static_cast<int32_t>(im.raw.size());
      break;
  }
  im.raw.push_back(0);  // never part of the data; keeps Data valid when the length is 0
  // Taken after push_back, which may move the vector's storage. DataLength was set earlier and
  // does not count the added zero.
  b.Data = reinterpret_cast<const char*>(im.raw.data());
  *body = &b;
  return QELWD_RC_OK;
}

int decodeAck(Reader& r, Impl& im, void** body) {
  qelwdACK& b = im.ack;
  b = {};
  uint32_t has, count;
  NEED(r.u32(has));
  if (!isYesNo(has)) return QELWD_RC_BAD_BOOLEAN;
  int32_t result;
  // The result is read even when has is 0, to reach the count behind it; Result then stays null.
  NEED(r.i32(result));
  NEED(r.u32(count));
  if (count > QELWD_MAX_ATTRIBUTES) return QELWD_RC_LIST_TOO_LONG;
  // Checked for the whole list before the resize, so a short message is refused without reading an
  // entry.
  if (r.left() < count * static_cast<size_t>(kAttributeSize)) return QELWD_RC_LENGTH_OVERRUN;
  im.attributes.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    int rc = readAttribute(r, im.attributes[i]);
    if (rc != QELWD_RC_OK) return rc;
  }
  if (has) {
    b.ResultValue = result;
    b.Result = &b.ResultValue;
  }
  b.AttributeCount = static_cast<int32_t>(count);
  b.Attributes = count ? im.attributes.data() : nullptr;
  *body = &b;
  return QELWD_RC_OK;
}

int decodeNack(Reader& r, Impl& im, void** body) {
  qelwdNACK& b = im.nack;
  b = {};
  NEED(r.i32(b.Code));
  int rc = readText(r, im.text, b.Text, b.TextLength);
  if (rc != QELWD_RC_OK) return rc;
  *body = &b;
  return QELWD_RC_OK;
}

int decodeRaw(Reader& r, Impl& im, void** body) {
  const uint8_t* p;
  // Takes all that is left, so a raw body can never fail the trailing-bytes test in decodeBody.
  size_t n = r.left();
  r.view(p, n);
  im.raw.assign(p, p + n);
  im.raw.push_back(0);  // keeps Data valid for an empty body
  // The pointer is taken after the last change to raw, and the length leaves out the added zero.
  im.rawBody = {im.raw.data(), static_cast<int32_t>(n)};
  *body = &im.rawBody;
  return QELWD_RC_OK;
}

#undef NEED

using DecodeFn = int (*)(Reader&, Impl&, void**);
// One row ties a tag to its decode function. A new tag needs a row in kTags, or its body comes out
// raw.
struct TagRow {
  int tag;
  DecodeFn decode;
};

// Every tag the layout knows; any other tag is handed out raw.
constexpr TagRow kTags[] = {
    {QELWD_TAG_ACK, decodeAck},
    {QELWD_TAG_NACK, decodeNack},
    {QELWD_TAG_REQUEST_DATA_TRANSFER, decodeRdt},
    {QELWD_TAG_DATA_BLOCK_DESCRIPTION, decodeDbd},
    {QELWD_TAG_TRANSFER_DATA_BLOCK, decodeTdb},
    {QELWD_TAG_REQUEST_NEXT_DATA, decodeEmpty},
    {QELWD_TAG_GET_ATTR, decodeAttribRequest},
    {QELWD_TAG_GET_GLOBAL_ATTR, decodeAttribRequest},
    {QELWD_TAG_SET_ATTR, decodeSetAttr},
    {QELWD_TAG_RETRIEVE_DOC, decodeRetrieveDoc},
    {QELWD_TAG_STORE_DOC, decodeStoreDoc},
    {QELWD_TAG_LIST_FOLDER_DOC, decodeFolderCommand},
    {QELWD_TAG_LIST_FOLDER, decodeEmpty},
    {QELWD_TAG_DELETE_DOC, decodeDeleteDoc},
    {QELWD_TAG_CHANGE_DOC_DESC, decodeChangeDocDesc},
    {QELWD_TAG_COPY_DOC, decodeCopyDoc},
    {QELWD_TAG_MOVE_DOC, decodeCopyDoc},
    {QELWD_TAG_CREATE_FOLDER, decodeCreateFolder},
    {QELWD_TAG_CHANGE_FOLDER_DESC, decodeChangeFolderDesc},
    {QELWD_TAG_DELETE_FOLDER, decodeFolderCommand},
};

}  // namespace

int decodeBody(int tag, Reader& r, Impl& im, void** body) {
  // Starts with the raw decoder, which stays in place when no row matches; an unknown tag is
  // therefore not an error.
  DecodeFn decode = decodeRaw;
  for (const TagRow& row : kTags) {
    if (row.tag == tag) {
      decode = row.decode;
      break;
    }
  }
  int rc = decode(r, im, body);
  // A DeleteDoc body is two 4-byte fields: 8 bytes pass, while 12 leave 4 unread and are refused.
  if (rc == QELWD_RC_OK && r.left() != 0) rc = QELWD_RC_TRAILING_BYTES;
  // The decode function has already set *body when the trailing-bytes test fails, so it must be
  // cleared here.
  if (rc != QELWD_RC_OK) *body = nullptr;
  return rc;
}

}  // namespace qelwd
