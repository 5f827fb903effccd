// qelini.cpp - private-profile INI documents and their files.
#include "qelini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace qelini {

namespace {

// Keeps an INI document as a list of sections with their lines, edits it in place, and moves it to
// and from files. The typed getters go through getString and find, and the typed setters through
// putString, so name matching and the one-line rule hold for them all. writeNew and replace both
// turn the profile into text, fill a side file with openSideFile and fillAndClose, and then differ
// in the last step: a link that refuses an existing name, or a rename that replaces it. gWrite is
// the one state shared by the process; null stands for ::write.
std::atomic<WriteFn> gWrite{nullptr};

// Folds a to z only and ignores the locale; bytes outside ASCII must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The result points into the caller's text, so it must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Each CR and each LF becomes one blank, so CR LF gives two. Left in, a line break would make
// parse read the rest of a value as a line of its own, perhaps as a key or a header.
std::string oneLine(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Loads the pointer once, so the null check and the call see the same function even if setWriteFn
// runs in between.
long doWrite(int fd, const void* data, size_t len) {
  WriteFn fn = gWrite.load();
  return fn != nullptr ? fn(fd, data, len) : static_cast<long>(::write(fd, data, len));
}

// A write may take only part of the data, so the loop goes on from the bytes done so far.
int writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const long n = doWrite(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A replaced write function may fail without setting errno; returning 0 then would read as
    // success.
    if (n < 0) return errno != 0 ? errno : EIO;
    // A write that takes nothing would keep the loop running for ever, so it counts as a full
    // disk.
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Writes and syncs text into the new file fd; closes it. 0 or the errno value.
int fillAndClose(int fd, const std::string& text) {
  int rc = writeAll(fd, text);
  if (rc == 0 && ::fsync(fd) != 0) rc = errno;
  // The close runs after a failure as well, but an earlier error is the one reported.
  if (::close(fd) != 0 && rc == 0) rc = errno;
  return rc;
}

}  // namespace

Profile Profile::parse(std::string_view text) {
  Profile p;
  // The section without a header takes the lines before the first "[name]", and makes back() below
  // valid from the first line on.
  p.sections_.push_back(Section{});
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    // A last line without LF is still read, and an LF at the very end adds no empty line.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view t = trim(raw);
    // Only the trimmed name is kept, so text() writes "[ A ]" back as "[A]". A line with "[" but
    // no "]" falls through to the key check.
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
      Section s;
      s.name = std::string(trim(t.substr(1, t.find(']') - 1)));
      s.header = true;
      p.sections_.push_back(std::move(s));
      continue;
    }
    Line line;
    line.text = std::string(raw);
    const size_t eq = t.find('=');
    // The line "x = 1" gets key "x" and value "1" while its text keeps the blanks. "=1" has no key
    // and is kept as plain text, as is a line beginning with ";".
    if (!t.empty() && t.front() != ';' && eq != std::string_view::npos && eq > 0) {
      line.key = std::string(trim(t.substr(0, eq)));
      line.value = std::string(trim(t.substr(eq + 1)));
    }
    p.sections_.back().lines.push_back(std::move(line));
  }
  return p;
}

// Writes the stored text of each line, not key and value, so untouched lines keep their spacing.
std::string Profile::text() const {
  std::string out;
  for (const Section& s : sections_) {
    if (s.header) out += "[" + s.name + "]\n";
    for (const Line& l : s.lines) out += l.text + "\n";
  }
  return out;
}

std::vector<std::string> Profile::sectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) {
    if (s.header) names.push_back(s.name);
  }
  return names;
}

// A section without any lines counts too.
bool Profile::hasSection(std::string_view section) const {
  for (const Section& s : sections_) {
    if (s.header && sameName(s.name, section)) return true;
  }
  return false;
}

// Sections that repeat a name are searched in turn, and the first matching key wins. The pointer
// leads into sections_ and is valid only until the profile changes.
const Profile::Line* Profile::find(std::string_view section, std::string_view key) const {
  for (const Section& s : sections_) {
    if (!s.header || !sameName(s.name, section)) continue;
    for (const Line& l : s.lines) {
      if (!l.key.empty() && sameName(l.key, key)) return &l;
    }
  }
  return nullptr;
}

