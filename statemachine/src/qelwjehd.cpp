// qelwjehd.cpp - the eight shared handlers of the dispatch table that end a command or a
// session after a failure. Each first releases the command's cabinet handle while it is still
// open, then answers, sets the next state and says whether the block is released.
#include "qelwdmsg.h"
#include "qelwjcb.h"
#include "qelwl.h"

namespace {

int nackCodeOf(void* body) {
  return body != nullptr ? static_cast<const qelwdNACK*>(body)->Code : 0;
}

// The operation-log line of a session that timed out.
void logTimeout(QelwInstance* inst, const QelwjCB* cb) {
  PutMsgFromID(380);
  qelwlLogMsg(2, inst->sessionName, cb->command, QELWD_TAG_NACK, 0, qelwjLogDoc(cb), "", 3);
}

}  // namespace

// Any message or event in state 0; the session closed in states 1 to 4 and 10 to 15.
QELWJ_HANDLER(qelwjProcErr01) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  cb->state = 0;
  return 1;
}

// A NACK received while a command runs.
QELWJ_HANDLER(qelwjProcErr02) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProcErr02", 1, "Nack received, rc[%d]",
              nackCodeOf(body));
  PutMsgFromID(355);
  qelwjArmIdle(inst);
  cb->state = 1;
  return 0;
}

// The timer expired in command wait or while a command runs: the session ends.
QELWJ_HANDLER(qelwjProcErr03) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  logTimeout(inst, cb);
  qelwsCloseSession(inst->sessionHandle);
  cb->state = 0;
  return 1;
}

// A NACK with the given code (argument) and text (body), then back to command wait.
QELWJ_HANDLER(qelwjProcErr04) {
  (void)length;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  qelwjSendNack(inst, argument, static_cast<const char*>(body));
  qelwjArmIdle(inst);
  cb->state = 1;
  return 0;
}

// Child: the session was closed.
QELWJ_HANDLER(qelwjProcErr05) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  qelwjSendClientComp(inst, 103, 3);
  cb->state = 0;
  return 1;
}

// Child: the other unit answered with a NACK.
QELWJ_HANDLER(qelwjProcErr06) {
  (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  const int code = nackCodeOf(body);
  QELWL_TRACE(kQelwjModule, __LINE__, "qelwjProcErr06", 1, "Nack received, rc[%d]", code);
  PutMsgFromID(355);
  qelwsCloseSession(inst->sessionHandle);
  qelwjSendClientComp(inst, 104, code);
  cb->state = 0;
  return 1;
}

// Child: the timer expired.
QELWJ_HANDLER(qelwjProcErr07) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  logTimeout(inst, cb);
  qelwsCloseSession(inst->sessionHandle);
  qelwjSendClientComp(inst, 102, 3);
  cb->state = 0;
  return 1;
}

// Child: a message that does not decode, and every failure of a child handler.
QELWJ_HANDLER(qelwjProcErr08) {
  (void)length;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  qelwjSendNack(inst, argument, static_cast<const char*>(body));
  qelwsCloseSession(inst->sessionHandle);
  qelwjSendClientComp(inst, 101, argument);
  cb->state = 0;
  return 1;
}
