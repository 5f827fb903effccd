// qelwjdlv.cpp - delivery of a staged document: the copy between cabinets through one buffer,
// the move inside one cabinet, and the parking of a document whose delivery failed (moved into
// 30001, with a record in 30002 whose comment is the error line an operator retries from).
//
// A source cabinet is outside input like any other: every item it hands out is checked before
// it is passed on, and a walk that never ends is cut. Each text of a failure is kept by the
// delivery that had it, so the record names the failure that caused the parking and never a
// text of another session.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "qelresutf8.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

constexpr const char* kCopySig = "qelwjCopyDocBD";
constexpr const char* kDeliverSig = "qelwjDeliver";

// Items in a row that carry no data bytes before a copy counts as stuck. A block is one
// descriptor and its data, so a sound document never comes near this.
constexpr int kMaxEmptyItems = 64;
// Items of one document at most (about 260 GB in full pieces).
constexpr long kMaxItems = 1L << 22;
// Longest error record line, as the comment field holds it.
constexpr size_t kMaxLine = QELDF_TEXT_SIZE;

size_t textLength(int32_t length) {
  return length < 0 ? 0 : length > QELDF_TEXT_SIZE ? QELDF_TEXT_SIZE : static_cast<size_t>(length);
}

int mapped(int command, int rc, std::string* text, const QelwjCB* cb) {
  std::string t;
  const int nack = mapCabinetError(command, rc, &t, cb);
  if (text != nullptr) *text = t;
  return nack;
}

// A parking step that failed: written to the operation log with the document it concerns and
// the NACK code and text its failure maps to, so an operator sees which document was left where.
void logParkFailure(QelwInstance* inst, const QelwjCB* cb, int tag, int document, int code,
                    const std::string& text) {
  qelwlLogMsg(1, inst->sessionName, cb->command, tag, 1, document, text.c_str(), code);
}

}  // namespace

int qelwjCopyDocBD(QelwjCB* cb, int sourceFolder, int document, int destinationFolder, int flag,
                   int* newDocument, std::string* text) {
  (void)flag;
  const QelDfEntryTable* src = cb->sourceEntries;
  const QelDfEntryTable* dst = cb->destinationEntries;
  if (src == nullptr || dst == nullptr) {
    if (text != nullptr) *text = qelwjText(src == nullptr ? 363 : 364);
    return 131;
  }

  QelDfDocDescription desc;
  std::memset(&desc, 0, sizeof desc);
  int handle = 0;
  int count = 1;
  int rc = src->qelDfGetDocDescription(sourceFolder, &handle, &count, &desc, document);
  if (rc == 0 && count != 1) rc = QELDF_RC_NO_DOCUMENT;
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "qelDfGetDocDescription fail, rc[%d]", rc);
    return mapped(11006, rc, text, cb);
  }

  int readHandle = 0;
  rc = src->qelDfRetrieveDoc(sourceFolder, document, 1, 0, &readHandle, 0);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "qelDfRetrieveDoc fail, rc[%d]", rc);
    return mapped(11000, rc, text, cb);
  }
  int writeHandle = 0;
  int number = 0;
  rc = dst->qelDfStoreDoc(destinationFolder, &writeHandle, &number, QELDF_MODE_FILE_PER_PIECE,
                          nullptr, 0, desc.DocOwnerName, static_cast<int>(textLength(desc.DocOwnerNameLen)),
                          desc.DocComment, static_cast<int>(textLength(desc.DocCommentLen)));
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "qelDfStoreDoc fail, rc[%d]", rc);
    src->qelDfAbortHandle(readHandle);
    return mapped(11001, rc, text, cb);
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kQelwjCopyBuffer]);
  if (!buffer) {
    QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "Memory allocation failed");
    src->qelDfAbortHandle(readHandle);
    dst->qelDfAbortHandle(writeHandle);
    if (text != nullptr) *text = qelwjText(353);
    return 3;
  }

  // Who still holds each handle: a failing retrieve or descriptor store, and the document's
  // end, release theirs in the cabinet; a failing data store keeps its handle for the abort.
  bool readOpen = true;
  bool writeOpen = true;
  int nack = 0;
  int empty = 0;
  for (long items = 0;; ++items) {
    if (items >= kMaxItems || empty >= kMaxEmptyItems) {
      QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1,
                  "the source never ended the document, items[%ld]", items);
      nack = mapped(11000, QELDF_RC_INCONSISTENT, text, cb);
      break;
    }
    int type = 0;
    Flags flags{0, 0, 0};
    int length = kQelwjCopyBuffer;
    rc = src->qelDfRetrieveNext(readHandle, &type, &flags, buffer.get(), &length);
    if (rc != 0) {
      QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "qelDfRetrieveNext fail, rc[%d]", rc);
      readOpen = false;
      nack = mapped(11000, rc, text, cb);
      break;
    }
    const bool end = flags.DocumentEnd != 0;
    if (end) readOpen = false;
    const bool badDescriptor = type == QELDF_ITEM_DBD && length != static_cast<int>(sizeof(qelwdDBD));
    const bool badData = type == QELDF_ITEM_DATA && (length < 0 || length > kQelwjCopyBuffer);
    const bool endWithoutData = end && type != QELDF_ITEM_DATA;
    if (badDescriptor || badData || endWithoutData) {
      QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1,
                  "the source handed out an item that does not fit, type[%d] length[%d] end[%d]",
                  type, length, end ? 1 : 0);
      nack = mapped(11000, QELDF_RC_INCONSISTENT, text, cb);
      break;
    }
    if (type == QELDF_ITEM_DBD) {
      qelwdDBD dbd;
      std::memcpy(&dbd, buffer.get(), sizeof dbd);
      rc = dst->qelDfStoreDDD(writeHandle, nullptr, 0, &dbd);
      if (rc != 0) {
        QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "qelDfStoreDDD fail, rc[%d]", rc);
        writeOpen = false;
        nack = mapped(11001, rc, text, cb);
        break;
      }
    } else if (type == QELDF_ITEM_DATA) {
      Flags pass{flags.BlockStart != 0 ? 1u : 0u, flags.BlockEnd != 0 ? 1u : 0u, end ? 1u : 0u};
      int stored = 0;
      rc = dst->qelDfStoreData(writeHandle, pass, buffer.get(), length, &stored);
      if (rc != 0) {
        QELWL_TRACE(kQelwjModule, __LINE__, kCopySig, 1, "qelDfStoreData fail, rc[%d]", rc);
        nack = mapped(11001, rc, text, cb);
        break;
      }
      if (end) {
        writeOpen = false;
        *newDocument = stored;
        break;
      }
    }
    empty = (type == QELDF_ITEM_DATA && length > 0) ? 0 : empty + 1;
  }

  if (nack != 0) {
    if (readOpen) src->qelDfAbortHandle(readHandle);
    if (writeOpen) dst->qelDfAbortHandle(writeHandle);
  }
  return nack;
}

