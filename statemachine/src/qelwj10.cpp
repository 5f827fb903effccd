// qelwj10.cpp - state 10, retrieve: RequestNextData after a block message was sent asks for the
// retrieve's next item.
#include "qelwjcb.h"

QELWJ_HANDLER(qelwjProc10_06) {
  (void)body, (void)length, (void)argument;
  QelwjCB* cb = qelwjBlock(inst);
  qelwjStopTimer(inst);
  if (cb->messeqid != cb->commandSeqId) {
    const std::string text = PutMsgFromID(352);
    return qelwjProcErr04(inst, const_cast<char*>(text.c_str()), 0, 2);
  }
  return qelwjProcRetrieveDoc(inst, nullptr, 0, 0);
}