bool Profile::getString(std::string_view section, std::string_view key,
                        std::string* value) const {
  const Line* l = find(section, key);
  if (l == nullptr) return false;
  *value = l->value;
  return true;
}

// A key that is present with an empty value gives "", not the fallback.
std::string Profile::getString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  std::string v;
  return getString(section, key, &v) ? v : std::string(fallback);
}

int Profile::getInt(std::string_view section, std::string_view key, int fallback) const {
  std::string v;
  if (!getString(section, key, &v)) return fallback;
  size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) i = 1;
  // A lone "-" or "-x" has no digit after the sign and gives the fallback.
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return fallback;
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    // Holding n at 2147483648 keeps the next multiplication within long long however many digits
    // follow, and still lets "-2147483648" reach INT_MIN. For "99999999999" the tenth digit brings
    // n to the cap, the eleventh is capped again, and INT_MAX comes out below.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<int>(n);
}

bool Profile::getStruct(std::string_view section, std::string_view key, void* out,
                        size_t size) const {
  std::string v;
  // Two digits for each byte plus two for the check byte: a struct of 3 bytes needs exactly 8
  // digits.
  if (!getString(section, key, &v) || v.size() != (size + 1) * 2) return false;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Decodes into a buffer of its own, so that out is written only after the check byte has
  // matched.
  std::vector<unsigned char> bytes(size + 1);
  for (size_t i = 0; i <= size; ++i) {
    const int hi = hex(v[2 * i]), lo = hex(v[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += bytes[i];
  if ((sum & 0xFF) != bytes[size]) return false;
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size),
            static_cast<unsigned char*>(out));
  return true;
}

void Profile::putString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string v = oneLine(value);
  Section* target = nullptr;
  for (Section& s : sections_) {
    if (!s.header || !sameName(s.name, section)) continue;
    // A missing key goes into the first section of that name, but the loop goes on, since a later
    // one of the same name may already hold the key.
    if (target == nullptr) target = &s;
    for (Line& l : s.lines) {
      if (!l.key.empty() && sameName(l.key, key)) {
        l.value = v;
        // Uses the key as first written, so its case stays, while blanks around "=" go: "x = 1"
        // set to 2 becomes "x=2".
        l.text = l.key + "=" + v;
        return;
      }
    }
  }
  if (target == nullptr) {
    Section s;
    s.name = oneLine(section);
    s.header = true;
    sections_.push_back(std::move(s));
    // Taken after push_back, which may move the sections.
    target = &sections_.back();
  }
  Line l;
  l.key = oneLine(key);
  l.value = v;
  l.text = l.key + "=" + v;
  // After the section's last key, before trailing blank lines.
  auto at = target->lines.end();
  while (at != target->lines.begin() && trim((at - 1)->text).empty()) --at;
  // With "x = 1" and a blank line in the section, the new key lands between the two, and the blank
  // line still parts it from the next header.
  target->lines.insert(at, std::move(l));
}

void Profile::putInt(std::string_view section, std::string_view key, int value) {
  putString(section, key, std::to_string(value));
}

void Profile::putStruct(std::string_view section, std::string_view key, const void* data,
                        size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  const auto* b = static_cast<const unsigned char*>(data);
  std::string v;
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) {
    v += digits[b[i] >> 4];
    v += digits[b[i] & 15];
    sum += b[i];
  }
  // Only the low eight bits of the sum are written: bytes FF and 02 add up to 0x101 and give "01".
  v += digits[(sum >> 4) & 15];
  v += digits[sum & 15];
  putString(section, key, v);
}

