// qelwjmnt.cpp - the commands of command wait that are answered at once: the attribute
// commands (200 to 202), the document and folder maintenance commands (11004 to 11010) and the
// commands that are always refused. The maintenance table names one handler per tag; each
// writes the operation-log line of its command, answers with an ACK or a NACK and leaves the
// session in command wait. The folder commands keep the folder list current.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "qelwdmsg.h"
#include "qelwffld.h"
#include "qelwg.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

// Returns what qelwjProcErr04 returns, so a handler can end with it directly. The text lives only
// until this function returns.
int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

int nackNoText(QelwInstance* inst, int code) {
  return qelwjProcErr04(inst, const_cast<char*>(""), 0, code);
}

// The mapping works by command, so each caller passes the tag of its own; it yields both the NACK
// code and the text.
int nackMapped(QelwInstance* inst, int command, int rc) {
  std::string text;
  const int nack = mapCabinetError(command, rc, &text, qelwjBlock(inst));
  return qelwjProcErr04(inst, text.data(), 0, nack);
}

// logDoc is the document or folder number that the command names, or -1 when it names none. The
// tag is read from the control block, so it must be set before a handler runs.
void logReceived(QelwInstance* inst, int logDoc) {
  QelwjCB* cb = qelwjBlock(inst);
  qelwlLogMsg(0, inst->sessionName, cb->tag, cb->tag, 0, logDoc, "", 0);
}

// An ACK, with a result or without, and back to command wait.
int ackAndWait(QelwInstance* inst, const int* result) {
  // The idle timer and state 1 are set only once the ACK is sent; a failure leaves the rest to the
  // NACK path.
  if (qelwjSendAck(inst, result) == 0) return nackWith(inst, 3, 354);
  qelwjArmIdle(inst);
  qelwjBlock(inst)->state = 1;
  return 0;
}

// Text as the folder list keeps it: null or a length of 0 or less gives an empty string, and a
// length above QELWD_MAX_TEXT is cut, so 1500 keeps the first 1024 bytes.
std::string textOf(const char* p, int32_t length) {
  if (p == nullptr || length <= 0) return {};
  return std::string(p, static_cast<size_t>(length > QELWD_MAX_TEXT ? QELWD_MAX_TEXT : length));
}

// Sends the attribute list that qelwgGetAttr picked from list for request.
int sendPicked(QelwInstance* inst, const qelwdAttribRequest* request, const qelwdAttribList* list) {
  // Sized for the whole list, so the size does not depend on how many entries the request picks; a
  // null list counts as 0 entries.
  const size_t size = QELWG_ATTR_BUFFER_SIZE(list != nullptr ? list->Count : 0);
  void* buffer = std::malloc(size);  // qelwgGetAttr asks for a malloc'ed, aligned buffer
  if (buffer == nullptr) return nackWith(inst, 3, 353);
  // Frees the buffer on every return below. picked points into it, so the list must be sent before
  // this function ends.
  std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
  if (qelwgGetAttr(request, list, buffer, size) != 0) return nackWith(inst, 3, 374);
  const auto* picked = static_cast<const qelwdAttribList*>(buffer);
  if (qelwjSendAttributeList(inst, picked) == 0) return nackWith(inst, 3, 354);
  qelwjArmIdle(inst);
  qelwjBlock(inst)->state = 1;
  return 0;
}

QELWJ_HANDLER(qelwjProcGetGlobalAttr) {
  (void)length, (void)argument;
  logReceived(inst, -1);
  const qelwdAttribList* list = qelwgGetGlobalAttr();
  if (list == nullptr) return nackWith(inst, 3, 374);
  return sendPicked(inst, static_cast<const qelwdAttribRequest*>(body), list);
}

QELWJ_HANDLER(qelwjProcGetAttr) {
  (void)length, (void)argument;
  logReceived(inst, -1);
  // The session's stored entry, when there is one, is the list the request picks from.
  qelwdAttribute stored{};
  // Without a stored entry the list stays empty but is not null, so the request still goes through
  // qelwgGetAttr.
  qelwdAttribList list{nullptr, 0};
  // Only an entry of exactly this size is taken as a qelwdAttribute. list points at the local
  // copy, so stored has to outlive the call to sendPicked.
  if (inst->storedAttributeLength == static_cast<int32_t>(sizeof stored) &&
      inst->storedAttribute != nullptr) {
    std::memcpy(&stored, inst->storedAttribute, sizeof stored);
    list = qelwdAttribList{&stored, 1};
  }
  return sendPicked(inst, static_cast<const qelwdAttribRequest*>(body), &list);
}

