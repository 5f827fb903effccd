// qelwjlst.cpp - the folder list (ListFolder) over every usable cabinet and the document list
// (ListFolderDoc) of one folder: each piece read from the cabinet with its paging handle,
// checked, and sent as one message of at most 20 descriptions.
//
// A piece takes nothing from a cabinet on trust: the count it gives is clamped to 0..20 and the
// owner and comment lengths of each record to 0..1024, so a cabinet's slip never makes the
// encoder refuse the piece or read past a record.
#include <algorithm>
#include <memory>
#include <new>

#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

constexpr int kPiece = QELWD_MAX_LIST;

int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

int nackText(QelwInstance* inst, int code, std::string text) {
  return qelwjProcErr04(inst, text.data(), 0, code);
}

int clampCount(int count) { return std::clamp(count, 0, kPiece); }
int32_t clampText(int32_t length) { return std::clamp<int32_t>(length, 0, QELWD_MAX_TEXT); }

// The next cabinet of the walk that is usable on this thread, from the cursor's first element
// when first is set; null at the end.
QelwfFioInfo* nextUsable(QelwfFioCursor* cursor, bool first) {
  for (QelwfFioInfo* e = first ? cursor->first() : cursor->next(); e != nullptr;
       e = cursor->next()) {
    if (e->skipEntry == 0 && e->initFioDone != 0 && qelwjStartedOnThisThread(e->FioId))
      return e;
  }
  return nullptr;
}

}  // namespace

void qelwjReleaseFolderWalk(QelwjCB* cb) {
  if (cb->fioCursor == nullptr) return;
  const QelwfFioInfo* e = cb->fioCursor->current();
  // The system cabinet's walk handle is the number of the next folder, not a handle of its
  // table: it is never aborted (that number may be a handle another session holds).
  if (cb->dataHandle > 0 && e != nullptr && e->FioId != kQelwfSystemFioId &&
      cb->sourceEntries != nullptr && cb->sourceEntries->qelDfAbortHandle != nullptr) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjReleaseFolderWalk", 3, "qelDfAbortHandle(%d)",
                cb->dataHandle);
    cb->sourceEntries->qelDfAbortHandle(cb->dataHandle);
  }
  cb->dataHandle = 0;
  delete cb->fioCursor;
  cb->fioCursor = nullptr;
}

int qelwjStartFolderList(QelwInstance* inst) {
  QelwjCB* cb = qelwjBlock(inst);
  QelwmOptions* opt = qelwjOptions();
  cb->fioCursor = opt != nullptr && opt->fioList != nullptr ? opt->fioList->createCursor() : nullptr;
  if (cb->fioCursor == nullptr) return nackWith(inst, 3, 353);
  QelwfFioInfo* e = nextUsable(cb->fioCursor, true);
  if (e == nullptr) {
    qelwjReleaseFolderWalk(cb);
    return nackWith(inst, 3, 366);
  }
  cb->sourceEntries = &e->entries;
  cb->dataHandle = 0;
  cb->firstPiece = 1;
  return qelwjProcListFolder(inst, nullptr, 0, 0);
}

