// qelregkey.h - key paths and names: splitting a path into its parts and the case fold that
// makes names case-insensitive. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelreg::detail {

// Splits "A\\B\\C" into its parts. False for an empty path or an empty part (a leading,
// trailing or doubled backslash).
bool splitKey(std::string_view key, std::vector<std::string_view>* parts);

// The name as it is compared and ordered: ASCII letters upper-cased, every other byte (UTF-8
// included) kept as it is.
std::string foldName(std::string_view name);

}  // namespace qelreg::detail