QELWJ_HANDLER(qelwjProcSetAttr) {
  (void)length, (void)argument;
  logReceived(inst, -1);
  const auto* entry = static_cast<const qelwdAttribute*>(body);
  // A Clear of 0 passes the entry with its full size, the size qelwjProcGetAttr checks for; any
  // other value passes null and length 0 instead.
  const int rc = entry->Clear == 0
                     ? qelwiSetAttribute(inst->sessionHandle, entry, static_cast<int>(sizeof *entry))
                     : qelwiSetAttribute(inst->sessionHandle, nullptr, 0);
  if (rc != 0) return nackWith(inst, 3, 375);
  return ackAndWait(inst, nullptr);
}

QELWJ_HANDLER(qelwjProcDeleteDoc) {
  (void)length, (void)argument;
  const auto* d = static_cast<const qelwdDeleteDoc*>(body);
  logReceived(inst, d->DocumentId);
  QelwjCB* cb = qelwjBlock(inst);
  // Both numbers are noted before the cabinet is looked up, so they are set even when the command
  // is refused with 128.
  cb->folderId = d->FolderId;
  cb->docId = d->DocumentId;
  cb->sourceEntries = getCabinetOfFolder(d->FolderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);
  const int rc = cb->sourceEntries->qelDfDeleteDoc(d->FolderId, d->DocumentId);
  if (rc != 0) return nackMapped(inst, QELWD_TAG_DELETE_DOC, rc);
  return ackAndWait(inst, nullptr);
}

// CopyDoc and MoveDoc: inside one cabinet by its own entry, else block by block.
int copyOrMove(QelwInstance* inst, const qelwdCopyDoc* c, bool move) {
  logReceived(inst, c->DocumentId);
  QelwjCB* cb = qelwjBlock(inst);
  cb->docId = c->DocumentId;
  cb->folderId = c->DestinationFolderId;
  // The source is looked up first: when neither folder has a cabinet the answer is 128, and 131
  // means that the source was found but the destination was not.
  cb->sourceEntries = getCabinetOfFolder(c->SourceFolderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 363);
  cb->destinationEntries = getCabinetOfFolder(c->DestinationFolderId);
  if (cb->destinationEntries == nullptr) return nackWith(inst, 131, 364);

  const QelDfEntryTable* s = cb->sourceEntries;
  const QelDfEntryTable* d = cb->destinationEntries;
  int newDoc = 0;
  // Two tables with the same function for the operation count as one cabinet. The null test comes
  // first because two tables that both lack the entry would also compare equal, and the call below
  // would go through a null pointer. A move compares only the move entries, a copy only the copy
  // entries.
  const bool sameCabinet = move ? (s->qelDfMoveDoc != nullptr && s->qelDfMoveDoc == d->qelDfMoveDoc)
                                : (s->qelDfCopyDoc != nullptr && s->qelDfCopyDoc == d->qelDfCopyDoc);
  if (sameCabinet) {
    const int rc = move ? s->qelDfMoveDoc(c->SourceFolderId, c->DocumentId, c->DestinationFolderId,
                                          c->Flag, &newDoc)
                        : s->qelDfCopyDoc(c->SourceFolderId, c->DocumentId, c->DestinationFolderId,
                                          c->Flag, &newDoc);
    if (rc != 0) {
      QELWL_TRACE(kQelwjModule, __LINE__, "copyOrMove", 1, "%s fail, rc[%d]",
                  move ? "qelDfMoveDoc" : "qelDfCopyDoc", rc);
      return nackMapped(inst, move ? QELWD_TAG_MOVE_DOC : QELWD_TAG_COPY_DOC, rc);
    }
  } else {
    // The block by block path returns a ready NACK code, sent as it is and without text, whereas
    // the rc of a cabinet's own entry above has to be mapped first.
    const int rc = move ? qelwjMoveDocBD(cb, c->SourceFolderId, c->DocumentId,
                                         c->DestinationFolderId, c->Flag, &newDoc)
                        : qelwjCopyDocBD(cb, c->SourceFolderId, c->DocumentId,
                                         c->DestinationFolderId, c->Flag, &newDoc);
    if (rc != 0) return nackNoText(inst, rc);
  }
  // Either path has filled newDoc, the result the ACK carries. When the ACK cannot be sent, a move
  // ends in a NACK, while a copy goes on to command wait.
  if (qelwjSendAck(inst, &newDoc) == 0) {
    if (move) return nackWith(inst, 3, 354);
    // The copy exists: the client is not told otherwise.
    PutMsgFromID(354);
  }
  qelwjArmIdle(inst);
  cb->state = 1;
  return 0;
}

