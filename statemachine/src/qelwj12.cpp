// qelwj12.cpp - state 12, folder list: RequestNextData after a piece was sent asks for the next
// piece (the same cabinet's next page, or the next usable cabinet's first).
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc12_06) {
  (void)body, (void)length, (void)argument;
  return qelwjNextPiece(inst, qelwjProcListFolder);
}
