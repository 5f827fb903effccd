// qelwjguard.h - the shape every export of the state machine has: the one guard of the
// system's libraries (qelwlguard.h) with 105 for a memory shortage and the export's own failure
// result for anything else.
#pragma once

#include "qelwlguard.h"

template <typename Body>
int qelwjGuard(const char* name, int failure, Body&& body) noexcept {
  return qelwl::guard("qelwj", __LINE__, name, {105, failure}, static_cast<Body&&>(body));
}
