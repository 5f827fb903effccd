// qelwj05.cpp - state 5, parent: waiting for the child session that pulls the data.
//
// Not served yet (no session enters state 5 until the pull is built): a message is answered
// as one the state does not expect, and the events end the session like the shared handlers of
// their columns in the other states.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc05_01) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}

QELWJ_HANDLER(qelwjProc05_10) { return qelwjProcErr02(inst, body, length, argument); }

QELWJ_HANDLER(qelwjProc05_13) { return qelwjProcErr01(inst, body, length, argument); }

QELWJ_HANDLER(qelwjProc05_15) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}

QELWJ_HANDLER(qelwjProc05_16) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}

QELWJ_HANDLER(qelwjProc05_19) { return qelwjProcErr03(inst, body, length, argument); }