QELWJ_HANDLER(qelwjProcCopyDoc) {
  (void)length, (void)argument;
  return copyOrMove(inst, static_cast<const qelwdCopyDoc*>(body), false);
}

QELWJ_HANDLER(qelwjProcMoveDoc) {
  (void)length, (void)argument;
  // copyOrMove takes a qelwdCopyDoc, so this call relies on qelwdMoveDoc being the same type or
  // derived from it.
  return copyOrMove(inst, static_cast<const qelwdMoveDoc*>(body), true);
}

QELWJ_HANDLER(qelwjProcChangeDocDesc) {
  (void)length, (void)argument;
  const auto* d = static_cast<const qelwdChangeDocDesc*>(body);
  logReceived(inst, d->DocumentId);
  QelwjCB* cb = qelwjBlock(inst);
  cb->folderId = d->FolderId;
  cb->docId = d->DocumentId;
  cb->sourceEntries = getCabinetOfFolder(d->FolderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);
  const int rc = cb->sourceEntries->qelDfChangeDocDesc(d->FolderId, d->DocumentId, d->Owner,
                                                       d->OwnerLength, d->Comment, d->CommentLength);
  if (rc != 0) return nackMapped(inst, QELWD_TAG_CHANGE_DOC_DESC, rc);
  return ackAndWait(inst, nullptr);
}

QELWJ_HANDLER(qelwjProcCreateFolder) {
  (void)length, (void)argument;
  const auto* f = static_cast<const qelwdCreateFolder*>(body);
  logReceived(inst, -1);
  QelwjCB* cb = qelwjBlock(inst);
  QelwmOptions* opt = qelwjOptions();
  QelwfFioInfo* cabinet = nullptr;
  if (opt != nullptr && opt->fioList != nullptr) {
    // The command names no folder to find a cabinet by. The walk starts with key 0 and takes the
    // first cabinet that is not skipped, allows folder creation, is initialised and was started on
    // this thread.
    for (QelwfFioInfo* e = opt->fioList->nextFio(0); e != nullptr; e = opt->fioList->nextFio(e->FioId)) {
      if (e->skipEntry == 0 && e->folderCreation != 0 && e->initFioDone != 0 &&
          qelwjStartedOnThisThread(e->FioId)) {
        cabinet = e;
        break;
      }
    }
  }
  if (cabinet == nullptr) return nackWith(inst, 3, 366);
  cb->sourceEntries = &cabinet->entries;
  int newFolder = 0;
  const int rc = cb->sourceEntries->qelDfCreateFolder(f->Owner, f->OwnerLength, f->Comment,
                                                      f->CommentLength, &newFolder, 0);
  if (rc != 0) return nackMapped(inst, QELWD_TAG_CREATE_FOLDER, rc);
  cb->folderId = newFolder;
  QelwfFolderInfo info;
  info.folderId = static_cast<uint32_t>(newFolder);
  // Ties the folder to its cabinet: ListFolder shows a folder only under the cabinet that the
  // folder list names for it.
  info.FioId = cabinet->FioId;
  info.owner = textOf(f->Owner, f->OwnerLength);
  info.comment = textOf(f->Comment, f->CommentLength);
  // opt is not null here, since the cabinet was found through it. A failed add is only traced: the
  // folder exists in the cabinet, so the client still gets its number.
  if (opt->folderList != nullptr && !opt->folderList->addFolder(info))
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProcCreateFolder", 1,
                "folder %d not added to the folder list", newFolder);
  return ackAndWait(inst, &newFolder);
}

