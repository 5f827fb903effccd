// qelwmcpyscr.h - the password scrambler of the utility's registry form and definitions files.
//
// Byte i of the result is byte i of the text XOR byte i of a fixed key of kScrambleKeyLength
// single-byte characters; a longer text is cut to that length. The same call unscrambles.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelwmcpy {

inline constexpr std::size_t kScrambleKeyLength = 77;

std::string scramblePassword(std::string_view text);

// The longest password kept: the text cut to kScrambleKeyLength bytes.
std::string cutPassword(std::string_view text);

}  // namespace qelwmcpy
