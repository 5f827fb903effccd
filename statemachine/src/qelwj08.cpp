// qelwj08.cpp - states 8 and 9, child: the TransferDataBlocks of a pulled document.
//
// Not served yet: until it is, a block closes the child like every other message of the
// child states.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc08_08) {
  return qelwjProc07_01(inst, body, length, argument);
}
