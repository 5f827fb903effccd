// qelregkey.cpp - key paths and the case fold of names.
#include "qelregkey.h"

#include "qelreg.h"

namespace qelreg::detail {

// The parts are views into key, which must outlive them. With A\B the first part ends at 1 and the
// next starts at 2. After a trailing backslash start equals the size, the part is empty and the
// path is refused.
bool splitKey(std::string_view key, std::vector<std::string_view>* parts) {
  parts->clear();
  if (key.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = key.find('\\', start);
    std::string_view part = key.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return false;
    parts->push_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string foldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // Plain ranges, so the result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace qelreg::detail

namespace qelreg {

std::string joinKey(std::string_view parent, std::string_view child) {
  try {
    std::string out;
    out.reserve(parent.size() + 1 + child.size());
    out.append(parent);
    // No separator when either side is empty.
    if (!parent.empty() && !child.empty()) out.push_back('\\');
    out.append(child);
    return out;
  } catch (...) {
    return std::string();
  }
}

}  // namespace qelreg
