// qelwj03.cpp - states 3 and 4, store: the TransferDataBlocks of a block. Each piece goes to the
// cabinet; the last piece of the document is acknowledged with the document's number and a
// staged document is then delivered to its folder.
//
// Once a document is stored and acknowledged the client never gets a NACK for it: what fails
// afterwards is traced, and the stored document is delivered all the same.
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

constexpr const char* kSig = "qelwjProc03_08";

int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

int nackMapped(QelwInstance* inst, int rc) {
  QelwjCB* cb = qelwjBlock(inst);
  std::string text;
  const int nack = mapCabinetError(QELWD_TAG_TRANSFER_DATA_BLOCK, rc, &text, cb);
  return qelwjProcErr04(inst, text.data(), 0, nack);
}

// Command wait again after the document's last piece; the delivery of a staged document runs
// here, with the idle timer already armed. The document is stored: a timer that cannot be armed
// is only traced, since a NACK now would deny a document that reaches its folder.
int finish(QelwInstance* inst, int document) {
  QelwjCB* cb = qelwjBlock(inst);
  if (qelwjArmIdle(inst) != 0) PutMsgFromID(350);
  if (cb->destinationFolderId != 0) qelwjDeliver(inst, document);
  cb->state = 1;
  return 0;
}

}  // namespace

QELWJ_HANDLER(qelwjProc03_08) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  const auto* tdb = static_cast<const qelwdTransferDataBlock*>(body);
  if (cb->messeqid != cb->commandSeqId) return nackWith(inst, 2, 352);
  if ((tdb->DocumentEnd != 0 && tdb->BlockEnd == 0) || (tdb->BlockStart == 0 && cb->state == 3))
    return nackWith(inst, 128, 377);
  const Flags flags{tdb->BlockStart, tdb->BlockEnd, tdb->DocumentEnd};
  int docNo = 0;

  if (cb->storedDocId != 0 && tdb->DocumentEnd != 0) {
    // The cabinet gave the number at the store's opening: it is acknowledged first.
    int number = cb->storedDocId;
    cb->docId = number;
    if (qelwjSendAck(inst, &number) == 0) return nackWith(inst, 3, 354);
    const int rc = cb->sourceEntries->qelDfStoreData(cb->dataHandle, flags, tdb->Data,
                                                     tdb->DataLength, &docNo);
    cb->storedDocId = 0;
    if (rc != 0) {
      // Traced only: the client has its ACK. The store is dropped and nothing is delivered.
      QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "qelDfStoreData fail, rc[%d]", rc);
      qelwjAbortOpenHandle(cb);
      qelwjArmIdle(inst);
      cb->state = 1;
      return 0;
    }
    qelwjForgetHandle(cb);
    return finish(inst, docNo != 0 ? docNo : number);
  }

  const int rc = cb->sourceEntries->qelDfStoreData(cb->dataHandle, flags, tdb->Data,
                                                   tdb->DataLength, &docNo);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "qelDfStoreData fail, rc[%d]", rc);
    return nackMapped(inst, rc);
  }
  if (tdb->DocumentEnd != 0) {
    qelwjForgetHandle(cb);  // the cabinet completed the document and released the handle
    cb->docId = docNo;
    if (qelwjSendAck(inst, &docNo) == 0)
      QELWL_TRACE(kQelwjModule, __LINE__, kSig, 1, "Send Ack failed in last segment.");
    return finish(inst, docNo);
  }
  if (qelwjSendRequestNextData(inst) == 0) return nackWith(inst, 3, 359);
  if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
  cb->state = tdb->BlockEnd != 0 ? 3 : 4;
  return 0;
}
