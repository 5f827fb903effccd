// qelrestab.cpp - lookup in a string table with the fallbacks of qelres.h.
#include <cstdio>
#include <cstring>

#include "qelres.h"
#include "qelresutf8.h"

namespace qelres {

namespace {

bool present(const char* s) { return s != nullptr && s[0] != '\0'; }

}  // namespace

// The first row with the id ends the search even when both its texts are missing, so a later row
// with the same id is not tried.
const char* Table::find(int id, Language lang) const noexcept {
  for (const Row& row : rows_) {
    if (row.id != id) continue;
    const char* chosen = lang == Language::Japanese ? row.ja : row.en;
    const char* other = lang == Language::Japanese ? row.en : row.ja;
    if (present(chosen)) return chosen;
    if (present(other)) return other;
    return nullptr;
  }
  return nullptr;
}

bool Table::has(int id) const noexcept {
  for (const Row& row : rows_)
    if (row.id == id) return true;
  return false;
}

std::string Table::text(int id) const { return text(id, currentLanguage()); }

std::string Table::text(int id, Language lang) const {
  // The pointer leads to the row's own text; the returned string is a copy.
  if (const char* s = find(id, lang)) return s;
  return "?" + std::to_string(id);
}

int Table::load(int id, char* buf, int size) const noexcept {
  return load(id, currentLanguage(), buf, size);
}

int Table::load(int id, Language lang, char* buf, int size) const noexcept {
  if (buf == nullptr || size < 1) return 0;
  // The longest marker, "?-2147483648", takes 12 characters and the terminator, so it fits.
  char marker[16];
  const char* s = find(id, lang);
  if (s == nullptr) {
    snprintf(marker, sizeof marker, "?%d", id);
    s = marker;
  }
  size_t n = strlen(s);
  // size is at least 1 here, so this cannot wrap. With size 8 and a text of three three-byte
  // characters, room is 7 and the cut leaves 6 bytes.
  size_t room = static_cast<size_t>(size) - 1;
  if (n > room) n = utf8CompleteLength(s, room);
  memcpy(buf, s, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace qelres
