// qelwuhook.cpp - the session layer's test hooks. Built into the library only with the build
// option QEL_TEST_HOOKS (on for the test builds, off for the release build).
#include "qelwuhook.h"

#include "qelwuunit.h"

extern "C" {

QELWU_API void qelwuTestSetPeerAddress(const char* address) {
  try {
    qelwu::Unit::get().setTestPeerAddress(address);
  } catch (...) {
  }
}

}  // extern "C"
