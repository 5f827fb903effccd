// qelwqexp.h - the shape every export of a local cabinet has: write the line that names the
// call, run the body, let no exception out. std::bad_alloc becomes 105 with the trace "memory
// allocation error"; any other exception is traced and becomes 101.
#pragma once

#include <new>

#include "qeldf.h"
#include "qelres.h"
#include "qelwl.h"

namespace qelwq {

// Writes "<name> called" at level 2, the name being the signature up to its '('.
void traceCall(const char* module, int line, const char* signature);

// The answer of qelDfGetModuleTitle from the cabinet's string table: with buf null the title's
// length plus 1, else the title cut to size bytes with its terminator, and 0.
int moduleTitle(const qelres::Table& strings, int titleId, char* buf, int size);

// The failure trace of an exception that reached an export.
void traceUnexpected(const char* module, int line, const char* signature);

template <class Fn>
int guard(const char* module, int line, const char* signature, Fn&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    QELWL_TRACE(module, line, signature, QELWL_LEVEL_FAILURE, "memory allocation error");
    return QELDF_RC_NO_MEMORY;
  } catch (...) {
    traceUnexpected(module, line, signature);
    return QELDF_RC_NO_HANDLE;
  }
}

}  // namespace qelwq
