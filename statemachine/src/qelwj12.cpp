// qelwj12.cpp - state 12, folder list: RequestNextData after a piece was sent.
//
// Not served yet: until it is, each message here is answered as one the state does not
// expect (NACK 7, back to command wait).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc12_06) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}
