// qelwj10.cpp - state 10, retrieve: RequestNextData after a block message was sent.
//
// Not served yet: until it is, each message here is answered as one the state does not
// expect (NACK 7, back to command wait).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc10_06) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}
