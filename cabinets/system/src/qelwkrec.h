// qelwkrec.h - the start-up recovery of the system cabinet: transit documents that an
// interrupted run left complete in folder 30000 become undelivered documents of 30001, each
// with one record in 30002 that names it.
//
// Run by qelDfInitFIO before any session uses the cabinet.
#pragma once

#include "qelwkreg.h"

namespace qelwk {

// First removes every entry of the three folders whose `DocState` is 1 (and its data files
// that no complete entry names). Then moves every complete document of 30000 into 30001 and
// gives each a record in 30002 with the comment "<time>\t\t\t\t\t\t<record>\t<document>\t"
// (the transit document's completion time, the record's own number, the document's new
// number), whose reference is counted. A document that cannot be read or moved stays in 30000,
// and one whose record cannot be stored stays in 30001 without one; each is reported with its
// number in the trace and the operation log, and the recovery goes on with the next. 0, or 101
// when a folder cannot be enumerated.
int moveLeftDoc(Index& index);

}  // namespace qelwk
