// qelwlguard.h - the shape of every call at a library's edge: run the body and let no exception
// out. Each library passes its own two codes, the ones its callers already know: std::bad_alloc
// becomes noMemory (traced "memory allocation error"), any other exception becomes failure
// (traced "unexpected failure"), both at level 1 under the caller's module, line and signature.
#pragma once

#include <new>

#include "qelwl.h"

namespace qelwl {

struct GuardCodes {
  int noMemory;  // memory ran out
  int failure;   // anything else went wrong inside the library
};

template <class Fn>
int guard(const char* module, int line, const char* signature, GuardCodes codes,
          Fn&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    QELWL_TRACE(module, line, signature, QELWL_LEVEL_FAILURE, "memory allocation error");
    return codes.noMemory;
  } catch (...) {
    QELWL_TRACE(module, line, signature, QELWL_LEVEL_FAILURE, "unexpected failure");
    return codes.failure;
  }
}

}  // namespace qelwl
