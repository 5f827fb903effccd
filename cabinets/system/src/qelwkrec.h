// qelwkrec.h - the start-up recovery of the system cabinet: transit documents that an
// interrupted run left complete in folder 30000 become undelivered documents of 30001, each
// with one record in 30002 that names it.
//
// Run by qelDfInitFIO before any session uses the cabinet.
#pragma once

#include "qelwkreg.h"

namespace qelwk {

// Moves every complete document of 30000 into 30001 and gives each a record in 30002 with the
// comment "<time>\t\t\t\t\t\t<record>\t<document>\t" (the transit document's completion time,
// the record's own number, the document's new number), whose reference is counted. A document
// whose `DocState` cannot be read or is not 0 is passed over and the recovery goes on with the
// next. Stops at the first failure of a move or a record step and returns its code (0 when the
// record cannot be made); 0 when everything was recovered or there was nothing to do. Each
// document a stopped recovery leaves behind is named with its number in an operator line (level
// 100), which the document manager shows in its operation log.
int moveLeftDoc(Index& index);

}  // namespace qelwk
