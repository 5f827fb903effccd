// qelwj07.cpp - states 7 to 9, child: the session this unit opened to pull a document. Every
// DataBlockDescription the other unit sends goes into the parent's open store (which the child
// took over at its start); any other message, and every failure, ends the child through
// qelwjProcErr08 (NACK to the other unit, the failure posted to the parent).
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwl.h"

QELWJ_HANDLER(qelwjProc07_01) {
  (void)body, (void)length, (void)argument;
  const std::string text = PutMsgFromID(351);
  return qelwjProcErr08(inst, const_cast<char*>(text.c_str()), 0, 7);
}

QELWJ_HANDLER(qelwjProc07_07) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  auto fail = [&](int code, int messageId) {
    const std::string text = PutMsgFromID(messageId);
    return qelwjProcErr08(inst, const_cast<char*>(text.c_str()), 0, code);
  };
  if (cb->messeqid != cb->commandSeqId) return fail(2, 352);
  const int rc = cb->sourceEntries->qelDfStoreDDD(cb->dataHandle, nullptr, 0,
                                                  static_cast<const qelwdDBD*>(body));
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc07_07", 1, "qelDfStoreDDD fail, rc[%d]", rc);
    qelwjForgetHandle(cb);  // a failing descriptor store releases the handle itself
    std::string text;
    const int nack = mapCabinetError(QELWD_TAG_DATA_BLOCK_DESCRIPTION, rc, &text, cb);
    return qelwjProcErr08(inst, text.data(), 0, nack);
  }
  if (qelwjSendRequestNextData(inst) == 0) return fail(3, 359);
  if (qelwjArmDataTransfer(inst) != 0) return fail(3, 350);
  cb->state = 8;
  return 0;
}

// The parent ended: the store is aborted and the other unit told.
QELWJ_HANDLER(qelwjProc07_18) {
  (void)body, (void)length;
  QelwjCB* cb = qelwjBlock(inst);
  PutMsgFromID(368);
  qelwjAbortOpenHandle(cb);
  qelwjSendNack(inst, argument, "");
  qelwsCloseSession(inst->sessionHandle);
  cb->state = 0;
  return 1;
}
