// qelwj13.cpp - state 13, folder list: the ACK after the last piece ends the list.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc13_09) {
  (void)body, (void)length, (void)argument;
  return qelwjAckLastPiece(inst);
}
