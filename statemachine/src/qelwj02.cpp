// qelwj02.cpp - state 2, store: the first DataBlockDescription after RequestDataTransfer.
//
// Not served yet: until it is, each message here is answered as one the state does not
// expect (NACK 7, back to command wait).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc02_07) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}