int qelwjMoveDocBD(QelwjCB* cb, int sourceFolder, int document, int destinationFolder, int flag,
                   int* newDocument, std::string* text) {
  int rc = qelwjCopyDocBD(cb, sourceFolder, document, destinationFolder, flag, newDocument, text);
  if (rc != 0) return rc;
  rc = cb->sourceEntries->qelDfDeleteDoc(sourceFolder, document);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjMoveDocBD", 1, "qelDfDeleteDoc fail, rc[%d]", rc);
    return mapped(11004, rc, text, cb);
  }
  return 0;
}

int copyToQX(QelwInstance* inst, int sourceFolder, int document, int destinationFolder,
             int* newDocument, std::string* text) {
  QelwjCB* cb = qelwjBlock(inst);
  cb->sourceEntries = getCabinetOfFolder(sourceFolder);
  if (cb->sourceEntries == nullptr) {
    cb->destinationEntries = nullptr;
    if (text != nullptr) *text = qelwjText(363);
    return 131;
  }
  cb->destinationEntries = getCabinetOfFolder(destinationFolder);
  if (cb->destinationEntries == nullptr) {
    if (text != nullptr) *text = qelwjText(364);
    return 131;
  }
  const QelDfEntryTable* s = cb->sourceEntries;
  // One cabinet holds both folders when both tables carry the same copy entry. A cabinet that
  // has the copy entry but no move entry is copied through like any other.
  if (s->qelDfCopyDoc != nullptr && s->qelDfCopyDoc == cb->destinationEntries->qelDfCopyDoc &&
      s->qelDfMoveDoc != nullptr) {
    const int rc = s->qelDfMoveDoc(sourceFolder, document, destinationFolder, 1, newDocument);
    if (rc != 0) {
      QELWL_TRACE(kQelwjModule, __LINE__, "copyToQX", 1, "qelDfMoveDoc fail, rc[%d]", rc);
      return mapped(11006, rc, text, cb);
    }
    return 0;
  }
  return qelwjCopyDocBD(cb, sourceFolder, document, destinationFolder, 1, newDocument, text);
}

std::string qelwjErrorInfoLine(const QelDfDocDescription& errorDoc, uint32_t destinationFolder,
                               int recordDocument, int errorDocument, const std::string& message) {
  // The time field has no terminator: exactly its 14 characters.
  std::string line(errorDoc.DocCreateDateTime, QELDF_TIME_SIZE);
  char fields[64];
  std::snprintf(fields, sizeof fields, "\t\t\t\t\t%u\t%d\t%d\t", destinationFolder, recordDocument,
                errorDocument);
  line += fields;
  // Only the message gives way, so field 7 and its TAB always stay whole.
  line += qelres::cutUtf8(message, kMaxLine > line.size() ? kMaxLine - line.size() : 0);
  return line;
}