QELWJ_HANDLER(qelwjProcDeleteFolder) {
  (void)length, (void)argument;
  const auto* f = static_cast<const qelwdDeleteFolder*>(body);
  logReceived(inst, f->FolderId);
  QelwjCB* cb = qelwjBlock(inst);
  cb->folderId = f->FolderId;
  cb->sourceEntries = getCabinetOfFolder(f->FolderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);
  const int rc = cb->sourceEntries->qelDfDeleteFolder(f->FolderId);
  if (rc != 0) return nackMapped(inst, QELWD_TAG_DELETE_FOLDER, rc);
  // The list entry goes only after the cabinet has deleted the folder, so a refused delete leaves
  // the list unchanged.
  if (QelwmOptions* opt = qelwjOptions(); opt != nullptr && opt->folderList != nullptr)
    opt->folderList->deleteFolder(static_cast<uint32_t>(f->FolderId));
  return ackAndWait(inst, nullptr);
}

QELWJ_HANDLER(qelwjProcChangeFolderDesc) {
  (void)length, (void)argument;
  const auto* f = static_cast<const qelwdChangeFolderDesc*>(body);
  logReceived(inst, f->FolderId);
  QelwjCB* cb = qelwjBlock(inst);
  cb->sourceEntries = getCabinetOfFolder(f->FolderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);
  cb->folderId = f->FolderId;
  const int rc = cb->sourceEntries->qelDfChangeFolderDesc(f->FolderId, f->Owner, f->OwnerLength,
                                                          f->Comment, f->CommentLength);
  if (rc != 0) return nackMapped(inst, QELWD_TAG_CHANGE_FOLDER_DESC, rc);
  // The list takes the new texts only after the cabinet has accepted them, so a refused change
  // leaves the old ones in place.
  if (QelwmOptions* opt = qelwjOptions(); opt != nullptr && opt->folderList != nullptr)
    opt->folderList->updateFolder(static_cast<uint32_t>(f->FolderId),
                                  textOf(f->Owner, f->OwnerLength), textOf(f->Comment, f->CommentLength));
  return ackAndWait(inst, nullptr);
}

QELWJ_HANDLER(qelwjProcRefused129) {
  (void)body, (void)length, (void)argument;
  logReceived(inst, -1);
  return nackNoText(inst, 129);
}

QELWJ_HANDLER(qelwjProcRefused128) {
  (void)body, (void)length, (void)argument;
  logReceived(inst, -1);
  return nackNoText(inst, 128);
}

struct MaintenanceRow {
  int tag;
  QelwjHandler handler;
};
// Searched in this order; the row with tag 0 ends the table.
constexpr MaintenanceRow kMaintenance[] = {
    {QELWD_TAG_GET_GLOBAL_ATTR, qelwjProcGetGlobalAttr},
    {QELWD_TAG_GET_ATTR, qelwjProcGetAttr},
    {QELWD_TAG_SET_ATTR, qelwjProcSetAttr},
    {QELWD_TAG_DELETE_DOC, qelwjProcDeleteDoc},
    {QELWD_TAG_COPY_DOC, qelwjProcCopyDoc},
    {QELWD_TAG_MOVE_DOC, qelwjProcMoveDoc},
    {QELWD_TAG_CHANGE_DOC_DESC, qelwjProcChangeDocDesc},
    {QELWD_TAG_CREATE_FOLDER, qelwjProcCreateFolder},
    {QELWD_TAG_DELETE_FOLDER, qelwjProcDeleteFolder},
    {QELWD_TAG_CHANGE_FOLDER_DESC, qelwjProcChangeFolderDesc},
    {400, qelwjProcRefused129},
    {401, qelwjProcRefused129},
    {403, qelwjProcRefused128},
    {0, nullptr},
};

}  // namespace

// Picks the handler by the tag in the control block, not by the body. For example, tag 403 reaches
// qelwjProcRefused128, which logs the command and answers 128. A tag of 0 stops at the end row and
// never calls its null handler.
int qelwjMaintenance(QelwInstance* inst, void* body, int length) {
  QelwjCB* cb = qelwjBlock(inst);
  for (const MaintenanceRow* row = kMaintenance; row->tag != 0; ++row)
    if (row->tag == cb->tag) return row->handler(inst, body, length, 0);
  // Handlers write their own log line, so only a command without a row is logged here, before it
  // is refused with 5.
  logReceived(inst, -1);
  return nackNoText(inst, 5);
}
