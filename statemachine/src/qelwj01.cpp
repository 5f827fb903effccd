// qelwj01.cpp - state 1, command wait: the prologue every command shares, the answer to a
// message that is not expected, and the commands of command wait.
//
// StoreDoc, RetrieveDoc, the lists and RequestDataTransfer are served here; the attribute and
// maintenance commands go on to the maintenance table (qelwjmnt.cpp).
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwl.h"

bool qelwjCommandPrologue(QelwInstance* inst, int logDoc) {
  QelwjCB* cb = qelwjBlock(inst);
  qelwlLogMsg(0, inst->sessionName, cb->tag, cb->tag, 0, logDoc, "", 0);
  qelwjStopTimer(inst);
  if (cb->messeqid <= cb->commandSeqId) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjCommandPrologue", 1,
                "message sequence id [%d] not above [%d]", cb->messeqid, cb->commandSeqId);
    const std::string text = PutMsgFromID(352);
    qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, 2);
    return false;
  }
  cb->commandSeqId = cb->messeqid;
  return true;
}

int qelwjAnswerUnexpected(QelwInstance* inst) {
  qelwjStopTimer(inst);
  const std::string text = PutMsgFromID(351);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, 7);
}

// A message that the state does not expect: NACK 7 and back to command wait; an open store,
// retrieve or list walk is aborted.
QELWJ_HANDLER(qelwjProcUnexpected) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}

namespace {

int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

int nackText(QelwInstance* inst, int code, std::string text) {
  return qelwjProcErr04(inst, text.data(), 0, code);
}

bool isSystemFolder(int folder) {
  return folder == kQelwjSystemFolder || folder == kQelwjErrorDocumentFolder ||
         folder == kQelwjErrorMessageFolder;
}

}  // namespace

// StoreDoc: a store into a folder outside the system folders is staged in 30000 and delivered
// after its last block; a record store into 30002 is complete at once and acknowledged.
QELWJ_HANDLER(qelwjProc01_01) {
  (void)length, (void)argument;
  const auto* sd = static_cast<const qelwdStoreDoc*>(body);
  if (!qelwjCommandPrologue(inst, sd->FolderId)) return 0;
  QelwjCB* cb = qelwjBlock(inst);

  cb->folderId = sd->FolderId;
  cb->destinationFolderId = 0;
  if (!isSystemFolder(sd->FolderId)) {
    cb->destinationFolderId = sd->FolderId;
    cb->folderId = kQelwjSystemFolder;
  }
  cb->sourceEntries = getCabinetOfFolder(cb->folderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);

  int handle = 0;
  int docNo = 0;
  const int rc = cb->sourceEntries->qelDfStoreDoc(cb->folderId, &handle, &docNo, sd->StoreMode,
                                                  nullptr, 0, sd->Owner, sd->OwnerLength,
                                                  sd->Comment, sd->CommentLength);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_01", 1, "qelDfStoreDoc fail, rc[%d]", rc);
    std::string text;
    const int nack = mapCabinetError(QELWD_TAG_STORE_DOC, rc, &text, cb);
    return nackText(inst, nack, std::move(text));
  }
  cb->dataHandle = handle;
  if (docNo != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_01", 3, "AckExpressMode, DocumentId = %d",
                docNo);
    cb->storedDocId = docNo;
  }

  if (sd->DataSource == QELWD_SOURCE_PULL) return qelwjStartPull(inst, sd);
  if (sd->DataSource != QELWD_SOURCE_IN_SESSION) return nackText(inst, 0, std::string());

  if (cb->folderId == kQelwjErrorMessageFolder) {
    // The record is complete without data.
    cb->docId = docNo;
    if (qelwjSendAck(inst, &docNo) == 0) {
      QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_01", 1, "qelwjSendAck fail");
      return nackWith(inst, 3, 354);
    }
    // The number belongs to this command only, and the complete record's handle goes: the
    // cabinet keeps a complete record when its handle is released.
    cb->storedDocId = 0;
    qelwjAbortOpenHandle(cb);
    qelwjArmIdle(inst);
    cb->state = 1;
    return 0;
  }
  if (qelwjSendRequestDataTransfer(inst, nullptr) == 0) return nackWith(inst, 3, 357);
  if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
  cb->state = 2;
  return 0;
}

// RetrieveDoc: the log names its document.
QELWJ_HANDLER(qelwjProc01_02) {
  (void)length, (void)argument;
  const auto* rd = static_cast<const qelwdRetrieveDoc*>(body);
  if (!qelwjCommandPrologue(inst, rd->DocumentId)) return 0;
  return qelwjStartRetrieve(inst, rd);
}

// ListFolder: the folders of every usable cabinet, piece by piece.
QELWJ_HANDLER(qelwjProc01_03) {
  (void)body, (void)length, (void)argument;
  if (!qelwjCommandPrologue(inst, -1)) return 0;
  return qelwjStartFolderList(inst);
}

// ListFolderDoc: the documents of one folder, piece by piece; the log names the folder.
QELWJ_HANDLER(qelwjProc01_04) {
  (void)length, (void)argument;
  const int folder = static_cast<const qelwdListFolderDoc*>(body)->FolderId;
  if (!qelwjCommandPrologue(inst, folder)) return 0;
  QelwjCB* cb = qelwjBlock(inst);
  cb->folderId = folder;
  cb->sourceEntries = getCabinetOfFolder(folder);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);
  return qelwjProcListFolderDoc(inst, nullptr, 0, 0);
}

// RequestDataTransfer with an export handle: the deferred retrieve sent in this session.
QELWJ_HANDLER(qelwjProc01_05) {
  (void)length, (void)argument;
  if (!qelwjCommandPrologue(inst, -1)) return 0;
  return qelwjRedeemExportHandle(inst, static_cast<const qelwdRequestDataTransfer*>(body));
}

// Attribute and maintenance commands (column 11): the timer stops and the sequence is checked
// as for every command.
QELWJ_HANDLER(qelwjProc01_11) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjStopTimer(inst);
  if (cb->messeqid <= cb->commandSeqId) {
    const std::string text = PutMsgFromID(352);
    return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, 2);
  }
  cb->commandSeqId = cb->messeqid;
  return qelwjMaintenance(inst, body, length);
}
