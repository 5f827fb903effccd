// qelwqnam.cpp - file names of the file cabinet.
#include "qelwqnam.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "qeldfutil.h"
#include "qelresutf8.h"

namespace qelwq {

namespace {

// Length of the valid UTF-8 character at s[i], or 0 when the byte does not begin one.
size_t utf8At(std::string_view s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t need = 0;
  unsigned cp = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + need > s.size()) return 0;
  for (size_t k = 1; k < need; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if ((need == 3 && cp < 0x800) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;  // overlong form or a surrogate
  }
  return need;
}

bool isReplaced(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("\":<>/*?|\\", c) != nullptr;
}

}  // namespace

std::string cleanNameText(std::string_view text, size_t maxBytes) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8At(text, i);
    if (len == 0) {
      out += '_';
      ++i;
    } else if (len == 1) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      out += isReplaced(c) ? '_' : static_cast<char>(c);
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  if (!out.empty() && out.front() == '-') out.front() = '_';
  return std::string(qelres::cutUtf8(out, maxBytes));
}

std::string makeFileName(int format, uint32_t n, std::string_view userString,
                         std::string_view comment, std::time_t t, size_t longest) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", n);
  switch (format) {
    case kNameNumber:
    case kNamePage:
      return std::strlen(digits) <= longest ? digits : "";
    case kNameTime: {
      char field[QELDF_TIME_SIZE];
      qeldf::formatTime(t, field);
      return longest >= QELDF_TIME_SIZE ? std::string(field, QELDF_TIME_SIZE) : "";
    }
    case kNameUser:
    case kNameComment: {
      if (longest < std::strlen(digits)) return "";
      const size_t room = longest - std::strlen(digits);
      const std::string text = cleanNameText(format == kNameUser ? userString : comment, room);
      return text + digits;
    }
    default:
      return "";
  }
}

size_t longestName(const std::string& dir, std::string_view ext) {
  const size_t extPart = ext.empty() ? 0 : ext.size() + 1;
  const size_t dirPart = withSlash(dir).size();
  if (extPart >= NAME_MAX || dirPart + extPart >= PATH_MAX - 1) return 0;
  size_t longest = NAME_MAX - extPart;
  const size_t byPath = PATH_MAX - 1 - dirPart - extPart;
  return longest < byPath ? longest : byPath;
}

std::string upperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// entry equals want or begins with "want.", ASCII case ignored; want is upper-cased.
bool takes(const char* entry, std::string_view want) {
  for (char w : want) {
    if (*entry == '\0' || upperAscii(*entry) != w) return false;
    ++entry;
  }
  return *entry == '\0' || *entry == '.';
}

// entry equals want, ASCII case ignored; want is upper-cased.
bool equalsName(const char* entry, std::string_view want) {
  for (char w : want) {
    if (*entry == '\0' || upperAscii(*entry) != w) return false;
    ++entry;
  }
  return *entry == '\0';
}

}  // namespace

void DirectoryNames::load(const std::string& dir) {
  dir_ = dir;
  asked_ = false;
  listed_ = false;
}

void DirectoryNames::list() {
  // All names in one text and their starts in one array: two blocks, whatever the number of
  // entries, rather than one string each.
  text_.clear();
  starts_.clear();
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d)) {
      starts_.push_back(static_cast<uint32_t>(text_.size()));
      for (const char* c = e->d_name; *c != '\0'; ++c) text_ += upperAscii(*c);
      text_ += '\0';
    }
    closedir(d);
  }
  std::sort(starts_.begin(), starts_.end(),
            [&](uint32_t a, uint32_t b) { return nameAt(a) < nameAt(b); });
  listed_ = true;
}

std::string_view DirectoryNames::nameAt(uint32_t start) const {
  return std::string_view(text_.c_str() + start);
}

bool DirectoryNames::isFree(std::string_view name, uint32_t dscNumber) {
  // The first question reads the directory without keeping it: mostly the first name asked
  // for is the one used, and a large directory listed by every store would cost each of them
  // memory in proportion to the directory. A second question (the first name was taken, or
  // claimed by another store) makes more likely: the names are read once and kept.
  if (!asked_) {
    asked_ = true;
    return isNameFree(dir_, name, dscNumber);
  }
  if (!listed_) list();
  const std::string want = upperName(name);
  auto before = [&](uint32_t start, std::string_view w) { return nameAt(start) < w; };
  // "name.*" matches the bare name too, and a directory as well as a file: every entry equal
  // to want or beginning with "want." sorts from want on.
  for (auto it = std::lower_bound(starts_.begin(), starts_.end(), std::string_view(want), before);
       it != starts_.end(); ++it) {
    const std::string_view entry = nameAt(*it);
    if (entry.compare(0, want.size(), want) != 0) break;
    if (entry.size() == want.size() || entry[want.size()] == '.') return false;
  }
  if (dscNumber != 0) {
    const std::string dsc = std::to_string(dscNumber) + ".DSC";
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), std::string_view(dsc), before);
    if (it != starts_.end() && nameAt(*it) == dsc) return false;
  }
  return true;
}

bool isNameFree(const std::string& dir, std::string_view name, uint32_t dscNumber) {
  // One pass over the entries, none of them kept.
  const std::string want = upperName(name);
  const std::string dsc = dscNumber != 0 ? std::to_string(dscNumber) + ".DSC" : std::string();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return true;
  bool free = true;
  while (dirent* e = readdir(d)) {
    if (takes(e->d_name, want) || (!dsc.empty() && equalsName(e->d_name, dsc))) {
      free = false;
      break;
    }
  }
  closedir(d);
  return free;
}

std::string withSlash(std::string_view dir) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name, std::string_view ext) {
  std::string out = withSlash(dir);
  out.append(name);
  if (!ext.empty()) {
    out += '.';
    out.append(ext);
  }
  return out;
}

}  // namespace qelwq
