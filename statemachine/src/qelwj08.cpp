// qelwj08.cpp - states 8 and 9, child: the TransferDataBlocks of a pulled document go into the
// open store; after the last one the other unit gets its ACK, the child ends and the parent is
// told the stored number. A document that the parent no longer waits for is deleted here.
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwjpul.h"
#include "qelwl.h"

QELWJ_HANDLER(qelwjProc08_08) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  const auto* tdb = static_cast<const qelwdTransferDataBlock*>(body);
  auto fail = [&](int code, int messageId) {
    const std::string text = PutMsgFromID(messageId);
    return qelwjProcErr08(inst, const_cast<char*>(text.c_str()), 0, code);
  };
  if (cb->messeqid != cb->commandSeqId) return fail(2, 352);
  if (tdb->DocumentEnd != 0 && tdb->BlockEnd == 0) return fail(128, 377);
  if (cb->storedDocId != 0 && tdb->DocumentEnd != 0 && qelwjSendAck(inst, nullptr) == 0)
    return fail(3, 354);
  const Flags flags{tdb->BlockStart, tdb->BlockEnd, tdb->DocumentEnd};
  int docNo = 0;
  const int rc = cb->sourceEntries->qelDfStoreData(cb->dataHandle, flags, tdb->Data,
                                                   tdb->DataLength, &docNo);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc08_08", 1, "qelDfStoreData failed, rc = [%d]", rc);
    std::string text;
    const int nack = mapCabinetError(QELWD_TAG_TRANSFER_DATA_BLOCK, rc, &text, cb);
    return qelwjProcErr08(inst, text.data(), 0, nack);
  }
  if (tdb->DocumentEnd == 0) {
    if (qelwjSendRequestNextData(inst) == 0) return fail(3, 359);
    if (qelwjArmDataTransfer(inst) != 0) return fail(3, 350);
    cb->state = tdb->BlockEnd != 0 ? 8 : 9;
    return 0;
  }

  qelwjForgetHandle(cb);  // the cabinet completed the document and released the handle
  if (docNo == 0) docNo = cb->storedDocId;
  cb->docId = docNo;
  auto dropDocument = [&](const char* why) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc08_08", 1, "pulled document %d deleted: %s",
                docNo, why);
    cb->sourceEntries->qelDfDeleteDoc(cb->folderId, docNo);
  };
  if (cb->storedDocId == 0 && qelwjSendAck(inst, nullptr) == 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc08_08", 1, "send Ack fail");
    dropDocument("the other unit was not acknowledged");
    return qelwjProcErr08(inst, const_cast<char*>(""), 0, 3);
  }
  qelwsCloseSession(inst->sessionHandle);
  if (!cb->pull || !qelwjPullComplete(cb->pull.get(), docNo)) {
    dropDocument("the parent no longer waits for it");
  } else if (qelwjSendClientComp(inst, 0, 0) == 0) {
    // The parent has ended; its end finds the document complete and deletes it.
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc08_08", 1, "completion not posted");
  }
  cb->state = 0;
  return 1;
}