QELWJ_HANDLER(qelwjProcListFolder) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  const uint32_t first = cb->firstPiece != 0 ? 1 : 0;
  cb->firstPiece = 0;
  if (cb->fioCursor == nullptr || cb->fioCursor->current() == nullptr) return nackWith(inst, 3, 366);

  std::unique_ptr<QelDfFolderDescription[]> records(new (std::nothrow) QelDfFolderDescription[kPiece]);
  std::unique_ptr<QelDfFolderDescription[]> piece(new (std::nothrow) QelDfFolderDescription[kPiece]);
  if (!records || !piece) return nackWith(inst, 3, 353);

  int count = kPiece;
  const int rc = cb->sourceEntries->qelDfGetFolderDescription(&cb->dataHandle, &count, records.get());
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProcListFolder", 1,
                "qelDfGetFolderDescription failed, rc = [%d]", rc);
    // The cabinet that failed holds no walk any more.
    cb->dataHandle = 0;
    std::string text;
    const int nack = mapCabinetError(cb->tag, rc, &text, cb);
    return nackText(inst, nack, std::move(text));
  }
  count = clampCount(count);

  // A folder is listed only under the cabinet that the folder list names for it.
  const uint32_t fioId = cb->fioCursor->current()->FioId;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (getFioIdOfFolder(static_cast<int>(records[i].FolderID)) != fioId) continue;
    piece[kept] = records[i];
    piece[kept].FolderOwnerLen = clampText(piece[kept].FolderOwnerLen);
    piece[kept].FolderCommentLen = clampText(piece[kept].FolderCommentLen);
    ++kept;
  }

  Flags flags{first, 0, 0};
  int next = 12;
  if (cb->dataHandle < 0) {
    cb->dataHandle = 0;
    if (QelwfFioInfo* e = nextUsable(cb->fioCursor, false); e != nullptr) {
      cb->sourceEntries = &e->entries;
    } else {
      flags = Flags{first, 1, 1};
      next = 13;
      qelwjReleaseFolderWalk(cb);
    }
  }
  if (qelwjSendFolderList(inst, piece.get(), kept, &flags) == 0) return nackWith(inst, 3, 360);
  if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
  cb->state = next;
  return 0;
}

QELWJ_HANDLER(qelwjProcListFolderDoc) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  const uint32_t first = cb->dataHandle == 0 ? 1 : 0;
  std::unique_ptr<QelDfDocDescription[]> records(new (std::nothrow) QelDfDocDescription[kPiece]);
  if (!records) return nackWith(inst, 3, 353);

  int count = kPiece;
  const int rc = cb->sourceEntries->qelDfGetDocDescription(cb->folderId, &cb->dataHandle, &count,
                                                           records.get(), -1);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProcListFolderDoc", 1,
                "qelDfGetDocDescription failed, rc = [%d]", rc);
    // A failed page leaves no walk open at the cabinet: it released the walk, or the handle
    // named none. The number is never aborted, since the cabinet may have given it out again.
    cb->dataHandle = 0;
    std::string text;
    const int nack =
        mapCabinetError(first != 0 ? QELWD_TAG_LIST_FOLDER_DOC : QELWD_TAG_REQUEST_NEXT_DATA, rc,
                        &text, cb);
    return nackText(inst, nack, std::move(text));
  }
  count = clampCount(count);
  for (int i = 0; i < count; ++i) {
    records[i].DocOwnerNameLen = clampText(records[i].DocOwnerNameLen);
    records[i].DocCommentLen = clampText(records[i].DocCommentLen);
  }

  Flags flags{first, 0, 0};
  int next = 14;
  if (cb->dataHandle < 0) {
    cb->dataHandle = 0;  // the cabinet has closed the walk
    flags = Flags{first, 1, 1};
    next = 15;
  }
  if (qelwjSendDocumentList(inst, records.get(), count, &flags) == 0) return nackWith(inst, 3, 361);
  if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
  cb->state = next;
  return 0;
}

// The ACK after the last piece of either list.
int qelwjAckLastPiece(QelwInstance* inst) {
  QelwjCB* cb = qelwjBlock(inst);
  qelwjStopTimer(inst);
  if (cb->messeqid != cb->commandSeqId) return nackWith(inst, 2, 352);
  qelwjArmIdle(inst);
  cb->state = 1;
  return 0;
}

// RequestNextData for the next piece of either list.
int qelwjNextPiece(QelwInstance* inst, QelwjHandler piece) {
  QelwjCB* cb = qelwjBlock(inst);
  qelwjStopTimer(inst);
  if (cb->messeqid != cb->commandSeqId) return nackWith(inst, 2, 352);
  return piece(inst, nullptr, 0, 0);
}
