// qelwj01.cpp - state 1, command wait: the prologue every command shares, the answer to a
// message that is not expected, and the commands of command wait.
//
// The commands themselves (StoreDoc, RetrieveDoc, the lists, RequestDataTransfer and the
// attribute and maintenance commands) are not served yet: after the shared prologue each one
// is answered as a message this state does not expect.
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

// A command of command wait that is not served yet.
int notServed(QelwInstance* inst, int logDoc) {
  if (!qelwjCommandPrologue(inst, logDoc)) return 0;
  return qelwjAnswerUnexpected(inst);
}

}  // namespace

// StoreDoc: the log names its folder.
QELWJ_HANDLER(qelwjProc01_01) {
  (void)length, (void)argument;
  return notServed(inst, static_cast<const qelwdStoreDoc*>(body)->FolderId);
}

// RetrieveDoc: the log names its document.
QELWJ_HANDLER(qelwjProc01_02) {
  (void)length, (void)argument;
  return notServed(inst, static_cast<const qelwdRetrieveDoc*>(body)->DocumentId);
}

// ListFolder.
QELWJ_HANDLER(qelwjProc01_03) {
  (void)body, (void)length, (void)argument;
  return notServed(inst, -1);
}

// ListFolderDoc: the log names its folder.
QELWJ_HANDLER(qelwjProc01_04) {
  (void)length, (void)argument;
  return notServed(inst, static_cast<const qelwdListFolderDoc*>(body)->FolderId);
}

// RequestDataTransfer with an export handle.
QELWJ_HANDLER(qelwjProc01_05) {
  (void)body, (void)length, (void)argument;
  return notServed(inst, -1);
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
  return qelwjAnswerUnexpected(inst);
}
