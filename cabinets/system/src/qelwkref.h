// qelwkref.h - the reference a record of folder 30002 holds on a document of folder 30001.
//
// A record's comment is an error record of TAB-separated fields counted from 0; field 7 names
// the error document when a TAB ends that field and its text begins with a decimal number
// above 0. The parse reads a bounded copy (at most 1024 bytes, ending at the first NUL) and
// never changes the caller's text. Safe from any thread.
#pragma once

#include "qelwkreg.h"

namespace qelwk {

// The document named by field 7 of the comment, or 0 when it names none.
int referencedDoc(const char* comment, int commentLen);

// Raises (referDoc) or lowers (unreferDoc) the `RefCount` of the document the comment names,
// always in folder 30001. A comment that names none: referDoc 0, unreferDoc 901. referDoc of a
// document that does not exist (or has no count) counts nothing, traces it and answers 0.
// Otherwise the code of the count change.
int referDoc(Index& index, const char* comment, int commentLen);
int unreferDoc(Index& index, const char* comment, int commentLen);

}  // namespace qelwk
