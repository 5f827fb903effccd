// qelwj00.cpp - state 0, idle: the session is opened (command wait begins) or a child session
// of a pull starts.
#include "qelwjcb.h"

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

// A child session of a pull was opened. The pull is not served yet: the child ends at once,
// as a session without anything to do.
QELWJ_HANDLER(qelwjProc00_14) { return qelwjProcErr01(inst, body, length, argument); }
