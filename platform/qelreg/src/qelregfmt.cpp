// qelregfmt.cpp - the text form of registry trees (see qelregfmt.h).
#include "qelregfmt.h"

#include <cstring>

namespace qelreg::fmt {
namespace {

// exportTree writes this line and parse compares with it exactly, so a change here makes parse
// refuse the files written before.
constexpr const char* kHeader = "qelreg-export 1";
constexpr const char kHexDigits[] = "0123456789abcdef";

// Takes both cases, though toHex and quote write lower case only. -1 marks any other character, so
// callers must test before they combine digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads fields of one line: bare words and quoted strings.
class LineReader {
 public:
  // Keeps a view of the line, which must outlive the reader. The position only moves forward: a
  // field that fails to read is not given back, so a caller gives up the line at the first
  // failure.
  explicit LineReader(std::string_view line) : s_(line) {}

  bool atEnd() {
    skipBlanks();
    return pos_ >= s_.size();
  }

  // Stops at a blank or a quote, so key"A" reads as the word key followed by a quoted string.
  // False when nothing was read, as on a line that begins with a quote.
  bool word(std::string* out) {
    skipBlanks();
    size_t start = pos_;
    while (pos_ < s_.size() && !isBlank(s_[pos_]) && s_[pos_] != '"') ++pos_;
    out->assign(s_.substr(start, pos_ - start));
    return !out->empty();
  }

