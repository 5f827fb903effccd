// qelwutxt.h - the monitoring utility's string table, in English and Japanese with the same ids
// (platform/qelres); the English texts of Japanese-only strings are our own wording. Safe from
// any thread.
#pragma once

#include <string>

#include "qelres.h"

extern const qelres::Table kQelwuStrings;

namespace qelwu {
inline std::string text(int id) { return kQelwuStrings.text(id); }
}  // namespace qelwu
