// qelreslang.cpp - the language choice: the environment's, or one fixed by the program.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qelres.h"

namespace qelres {

namespace {
// -1: follow the environment; otherwise the Language fixed by setLanguage().
std::atomic<int> gFixed{-1};
}  // namespace

Language systemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    return strncmp(value, "ja", 2) == 0 ? Language::Japanese : Language::English;
  }
  return Language::English;
}

void setLanguage(Language lang) { gFixed.store(static_cast<int>(lang)); }

void resetLanguage() { gFixed.store(-1); }

Language currentLanguage() {
  int fixed = gFixed.load();
  return fixed < 0 ? systemLanguage() : static_cast<Language>(fixed);
}

}  // namespace qelres