  // Undoes quote: copies bytes up to the closing quote and resolves escapes. An unknown escape, a
  // cut-off one or a missing closing quote is an error. *out may then hold the part read so far.
  bool quoted(std::string* out) {
    skipBlanks();
    out->clear();
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      // The closing quote must end the field: "A"B is refused, not split into two fields.
      if (c == '"') return pos_ >= s_.size() || isBlank(s_[pos_]);
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      switch (e) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
          // Exactly two digits must follow. \x1f gives hi 1 and lo 15, so the byte 1 * 16 + 15 =
          // 31.
          if (pos_ + 2 > s_.size()) return false;
          int hi = hexValue(s_[pos_]), lo = hexValue(s_[pos_ + 1]);
          if (hi < 0 || lo < 0) return false;
          out->push_back(static_cast<char>(hi * 16 + lo));
          pos_ += 2;
          break;
        }
        default: return false;
      }
    }
    return false;  // no closing quote
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

bool parseDword(std::string_view s, uint32_t* v) {
  // Ten digits at most keep n below 10^10, far from overflowing 64 bits, so one range check after
  // the loop is enough: 4294967296 has ten digits and is refused there.
  if (s.empty() || s.size() > 10) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

// Reads the four bytes in the machine's own order, as parseValue writes them. Data of any other
// size gives 0.
std::string dwordText(std::string_view data) {
  uint32_t v = 0;
  if (data.size() == sizeof v) std::memcpy(&v, data.data(), sizeof v);
  return std::to_string(v);
}

// Parses one value line after its type word into e.
bool parseValue(LineReader& r, const std::string& type, Entry* e) {
  if (!r.quoted(&e->name)) return false;
  std::string field;
  if (type == "dword") {
    uint32_t v = 0;
    if (!r.word(&field) || !parseDword(field, &v)) return false;
    e->type = Type::Dword;
    e->data.assign(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type == "sz") {
    if (!r.quoted(&e->data)) return false;
    e->type = Type::Sz;
  } else if (type == "binary") {
    if (!r.quoted(&field) || !fromHex(field, &e->data)) return false;
    e->type = Type::Binary;
  } else {
    return false;
  }
  // Anything left after the value makes the line malformed.
  return r.atEnd();
}

// Writes the key line, then the key's values, then each subkey in turn with its full path. The
// values must come before the subkeys, because a value line carries no path and belongs to the
// last key line above it. Recurses once per level. On failure *text keeps what was appended so
// far.
int exportKey(Registry& reg, const std::string& key, std::string* text) {
  text->append("key ").append(quote(key)).append("\n");
  std::vector<ValueInfo> infos;
  int rc = reg.values(key, &infos);
  if (rc != kOk) return rc;
  for (const ValueInfo& info : infos) {
    std::string data(info.size, '\0');
    uint32_t size = info.size;
    Type type = Type::None;
    rc = reg.getValue(key, info.name, &type, data.data(), &size);
    if (rc != kOk) return rc;  // changed meanwhile: report rather than write a stale tree
    // The stored size of an Sz counts its terminator, which the text form leaves out: "abc" is
    // stored as 4 bytes and cut to 3. importEntries puts it back.
    data.resize(type == Type::Sz && size > 0 ? size - 1 : size);
    text->append(valueLine(info.name, type, data)).append("\n");
  }
  std::vector<std::string> subs;
  rc = reg.subkeys(key, &subs);
  if (rc != kOk) return rc;
  for (const std::string& sub : subs) {
    rc = exportKey(reg, joinKey(key, sub), text);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

// No newline or carriage return is left bare in the result, so a quoted field stays on one line.
// parse relies on this when it cuts the text at newlines before it looks at quotes.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Tested on the unsigned value: where char is signed, bytes from 0x80 up are negative and
        // would pass for control bytes. Byte 0x1F is written as \x1f.
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out.push_back(kHexDigits[u >> 4]);
          out.push_back(kHexDigits[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string toHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[u >> 4]);
    out.push_back(kHexDigits[u & 15]);
  }
  return out;
}

// An empty text is valid and gives no bytes. On failure *bytes may hold the pairs before the bad
// one.
bool fromHex(std::string_view hex, std::string* bytes) {
  bytes->clear();
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

const char* typeName(Type t) {
  switch (t) {
    case Type::Dword: return "dword";
    case Type::Sz: return "sz";
    case Type::Binary: return "binary";
    default: return "unknown";
  }
}

// A new type needs its name in typeName, its data form here and a matching branch in parseValue,
// or the export cannot be read back.
std::string valueLine(std::string_view name, Type type, std::string_view data) {
  std::string line = typeName(type);
  line += ' ';
  line += quote(name);
  line += ' ';
  switch (type) {
    case Type::Dword: line += dwordText(data); break;
    case Type::Sz: line += quote(data); break;
    default: line += quote(toHex(data)); break;
  }
  return line;
}

// Handles one line at a time and stops at the first bad one; *entries then holds the lines before
// it, so use them only when the result is true. Entries keep the order of the file, and each value
// entry carries the path of the key line above it.
bool parse(std::string_view text, std::vector<Entry>* entries, std::string* error) {
  entries->clear();
  bool sawHeader = false;
  std::string currentKey;
  size_t lineNo = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Counted before blank lines and comments are skipped, so the number in an error matches the
    // line in the file.
    ++lineNo;
    // Accepts files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    auto fail = [&](const char* why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (!sawHeader) {
      // Compared untrimmed: a blank before or after the header text is refused. Blank lines and
      // comments may come before it.
      if (line != kHeader) return fail("not a qelreg export (first line must be qelreg-export 1)");
      sawHeader = true;
      continue;
    }
    LineReader r(line);
    std::string word;
    r.word(&word);
    Entry e;
    if (word == "key") {
      // An empty path is refused here, since an empty currentKey stands for no key line yet.
      if (!r.quoted(&e.key) || e.key.empty() || !r.atEnd()) return fail("malformed key line");
      e.isKey = true;
      currentKey = e.key;
    } else {
      if (currentKey.empty()) return fail("value before the first key line");
      e.key = currentKey;
      if (!parseValue(r, word, &e)) return fail("malformed value line");
    }
    entries->push_back(std::move(e));
  }
  if (!sawHeader) {
    *error = "empty file: not a qelreg export";
    return false;
  }
  return true;
}

// The transaction comes first, so that every later read of this thread goes through it and sees
// one state. It holds the writer, so an export waits for other writers and they wait for it. A
// missing key is reported by openKey, with only the header in *text.
int exportTree(Registry& reg, std::string_view key, std::string* text) {
  text->assign(kHeader).append("\n");
  // Held only to read one consistent tree; rolled back at the end.
  Registry::Transaction snapshot(reg);
  if (snapshot.status() != kOk) return snapshot.status();
  int rc = reg.openKey(key);
  if (rc != kOk) return rc;
  return exportKey(reg, std::string(key), text);
}

// Applies the entries in file order and stops at the first failure; returning without commit
// undoes the earlier ones. Keys and values that the entries do not name are left alone, so an
// import merges into the tree and does not replace it.
int importEntries(Registry& reg, const std::vector<Entry>& entries, std::string* error) {
  Registry::Transaction txn(reg);
  if (txn.status() != kOk) {
    *error = "cannot begin a transaction";
    return txn.status();
  }
  for (const Entry& e : entries) {
    // An SZ text goes in with its terminator, so a text that itself ends in a NUL byte keeps it.
    std::string data = e.data;
    if (e.type == Type::Sz) data.push_back('\0');
    int rc = e.isKey ? reg.createKey(e.key)
                     : reg.setValue(e.key, e.name, e.type, data.data(),
                                    static_cast<uint32_t>(data.size()));
    if (rc != kOk) {
      *error = e.isKey ? "key " + quote(e.key) : "value " + quote(e.name) + " of " + quote(e.key);
      return rc;
    }
  }
  int rc = txn.commit();
  if (rc != kOk) *error = "commit";
  return rc;
}

}  // namespace qelreg::fmt
