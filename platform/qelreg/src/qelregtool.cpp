// qelregtool.cpp - `qelreg`, the operators' and tests' command-line tool for the registry.
//
//   qelreg [--registry <file>] <command> <arguments>
//
// The registry is <file>, else QEL_REGISTRY, else the machine registry's default path. Exit code
// 0 on success; otherwise 1 (2 for a usage error) and one line on stderr.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelregfmt.h"

namespace {

using qelreg::Registry;
using qelreg::Type;

// For a command that was understood but failed; kExitUsage is for a wrong command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Failure {
  int code;
  const char* text;
};

// A code missing from this table is printed as "failed", with its number.
constexpr Failure kCodeTexts[] = {
    {qelreg::kNotFound, "not found"},
    {qelreg::kAccessDenied, "access denied"},
    {qelreg::kInvalidData, "the value has another type"},
    {qelreg::kInvalidArg, "invalid key path, name or type"},
    {qelreg::kMoreData, "the value changed while it was read"},
    {qelreg::kNoMoreItems, "no more items"},
    {qelreg::kIoError, "the registry database could not be read or written"},
    {qelreg::kHasSubkeys, "the key has subkeys (use delete-tree)"},
};

const char* codeText(int rc) {
  for (const Failure& f : kCodeTexts)
    if (f.code == rc) return f.text;
  return "failed";
}

// Returns the exit code, so that a command can report and leave in one statement. The library's
// code appears only in the message.
int fail(const std::string& what, int rc) {
  std::fprintf(stderr, "qelreg: %s: %s (%d)\n", what.c_str(), codeText(rc), rc);
  return kExitFailure;
}

int failText(const std::string& what) {
  std::fprintf(stderr, "qelreg: %s\n", what.c_str());
  return kExitFailure;
}

int usage() {
  std::fprintf(stderr,
               "usage: qelreg [--registry <file>] <command>\n"
               "  get <key> [<name>]\n"
               "  set <key> <name> dword|sz|binary <value>\n"
               "  delete-value <key> <name>\n"
               "  delete-key <key>\n"
               "  delete-tree <key>\n"
               "  list <key>\n"
               "  export <key> <file>\n"
               "  import <file>\n");
  return kExitUsage;
}

// Reads a stored value in its stored form (SZ without terminator).
int readValue(Registry& reg, const std::string& key, const std::string& name, Type* type,
              std::string* data) {
  uint32_t size = 0;
  // Asks for the size with a null buffer, then reads into one of that size. Another process may
  // change the value between the two calls: if it grew, the loop asks again, and after three
  // rounds gives up with kMoreData. If it shrank, the second call's size cuts the buffer.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int rc = reg.getValue(key, name, type, nullptr, &size);
    if (rc != qelreg::kOk) return rc;
    data->assign(size, '\0');
    rc = reg.getValue(key, name, type, data->data(), &size);
    if (rc == qelreg::kMoreData) continue;  // grew in between
    if (rc != qelreg::kOk) return rc;
    // The stored size of an Sz includes the terminator: 5 bytes become a text of 4.
    data->resize(*type == Type::Sz && size > 0 ? size - 1 : size);
    return qelreg::kOk;
  }
  return qelreg::kMoreData;
}

// Without a second argument it reads the value whose name is empty. The output is the type word, a
// blank and the data on one line; unlike list, an sz text is not quoted.
int cmdGet(Registry& reg, const std::vector<std::string>& a) {
  if (a.empty() || a.size() > 2) return usage();
  std::string name = a.size() == 2 ? a[1] : std::string();
  Type type = Type::None;
  std::string data;
  int rc = readValue(reg, a[0], name, &type, &data);
  if (rc != qelreg::kOk) return fail("get " + a[0] + " " + name, rc);
  std::string text;
  if (type == Type::Sz) {
    text = data;  // as it is, for scripts
  } else if (type == Type::Dword) {
    uint32_t v = 0;
    if (data.size() == sizeof v) std::memcpy(&v, data.data(), sizeof v);
    text = std::to_string(v);
  } else {
    text = qelreg::fmt::toHex(data);
  }
  // Written whole: a text may hold NUL bytes, which are data.
  const std::string line = std::string(qelreg::fmt::typeName(type)) + " " + text + "\n";
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() ? 0 : kExitFailure;
}

// Decimal, or hexadecimal after 0x; nothing else (no sign, no blanks, no octal).
bool parseDwordArg(const std::string& s, uint32_t* v) {
  // A bare 0x is too short to count as hexadecimal and then fails on the x as a decimal digit. A
  // leading zero changes nothing: 010 is ten.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::string digits = hex ? s.substr(2) : s;
  // Eight hex digits or ten decimal ones at most, so n cannot overflow 64 bits. The range check
  // below then matters for decimal only.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return false;
  uint64_t n = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // For 0x1F: 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
    n = n * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  if (n > 0xFFFFFFFFull) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

// The value is converted before the registry is called, so a text that does not fit the type
// changes nothing.
int cmdSet(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 4) return usage();
  const std::string& key = a[0];
  const std::string& name = a[1];
  const std::string& type = a[2];
  const std::string& value = a[3];
  int rc;
  if (type == "dword") {
    uint32_t v = 0;
    if (!parseDwordArg(value, &v)) return failText("set: not a dword (0 .. 4294967295): " + value);
    rc = reg.setDword(key, name, v);
  } else if (type == "sz") {
    rc = reg.setString(key, name, value);
  } else if (type == "binary") {
    std::string bytes;
    if (!qelreg::fmt::fromHex(value, &bytes)) return failText("set: not hex: " + value);
    rc = reg.setBinary(key, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
  } else {
    // An unknown type word is a usage error (exit code 2), while a bad value for a known type
    // exits with 1.
    return usage();
  }
  return rc == qelreg::kOk ? 0 : fail("set " + key + " " + name, rc);
}

int cmdDeleteValue(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 2) return usage();
  int rc = reg.deleteValue(a[0], a[1]);
  return rc == qelreg::kOk ? 0 : fail("delete-value " + a[0] + " " + a[1], rc);
}

