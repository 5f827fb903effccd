// qelresutf8.h - cutting UTF-8 texts without splitting a character. Every place that cuts a
// text to a byte limit (string loads, trace lines, names and comments) uses these two, so the
// rule is kept in one place. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace qelres {

// The length of s[0..n) without a UTF-8 character left incomplete at its end. Bytes that are
// not UTF-8 at the end are left as they are.
inline std::size_t utf8CompleteLength(const char* s, std::size_t n) {
  // Look back over at most three continuation bytes to the lead byte of the last character.
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const unsigned char b = static_cast<unsigned char>(s[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

// text cut to at most max bytes, never inside a UTF-8 character.
inline std::string_view cutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  return text.substr(0, utf8CompleteLength(text.data(), max));
}

}  // namespace qelres
