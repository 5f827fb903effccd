// qelwktrc.h - tracing shared by the system cabinet's files (private to the cabinet).
#pragma once

#include "qelwl.h"

namespace qelwk::detail {

// A registry write failed: "registry : set value error" at level 1, then the cabinet's text for
// the operator (string 104, "registry write failed") at level 100.
void traceWriteFailed(const char* module, int line, const char* signature);

}  // namespace qelwk::detail
