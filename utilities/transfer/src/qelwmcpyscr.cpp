// qelwmcpyscr.cpp - the password scrambler.
#include "qelwmcpyscr.h"

#include <algorithm>

namespace qelwmcpy {

namespace {
// The same text in every build and language: stored values depend on it.
constexpr char kKey[] =
    "Qv7#Lm2pXe9!Rt4kZw8@Nh3sYb6$Jd1qFg5%Tc0uWa8^Pe2rKx7&Ho4iVn9*Ml3oBz6(Gs1yUq5)Dr";
static_assert(sizeof kKey - 1 >= kScrambleKeyLength);
}  // namespace

std::string scramblePassword(std::string_view text) {
  const std::size_t n = std::min(text.size(), kScrambleKeyLength);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(text[i] ^ kKey[i]);
  return out;
}

std::string cutPassword(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kScrambleKeyLength)));
}

}  // namespace qelwmcpy
