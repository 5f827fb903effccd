// qelwj11.cpp - state 11, retrieve: the client's ACK after the last TransferDataBlock ends the
// retrieve (and removes the export handle it was redeemed by).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc11_09) {
  (void)body, (void)length, (void)argument;
  return qelwjEndRetrieve(inst);
}
