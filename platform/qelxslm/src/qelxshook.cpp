// qelxshook.cpp - the client library's test hooks. Built into the library only with the build
// option QEL_TEST_HOOKS (on for the test builds, off for the release build).
#include "qelxshook.h"

#include "qelxsimpl.h"

extern "C" QELXS_API void qelxsTestSetRegisterHook(void (*hook)(void)) {
  qelxs::setRegisterHook(hook);
}
