// qelwj14.cpp - state 14, document list: RequestNextData after a piece was sent asks for the
// folder's next page.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc14_06) {
  (void)body, (void)length, (void)argument;
  return qelwjNextPiece(inst, qelwjProcListFolderDoc);
}
