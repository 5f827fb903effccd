// qelwj00.cpp - state 0, idle: the session is opened (command wait begins) or a child session
// of a pull starts.
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwjpul.h"

// The session was opened: wait for a command with IdleTimeMax.
QELWJ_HANDLER(qelwjProc00_12) {
  QelwjCB* cb = qelwjBlock(inst);
  if (qelwjArmIdle(inst) != 0) {
    PutMsgFromID(350);
    return qelwjProcErr01(inst, body, length, argument);
  }
  cb->state = 1;
  return 0;
}

// A child session of a pull was opened: it takes its ticket from the parent (the parent's
// block is never read here), becomes the owner of the open store and asks the other unit for
// the data.
QELWJ_HANDLER(qelwjProc00_14) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  auto fail = [&](int messageId) {
    const std::string text = PutMsgFromID(messageId);
    return qelwjProcErr08(inst, const_cast<char*>(text.c_str()), 0, 3);
  };
  if (inst->parentInstance == 0) return fail(370);
  cb->pull = qelwjPullTake(cb->self);
  if (!cb->pull) return fail(371);
  cb->pullDataHandle = cb->pull->pullDataHandle;
  cb->dataHandle = cb->pull->dataHandle;
  cb->folderId = cb->pull->folderId;
  cb->sourceEntries = cb->pull->sourceEntries;
  cb->storedDocId = cb->pull->storedDocId;
  cb->command = QELWD_TAG_STORE_DOC;
  cb->commandSeqId = 1;
  cb->messeqid = 1;
  if (qelwjSendRequestDataTransfer(inst, &cb->pullDataHandle) == 0) return fail(357);
  cb->state = 7;
  qelwjArmDataTransfer(inst);
  return 0;
}
