// qelxshook.h - test hooks of the client library (not part of its interface; only in libraries
// built with QEL_TEST_HOOKS).
#pragma once

#include "qelxslm.h"

extern "C" {
// Called by every request just before it registers as pending, on the request's thread; null
// removes it. Lets a test end the library's last use between a request's initialisation check
// and its registration.
QELXS_API void qelxsTestSetRegisterHook(void (*hook)(void));
}