int saveErrDocComment(QelwInstance* inst, const QelDfDocDescription& errorDoc,
                      int destinationFolder, int recordFolder, int errorDocument,
                      int recordDocument, const std::string& message) {
  (void)inst;
  const QelDfEntryTable* records = getCabinetOfFolder(recordFolder);
  if (records == nullptr) return 131;
  const std::string line = qelwjErrorInfoLine(errorDoc, static_cast<uint32_t>(destinationFolder),
                                              recordDocument, errorDocument, message);
  return records->qelDfChangeDocDesc(recordFolder, recordDocument, errorDoc.DocOwnerName,
                                     static_cast<int>(textLength(errorDoc.DocOwnerNameLen)),
                                     line.data(), static_cast<int>(line.size()));
}

namespace {

// Moves the transit document into 30001 and stores its record in 30002. Every failure is
// traced and logged with the document it leaves behind; the session goes on.
void park(QelwInstance* inst, QelwjCB* cb, int transit, int destination,
          const std::string& failure) {
  int parked = 0;
  std::string text;
  int rc = copyToQX(inst, kQelwjSystemFolder, transit, kQelwjErrorDocumentFolder, &parked, &text);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1, "qelDfCopyDoc fail, rc[%d]", rc);
    logParkFailure(inst, cb, QELWD_TAG_MOVE_DOC, transit, rc, text);
    return;
  }
  cb->docId = parked;

  const QelDfEntryTable* errors = cb->destinationEntries;  // the cabinet of 30001
  QelDfDocDescription desc;
  std::memset(&desc, 0, sizeof desc);
  int handle = 0;
  int count = 1;
  rc = errors->qelDfGetDocDescription(kQelwjErrorDocumentFolder, &handle, &count, &desc, parked);
  if (rc == 0 && count != 1) rc = QELDF_RC_NO_DOCUMENT;
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1, "qelDfGetDocDescription fail, rc[%d]", rc);
    const int nack = mapCabinetError(11006, rc, &text, cb);
    logParkFailure(inst, cb, QELWD_TAG_STORE_DOC, parked, nack, text);
    return;
  }

  const QelDfEntryTable* records = getCabinetOfFolder(kQelwjErrorMessageFolder);
  if (records == nullptr) {
    QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1, "no cabinet for the record folder");
    logParkFailure(inst, cb, QELWD_TAG_STORE_DOC, parked, 131, qelwjText(366));
    return;
  }
  // The record starts without a comment: the client's comment of the parked document is no
  // error line, and the cabinet must never count a reference from it.
  int recordHandle = 0;
  int record = 0;
  rc = records->qelDfStoreDoc(kQelwjErrorMessageFolder, &recordHandle, &record,
                              QELDF_MODE_FILE_PER_PIECE, nullptr, 0, desc.DocOwnerName,
                              static_cast<int>(textLength(desc.DocOwnerNameLen)), "", 0);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1, "qelDfStoreDoc fail, rc[%d]", rc);
    const int nack = mapCabinetError(11001, rc, &text, cb);
    logParkFailure(inst, cb, QELWD_TAG_STORE_DOC, parked, nack, text);
    return;
  }
  QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 3, "qelDfStoreDoc 30002 docid, [%d]", record);
  rc = saveErrDocComment(inst, desc, destination, kQelwjErrorMessageFolder, parked, record,
                         failure);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1, "qelDfChangeDocDesc fail, rc[%d]", rc);
    const int nack = mapCabinetError(11005, rc, &text, cb);
    logParkFailure(inst, cb, QELWD_TAG_CHANGE_DOC_DESC, record, nack, text);
  }
  // The record is complete: its handle goes, and the cabinet keeps the record.
  records->qelDfAbortHandle(recordHandle);
}

}  // namespace

void qelwjDeliver(QelwInstance* inst, int transitDocument) {
  QelwjCB* cb = qelwjBlock(inst);
  const int destination = cb->destinationFolderId;
  int delivered = 0;
  std::string failure;
  const int rc = copyToQX(inst, kQelwjSystemFolder, transitDocument, destination, &delivered,
                          &failure);
  if (rc == 0) {
    PutJobCompMsg(cb, 2);
    const int del = cb->sourceEntries->qelDfDeleteDoc(kQelwjSystemFolder, transitDocument);
    if (del != 0)
      QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1, "qelDfDeleteDoc fail, rc[%d]", del);
  } else {
    PutJobCompMsg(cb, 3);
    QELWL_TRACE(kQelwjModule, __LINE__, kDeliverSig, 1,
                "qelDfRetrieveDoc or qelDfStoreDoc fail, rc[%d]", rc);
    park(inst, cb, transitDocument, destination, failure);
  }
  cb->folderId = destination;
  cb->destinationFolderId = 0;
}
