// qelwuhook.h - test hooks of the session layer (not part of its interface; only in libraries
// built with QEL_TEST_HOOKS).
#pragma once

#include "qelwu.h"

extern "C" {
// Every connection accepted from now on counts as coming from this dotted address (for the
// anonymous rule and the session name); null or "" goes back to the real address.
QELWU_API void qelwuTestSetPeerAddress(const char* address);
}