namespace {

// Names what a plain value would lose or change: blanks at the ends are trimmed by parse, line
// breaks are replaced by putString, and a leading quote could make getText unescape the value. A
// backslash or a quote further in needs nothing, because getText unescapes only what begins with a
// quote.
bool needsQuotes(std::string_view v) {
  if (v.empty()) return false;
  if (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t') return true;
  if (v.front() == '"') return true;
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inside of a quoted value; false when it holds an escape putText never writes.
bool unescape(std::string_view in, std::string* out) {
  std::string r;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // putText escapes each quote inside, so a bare one shows that the value was not written by it.
    if (c == '"') return false;
    if (c != '\\') {
      r += c;
      continue;
    }
    // A backslash at the end means that the closing quote was itself escaped.
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\': r += '\\'; break;
      case '"': r += '"'; break;
      case 'n': r += '\n'; break;
      case 'r': r += '\r'; break;
      case 't': r += '\t'; break;
      case 'x': {
        if (i + 2 >= in.size()) return false;
        const int hi = hexDigit(in[i + 1]), lo = hexDigit(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        r += static_cast<char>(hi * 16 + lo);
        // Steps over the two digits; the loop's own step then moves past the second.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  *out = std::move(r);
  return true;
}

}  // namespace

void Profile::putText(std::string_view section, std::string_view key, std::string_view value) {
  if (!needsQuotes(value)) {
    putString(section, key, value);
    return;
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string v = "\"";
  for (char ch : value) {
    // As a signed char a byte from 0x80 up would be negative, pass the test below 0x20 and index
    // digits out of range.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': v += "\\\\"; break;
      case '"': v += "\\\""; break;
      case '\n': v += "\\n"; break;
      case '\r': v += "\\r"; break;
      case '\t': v += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          v += "\\x";
          v += digits[c >> 4];
          v += digits[c & 15];
        } else {
          v += ch;
        }
    }
  }
  v += '"';
  // No CR or LF is left after the escaping, so putString stores the value unchanged.
  putString(section, key, v);
}

bool Profile::getText(std::string_view section, std::string_view key, std::string* value) const {
  std::string raw;
  if (!getString(section, key, &raw)) return false;
  // The size check keeps a lone quote, which is both first and last character, from counting as a
  // quoted value.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' &&
      unescape(std::string_view(raw).substr(1, raw.size() - 2), value)) {
    return true;
  }
  *value = std::move(raw);
  return true;
}

int load(const std::string& path, Profile* profile) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno. The profile is set only after the whole file
      // was read, so a failed load leaves it as it was.
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  *profile = Profile::parse(text);
  return 0;
}

namespace {

// A new file beside path ("<path>.new<n>", created exclusively with mode less the umask).
int openSideFile(const std::string& path, unsigned mode, std::string* side, int* fd) {
  *fd = -1;
  // A name already taken, perhaps left by a killed process, is passed over for the next number;
  // after 100 taken names the result is EEXIST.
  for (int n = 0; n < 100 && *fd < 0; ++n) {
    *side = path + ".new" + std::to_string(n);
    *fd = ::open(side->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode));
    if (*fd < 0 && errno != EEXIST) return errno;
  }
  return *fd < 0 ? EEXIST : 0;
}

// The exclusive create and write at path itself, for a file system without hard links.
int writeInPlace(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const int rc = fillAndClose(fd, text);
  // Reached only after the exclusive create succeeded, so the file removed is the one made here.
  if (rc != 0) ::unlink(path.c_str());
  return rc;
}

}  // namespace

int writeNew(const std::string& path, const Profile& profile) {
  // The file appears whole or not at all: written and synced beside path, then linked to path
  // (which fails when any entry has that name, replacing nothing). A process killed meanwhile
  // leaves at most the side file, never a part-written file at path.
  const std::string text = profile.text();
  std::string side;
  int fd = -1;
  int rc = openSideFile(path, 0666, &side, &fd);
  if (rc != 0) return rc;
  rc = fillAndClose(fd, text);
  bool noLinks = false;
  if (rc == 0 && ::link(side.c_str(), path.c_str()) != 0) {
    rc = errno;
    // These errors mean that links are not supported here. Others, EEXIST among them, go back to
    // the caller without a second attempt.
    noLinks = rc == EPERM || rc == ENOTSUP || rc == EOPNOTSUPP || rc == ENOSYS;
  }
  ::unlink(side.c_str());
  return noLinks ? writeInPlace(path, text) : rc;
}

int replace(const std::string& path, const Profile& profile, unsigned mode) {
  const std::string text = profile.text();
  std::string tmp;
  int fd = -1;
  if (const int rc = openSideFile(path, mode, &tmp, &fd); rc != 0) return rc;
  int rc = fillAndClose(fd, text);
  // The side file lies in the same directory, which rename needs to stay on one file system. It is
  // already synced, so the name passes from the complete old text to the complete new one.
  if (rc == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) ::unlink(tmp.c_str());
  return rc;
}

void setWriteFn(WriteFn fn) { gWrite.store(fn); }

}  // namespace qelini
