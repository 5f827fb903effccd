// qelwjret.cpp - the retrieve: RetrieveDoc sent at once or kept open behind an export handle,
// the redemption of an export handle by RequestDataTransfer in any session, and the sending of
// the open retrieve item by item (one DataBlockDescription per block, its data in
// TransferDataBlock segments of at most 62000 bytes).
//
// A cabinet handle behind an export handle is used by one session at most: a redemption claims
// the handle in the table, and every handle whose cabinet handle was released or aborted is
// dead in the table at once, so no later redemption reaches a number the cabinet has since
// given to another session.
#include <memory>
#include <new>

#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwjexh.h"
#include "qelwl.h"

namespace {

constexpr int kItemBuffer = QELWD_MAX_DATA;

int nackWith(QelwInstance* inst, int code, int messageId) {
  const std::string text = PutMsgFromID(messageId);
  return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, code);
}

int nackMapped(QelwInstance* inst, int tag, int rc) {
  std::string text;
  const int nack = mapCabinetError(tag, rc, &text, qelwjBlock(inst));
  return qelwjProcErr04(inst, text.data(), 0, nack);
}

// A buffer for one item, zeroed so that what a cabinet leaves unwritten is never old memory.
std::unique_ptr<char[]> itemBuffer() { return std::unique_ptr<char[]>(new (std::nothrow) char[kItemBuffer]()); }

// The entry of a cabinet that is usable on this thread, by its key; null otherwise.
const QelDfEntryTable* usableCabinet(uint32_t fioId) {
  QelwmOptions* opt = qelwjOptions();
  QelwfFioInfo* e = opt != nullptr && opt->fioList != nullptr ? opt->fioList->findFio(fioId) : nullptr;
  if (e == nullptr || e->skipEntry != 0 || e->initFioDone == 0) return nullptr;
  if (!qelwjStartedOnThisThread(fioId)) return nullptr;
  return &e->entries;
}

}  // namespace

int qelwjStartRetrieve(QelwInstance* inst, const qelwdRetrieveDoc* rd) {
  QelwjCB* cb = qelwjBlock(inst);
  cb->folderId = rd->FolderId;
  cb->docId = rd->DocumentId;
  cb->sourceEntries = getCabinetOfFolder(rd->FolderId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 362);
  if (rd->DataDestination != QELWD_DEST_SEND_NOW && rd->DataDestination != QELWD_DEST_DEFERRED)
    return qelwjProcErr04(inst, const_cast<char*>(""), 0, 0);

  const bool deferred = rd->DataDestination == QELWD_DEST_DEFERRED;
  int handle = 0;
  const int rc = cb->sourceEntries->qelDfRetrieveDoc(rd->FolderId, rd->DocumentId, rd->StartBlock,
                                                     rd->EndBlock, &handle, deferred ? 1 : 0);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_02", 1, "qelDfRetrieveDoc fail, rc[%d]", rc);
    return nackMapped(inst, QELWD_TAG_RETRIEVE_DOC, rc);
  }
  cb->dataHandle = handle;
  if (!deferred) return qelwjProcRetrieveDoc(inst, nullptr, 0, 0);

  QelwjExportTable* table = qelwjExportHandles();
  const uint32_t fioId = getFioIdOfFolder(rd->FolderId);
  const uint32_t exported = table != nullptr ? table->addExportHandle(fioId, handle) : 0;
  if (exported == 0) {
    // No key could be created: the client gets no number it cannot redeem, and the retrieve
    // is closed (the NACK's handler aborts it).
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_02", 1, "addExportHandle fail");
    return nackWith(inst, 3, 326);
  }
  const int result = static_cast<int>(exported);
  if (qelwjSendAck(inst, &result) == 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_02", 1, "qelwjSendAck fail");
    // The retrieve is aborted below; the key stays, but nothing can redeem it any more.
    table->markExportHandleDead(exported);
    return nackWith(inst, 3, 354);
  }
  // The cabinet keeps the retrieve open for the export handle; the session keeps nothing.
  qelwjForgetHandle(cb);
  qelwjArmIdle(inst);
  cb->state = 1;
  return 0;
}

