// qelwj15.cpp - state 15, document list: the ACK after the last piece.
//
// Not served yet: until it is, each message here is answered as one the state does not
// expect (NACK 7, back to command wait).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc15_09) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}
