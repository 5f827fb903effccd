// qelwj02.cpp - states 2 and 3, store: a DataBlockDescription opens the next block of the
// document; its descriptor goes to the cabinet whole and the next message is asked for.
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

}  // namespace

QELWJ_HANDLER(qelwjProc02_07) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  if (cb->messeqid != cb->commandSeqId) return nackWith(inst, 2, 352);
  const int rc = cb->sourceEntries->qelDfStoreDDD(cb->dataHandle, nullptr, 0,
                                                  static_cast<const qelwdDBD*>(body));
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc02_07", 1, "qelDfStoreDDD fail, rc[%d]", rc);
    qelwjForgetHandle(cb);  // a failing descriptor store releases the handle itself
    std::string text;
    const int nack = mapCabinetError(QELWD_TAG_DATA_BLOCK_DESCRIPTION, rc, &text, cb);
    return qelwjProcErr04(inst, text.data(), 0, nack);
  }
  if (qelwjSendRequestNextData(inst) == 0) return nackWith(inst, 3, 359);
  if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
  cb->state = 3;
  return 0;
}
