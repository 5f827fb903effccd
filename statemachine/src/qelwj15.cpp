// qelwj15.cpp - state 15, document list: the ACK after the last piece ends the list.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc15_09) {
  (void)body, (void)length, (void)argument;
  return qelwjAckLastPiece(inst);
}
