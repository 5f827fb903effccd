// qelwjutl.cpp - small helpers every handler uses: the session timer, the document a log line
// names, the release of a command's open cabinet handle and the reset of a new command.
#include "qelwjcb.h"
#include "qelwl.h"

int qelwjArmTimer(QelwInstance* inst, uint32_t seconds) {
  // A time of 0 means that the session waits without a limit.
  if (seconds == 0) return qelwiStopTimer(inst->sessionHandle);
  const int s = seconds > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(seconds);
  const int rc = qelwiSetTimer(inst->sessionHandle, s);
  if (rc != 0) QELWL_TRACE(kQelwjModule, __LINE__, "qelwjArmTimer", 1, "qelwiSetTimer fail, rc[%d]", rc);
  return rc;
}

int qelwjArmIdle(QelwInstance* inst) {
  QelwmOptions* opt = qelwjOptions();
  return qelwjArmTimer(inst, opt != nullptr ? opt->IdleTimeMax : 0);
}

int qelwjArmDataTransfer(QelwInstance* inst) {
  QelwmOptions* opt = qelwjOptions();
  return qelwjArmTimer(inst, opt != nullptr ? opt->DataTransferTimeOut : 0);
}

void qelwjStopTimer(QelwInstance* inst) { qelwiStopTimer(inst->sessionHandle); }

int qelwjLogDoc(const QelwjCB* cb) { return cb->docId != -1 ? cb->docId : cb->folderId; }

void qelwjAbortOpenHandle(QelwjCB* cb) {
  if (cb->fioCursor != nullptr) {
    qelwjReleaseFolderWalk(cb);  // the handle is the folder walk's
    return;
  }
  // dataHandle is nonzero only while the cabinet still holds the handle for this command: every
  // path on which the cabinet releases it itself clears it first (qelwjForgetHandle), because a
  // released number is handed to the cabinet's next caller and must not be aborted again.
  if (cb->dataHandle != 0 && cb->sourceEntries != nullptr &&
      cb->sourceEntries->qelDfAbortHandle != nullptr) {
    QELWL_TRACE(kQelwjModule, __LINE__, "qelwjAbortOpenHandle", 3, "qelDfAbortHandle(%d)",
                cb->dataHandle);
    cb->sourceEntries->qelDfAbortHandle(cb->dataHandle);
  }
  cb->dataHandle = 0;
}

void qelwjResetCommand(QelwjCB* cb, int tag) {
  cb->commandSeqId = 0;
  cb->dataHandle = 0;
  cb->pullDataHandle = 0;
  cb->exportHandle = 0;
  cb->folderId = -1;
  cb->docId = -1;
  cb->storedDocId = 0;
  cb->firstPiece = 0;
  cb->destinationFolderId = 0;
  cb->sourceEntries = nullptr;
  cb->destinationEntries = nullptr;
  delete cb->fioCursor;
  cb->fioCursor = nullptr;
  cb->pull.reset();
  cb->command = tag;
}
