// qelwqexp.cpp - the trace lines of the export layer.
#include "qelwqexp.h"

#include <cstring>

namespace qelwq {

// Writes the export layer's call traces and fetches titles from a string table.
void traceCall(const char* module, int line, const char* signature, int level) {
  // The name ends at the first parenthesis: "askQuestion(intptr_t)" gives len 11 and the line
  // "askQuestion called".
  const char* paren = std::strchr(signature, '(');
  const int len = paren != nullptr ? static_cast<int>(paren - signature)
                                   : static_cast<int>(std::strlen(signature));
  QELWL_TRACE(module, line, signature, level, "%.*s called", len, signature);
}

int moduleTitle(const qelres::Table& strings, int titleId, char* buf, int size) {
  // A null buffer asks for the size needed, terminator included: a 5-byte title gives 6.
  if (buf == nullptr) return static_cast<int>(strings.text(titleId).size()) + 1;
  strings.load(titleId, buf, size);
  return QELDF_RC_OK;
}

}  // namespace qelwq