int qelwjRedeemExportHandle(QelwInstance* inst, const qelwdRequestDataTransfer* rq) {
  QelwjCB* cb = qelwjBlock(inst);
  QelwjExportTable* table = qelwjExportHandles();
  if (rq->DataHandle == nullptr || table == nullptr) return nackWith(inst, 128, 373);
  cb->exportHandle = *rq->DataHandle;
  QelwjExportHandle eh;
  const QelwjExportTable::Claim claim =
      cb->exportHandle > 0 ? table->redeemExportHandle(static_cast<uint32_t>(cb->exportHandle), &eh)
                           : QelwjExportTable::Claim::Unknown;
  if (claim == QelwjExportTable::Claim::Unknown) return nackWith(inst, 128, 373);
  if (claim == QelwjExportTable::Claim::Stale) {
    // The cabinet handle behind it is gone: answered as the cabinet answers a closed handle,
    // without handing the number to the cabinet.
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_05", 1, "export handle [%d] is dead",
                cb->exportHandle);
    return nackMapped(inst, QELWD_TAG_REQUEST_DATA_TRANSFER, 805);
  }
  // The handle is claimed by this session now; its cabinet must be usable here before the
  // cabinet's number is used.
  cb->sourceEntries = usableCabinet(eh.FioId);
  if (cb->sourceEntries == nullptr) return nackWith(inst, 128, 373);
  cb->dataHandle = eh.OldHandle;

  std::unique_ptr<char[]> buffer = itemBuffer();
  if (!buffer) return nackWith(inst, 3, 353);
  int type = 0;
  Flags flags{0, 0, 0};
  int len = kItemBuffer;
  const int rc = cb->sourceEntries->qelDfRetrieveNext(cb->dataHandle, &type, &flags, buffer.get(), &len);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProc01_05", 1, "qelDfRetrieveNext fail, rc[%d]", rc);
    qelwjForgetHandle(cb);  // a failing retrieve releases its handle itself
    return nackMapped(inst, QELWD_TAG_REQUEST_DATA_TRANSFER, rc);
  }
  if (type != QELDF_ITEM_DBD) {
    if (type == QELDF_ITEM_DATA && flags.DocumentEnd != 0) qelwjForgetHandle(cb);
    return nackWith(inst, 3, 376);
  }
  if (qelwjSendDataBlockDescription(inst, reinterpret_cast<const qelwdDBD*>(buffer.get())) == 0)
    return nackWith(inst, 3, 356);
  cb->state = 10;
  qelwjArmDataTransfer(inst);  // a timer that cannot be armed leaves the session waiting
  return 0;
}

QELWJ_HANDLER(qelwjProcRetrieveDoc) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  std::unique_ptr<char[]> buffer = itemBuffer();
  if (!buffer) return nackWith(inst, 3, 353);
  int type = 0;
  Flags flags{0, 0, 0};
  int len = kItemBuffer;
  const int rc = cb->sourceEntries->qelDfRetrieveNext(cb->dataHandle, &type, &flags, buffer.get(), &len);
  if (rc != 0) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProcRetrieveDoc", 1,
                "qelDfRetrieveNext failed, rc = [%d]", rc);
    qelwjForgetHandle(cb);  // a failing retrieve releases its handle itself
    return nackMapped(inst, cb->tag == QELWD_TAG_RETRIEVE_DOC ? QELWD_TAG_RETRIEVE_DOC
                                                              : QELWD_TAG_REQUEST_NEXT_DATA,
                      rc);
  }
  if (type == QELDF_ITEM_DBD) {
    if (qelwjSendDataBlockDescription(inst, reinterpret_cast<const qelwdDBD*>(buffer.get())) == 0)
      return nackWith(inst, 3, 356);
    if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
    cb->state = 10;
    return 0;
  }
  if (type != QELDF_ITEM_DATA) return nackWith(inst, 3, 379);
  // After the document's last data the cabinet has released its handle.
  const bool end = flags.DocumentEnd != 0;
  if (end) qelwjForgetHandle(cb);
  if (qelwjSendTransferDataBlock(inst, buffer.get(), len, &flags) == 0) return nackWith(inst, 3, 358);
  if (qelwjArmDataTransfer(inst) != 0) return nackWith(inst, 3, 350);
  cb->state = end ? 11 : 10;
  return 0;
}

int qelwjEndRetrieve(QelwInstance* inst) {
  QelwjCB* cb = qelwjBlock(inst);
  qelwjStopTimer(inst);
  if (cb->messeqid != cb->commandSeqId) return nackWith(inst, 2, 352);
  if (cb->exportHandle != 0) {
    if (QelwjExportTable* table = qelwjExportHandles())
      table->removeExportHandle(static_cast<uint32_t>(cb->exportHandle));
    cb->exportHandle = 0;
  }
  qelwjArmIdle(inst);
  cb->state = 1;
  return 0;
}
