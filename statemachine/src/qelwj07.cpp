// qelwj07.cpp - states 7 to 9, child: the session this unit opened to pull a document.
//
// Not served yet (no child session is opened until the pull is built): every message and the
// parent's end close the child like its shared failure handler.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc07_01) {
  (void)body, (void)length, (void)argument;
  const std::string text = PutMsgFromID(351);
  return qelwjProcErr08(inst, const_cast<char*>(text.c_str()), 0, 7);
}

QELWJ_HANDLER(qelwjProc07_07) { return qelwjProc07_01(inst, body, length, argument); }

QELWJ_HANDLER(qelwjProc07_18) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjAbortOpenHandle(cb);
  qelwsCloseSession(inst->sessionHandle);
  cb->state = 0;
  return 1;
}
