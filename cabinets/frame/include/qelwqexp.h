// qelwqexp.h - the shape every export of a local cabinet has: write the line that names the
// call, run the body, let no exception out. std::bad_alloc becomes 105 with the trace "memory
// allocation error"; any other exception is traced ("unexpected failure") and becomes 101.
#pragma once

#include "qeldf.h"
#include "qelres.h"
#include "qelwl.h"
#include "qelwlguard.h"

namespace qelwq {

// Writes "<name> called" at level 2, the name being the signature up to its '('. The signature
// texts are the ones operators and tools know ("qelDfConfigModule(int)", "qelDfAbortHandle(INT)"):
// kept on purpose where a type differs from the C declaration.
void traceCall(const char* module, int line, const char* signature,
               int level = QELWL_LEVEL_CALL);

// The answer of qelDfGetModuleTitle from the cabinet's string table: with buf null the title's
// length plus 1, else the title cut to size bytes with its terminator, and 0.
int moduleTitle(const qelres::Table& strings, int titleId, char* buf, int size);

// Every export's body runs under the one guard of the system's libraries, with the cabinet
// interface's codes: 105 when memory runs out, 101 for any other failure.
inline constexpr qelwl::GuardCodes kCabinetGuardCodes{QELDF_RC_NO_MEMORY, QELDF_RC_NO_HANDLE};

template <class Fn>
int guard(const char* module, int line, const char* signature, Fn&& body) noexcept {
  return qelwl::guard(module, line, signature, kCabinetGuardCodes, static_cast<Fn&&>(body));
}

// The whole shape of a traced export: the guard, the "<name> called" line, then the body.
template <class Fn>
int exported(const char* module, int line, const char* signature, Fn&& body) noexcept {
  return guard(module, line, signature, [&]() -> int {
    traceCall(module, line, signature);
    return body();
  });
}

// The same for an entry called once per piece of data (a store's or a retrieve's data): its
// "called" line is a detail (level 3), so the call level does not get a line per piece.
template <class Fn>
int exportedPerPiece(const char* module, int line, const char* signature, Fn&& body) noexcept {
  return guard(module, line, signature, [&]() -> int {
    traceCall(module, line, signature, QELWL_LEVEL_DETAIL);
    return body();
  });
}

// A traced export that only answers: what a cabinet returns for an entry it does not support.
inline int answer(const char* module, int line, const char* signature, int code) noexcept {
  return exported(module, line, signature, [code] { return code; });
}

}  // namespace qelwq
