// qelwjguard.h - the shape every export of the state machine has: trace the call, let no
// exception out, report a memory shortage as 105 and anything else as the export's own failure
// result.
#pragma once

#include <new>

#include "qelwl.h"

template <typename Body>
int qelwjGuard(const char* name, int failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    QELWL_TRACE("qelwj", __LINE__, name, 1, "%s: memory allocation error", name);
    return 105;
  } catch (...) {
    QELWL_TRACE("qelwj", __LINE__, name, 1, "%s: unexpected exception", name);
    return failure;
  }
}
