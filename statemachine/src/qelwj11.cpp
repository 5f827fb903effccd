// qelwj11.cpp - state 11, retrieve: the ACK after the last TransferDataBlock.
//
// Not served yet: until it is, each message here is answered as one the state does not
// expect (NACK 7, back to command wait).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc11_09) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}