// Fails on a key that has subkeys; the text for that code points to delete-tree.
int cmdDeleteKey(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 1) return usage();
  int rc = reg.deleteKey(a[0]);
  return rc == qelreg::kOk ? 0 : fail("delete-key " + a[0], rc);
}

int cmdDeleteTree(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 1) return usage();
  int rc = reg.deleteTree(a[0]);
  return rc == qelreg::kOk ? 0 : fail("delete-tree " + a[0], rc);
}

// Prints subkeys first, then values, without descending. The output is gathered before anything is
// printed, so a failure leaves stdout empty. The reads are separate calls with no transaction
// around them, so a value deleted after values() listed it makes the command fail.
int cmdList(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 1) return usage();
  std::vector<std::string> subs;
  int rc = reg.subkeys(a[0], &subs);
  if (rc != qelreg::kOk) return fail("list " + a[0], rc);
  std::vector<qelreg::ValueInfo> infos;
  rc = reg.values(a[0], &infos);
  if (rc != qelreg::kOk) return fail("list " + a[0], rc);
  std::string out;
  for (const std::string& s : subs) out += "key " + qelreg::fmt::quote(s) + "\n";
  for (const qelreg::ValueInfo& info : infos) {
    Type type = Type::None;
    std::string data;
    rc = readValue(reg, a[0], info.name, &type, &data);
    if (rc != qelreg::kOk) return fail("list " + a[0] + " " + info.name, rc);
    out += qelreg::fmt::valueLine(info.name, type, data) + "\n";
  }
  // The result is not looked at here: a failed write sets the stream's error flag, which main
  // tests before it exits.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Writes text to file ("-" is stdout); a new file gets mode 0600.
bool writeFile(const std::string& file, const std::string& text) {
  if (file == "-") return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
  // counts only for a file created here; an existing one is emptied and keeps its mode.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked: after 4096 of 10000, the next call starts at 4096
    // with 5904 left.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, else the loop could run forever without progress.
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Waits until the data has reached the file's device, so that an error the system found late
  // still fails the command.
  bool ok = ::fsync(fd) == 0;
  // close stands first in the test so that it runs even when fsync failed.
  return ::close(fd) == 0 && ok;
}

bool readFile(const std::string& file, std::string* text) {
  if (file == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  // Binary mode keeps the bytes as they are; parse deals with CR LF itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file gives an empty text here, which parse then refuses.
  ss << in.rdbuf();
  *text = ss.str();
  return !in.bad();
}

// The whole tree is in memory before the file is opened, so a failed export does not touch an
// existing file.
int cmdExport(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 2) return usage();
  std::string text;
  int rc = qelreg::fmt::exportTree(reg, a[0], &text);
  if (rc != qelreg::kOk) return fail("export " + a[0], rc);
  if (!writeFile(a[1], text)) return failText("export: cannot write " + a[1] + ": " + std::strerror(errno));
  return 0;
}

// The file is read and parsed to its end before the registry is written, so a malformed line
// anywhere changes nothing. importEntries then applies all of it or none.
int cmdImport(Registry& reg, const std::vector<std::string>& a) {
  if (a.size() != 1) return usage();
  std::string text;
  if (!readFile(a[0], &text)) return failText("import: cannot read " + a[0]);
  std::vector<qelreg::fmt::Entry> entries;
  std::string error;
  if (!qelreg::fmt::parse(text, &entries, &error)) return failText("import: " + a[0] + ": " + error);
  int rc = qelreg::fmt::importEntries(reg, entries, &error);
  return rc == qelreg::kOk ? 0 : fail("import: " + error + " (nothing imported)", rc);
}

// run gets the arguments after the command's name and returns the exit code; each command checks
// their number itself.
struct Command {
  const char* name;
  int (*run)(Registry&, const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"get", cmdGet},           {"set", cmdSet},         {"delete-value", cmdDeleteValue},
    {"delete-key", cmdDeleteKey}, {"delete-tree", cmdDeleteTree}, {"list", cmdList},
    {"export", cmdExport},     {"import", cmdImport},
};

// --registry is recognised only as the first argument. What follows is looked up in kCommands, and
// an unknown name prints the usage.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string path;
  if (args.size() >= 2 && args[0] == "--registry") {
    path = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  std::unique_ptr<Registry> own;
  // own keeps the Registry alive until the command has returned. An empty path after --registry
  // counts as none and leads to the machine registry.
  if (!path.empty()) own = std::make_unique<Registry>(path);
  Registry& reg = own ? *own : Registry::machine();
  if (reg.path().empty()) return failText("no registry path (set QEL_REGISTRY or HOME)");
  // Copied, since the erase below shifts the arguments down over args[0].
  const std::string command = args[0];
  args.erase(args.begin());
  for (const Command& c : kCommands)
    if (command == c.name) return c.run(reg, args);
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int code = run(argc, argv);
    // Printed output is only written here, when the buffer is flushed: a failure to write it
    // fails the command.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      // A command that already failed keeps its own exit code and message.
      if (code != 0) return code;
      return failText(std::string("cannot write the output: ") + std::strerror(errno));
    }
    return code;
  } catch (const std::exception& e) {
    // Exceptions such as a failed allocation end as one line on stderr and exit code 1, not as an
    // abort.
    return failText(e.what());
  } catch (...) {
    return failText("unexpected failure");
  }
}
