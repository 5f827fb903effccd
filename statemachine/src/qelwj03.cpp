// qelwj03.cpp - states 3 and 4, store: the TransferDataBlocks of a block.
//
// Not served yet: until it is, each message here is answered as one the state does not
// expect (NACK 7, back to command wait).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc03_08) {
  (void)body, (void)length, (void)argument;
  return qelwjAnswerUnexpected(inst);
}
