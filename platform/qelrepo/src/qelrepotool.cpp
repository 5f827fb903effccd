// qelrepotool.cpp - the operators' tool: seed servers from a description, show items, their
// values, parts, members and the holds of sessions.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "qelrepo.h"

namespace {

// Turns one command line into one repository call and prints the result as plain text lines on
// stdout. main takes off an optional directory, opens the repository and picks the command by its
// name and argument count. Errors go to stderr: failed prints a repository status and gives exit
// code 1, while a command line that fits no command ends in usage and exit code 2.
int usage() {
  std::fprintf(stderr,
               "usage: qelrepo [--repository <dir>] <command>\n"
               "  seed <file>                 seed servers from a description (\"-\" for stdin)\n"
               "  servers                     list the servers\n"
               "  items [<server>]            list items: server, item id, kind, item type\n"
               "  show [<server>] <item id>   an item's values, parts and members\n"
               "  holds                       check-outs and open attribute writes\n");
  return 2;
}

// Prints the code, its text and, if there is one, the detail after a colon. The return value is
// meant to be main's exit code.
int failed(const qelrepo::Status& st) {
  std::fprintf(stderr, "qelrepo: %d %s%s%s\n", st.code, qelrepo::codeText(st.code),
               st.detail.empty() ? "" : ": ", st.detail.c_str());
  return 1;
}

// A value as a quoted text: backslash, quote and control bytes escaped, so that one value is
// always one line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // The bytes are read as unsigned: with a signed char, those from 0x80 up would be negative and
  // fall under the control test. As it is, UTF-8 text passes unchanged. A text of a, quote, b and
  // newline comes out as "a\"b\x0a".
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Any kind other than kFolder is shown as a document.
const char* kindName(int kind) { return kind == qelrepo::kFolder ? "folder" : "document"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir = qelrepo::Repository::defaultDir();
  // The option is recognised in first place only and needs its value. Both are erased, so that
  // args[0] is the command from here on.
  if (args.size() >= 2 && args[0] == "--repository") {
    dir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  qelrepo::Repository repo(dir);
  const std::string& cmd = args[0];
  try {
    if (cmd == "seed" && args.size() == 2) {
      std::stringstream text;
      // A single "-" reads standard input to its end; any other word is opened as a file, in
      // binary mode so that its bytes arrive unchanged.
      if (args[1] == "-") {
        text << std::cin.rdbuf();
      } else {
        std::ifstream f(args[1], std::ios::binary);
        if (!f) {
          std::fprintf(stderr, "qelrepo: cannot read %s\n", args[1].c_str());
          return 1;
        }
        text << f.rdbuf();
      }
      qelrepo::Status st = repo.seed(text.str());
      return st.ok() ? 0 : failed(st);
    }
    if (cmd == "servers" && args.size() == 1) {
      std::vector<std::string> names;
      qelrepo::Status st = repo.servers(&names);
      if (!st.ok()) return failed(st);
      for (const auto& n : names) std::printf("%s\n", n.c_str());
      return 0;
    }
    if (cmd == "items" && args.size() <= 2) {
      std::vector<qelrepo::ItemInfo> items;
      // Without a server argument an empty server name is passed on.
      qelrepo::Status st = repo.listItems(args.size() == 2 ? args[1] : "", &items);
      if (!st.ok()) return failed(st);
      for (const auto& i : items)
        std::printf("%s %s %s %s\n", i.server.c_str(), i.itemId.c_str(), kindName(i.kind),
                    i.typeName.c_str());
      return 0;
    }
    // The item id is the last argument in both forms: "show X" looks for X with an empty server
    // name, "show S X" looks for X on server S.
    if (cmd == "show" && (args.size() == 2 || args.size() == 3)) {
      const std::string server = args.size() == 3 ? args[1] : "";
      qelrepo::ItemInfo info;
      std::vector<qelrepo::Value> values;
      std::vector<qelrepo::PartInfo> parts;
      std::vector<std::string> members;
      qelrepo::Status st = repo.inspect(server, args.back(), &info, &values, &parts, &members);
      if (!st.ok()) return failed(st);
      std::printf("item %s %s %s version %d\n", info.itemId.c_str(), kindName(info.kind),
                  info.typeName.c_str(), info.version);
      std::printf("pid %s\n", info.pid.c_str());
      // A missing value prints none without quotes, so it differs from the text "none", which
      // quoted puts in quotes. The temporary string from quoted lives until printf returns, so its
      // pointer holds for the call.
      for (const auto& v : values)
        std::printf("value %s %s\n", v.name.c_str(), v.present ? quoted(v.text).c_str() : "none");
      for (const auto& p : parts)
        std::printf("part %u class %d mime %d type %s size %lld\n", p.number, p.contentClass,
                    p.mimeId, p.partType.empty() ? "-" : p.partType.c_str(),
                    static_cast<long long>(p.size));
      for (const auto& m : members) std::printf("member %s\n", m.c_str());
      return 0;
    }
    if (cmd == "holds" && args.size() == 1) {
      std::vector<qelrepo::HoldInfo> holds;
      qelrepo::Status st = repo.holds(&holds);
      if (!st.ok()) return failed(st);
      // "released" marks a hold whose process or session is gone: its row is still listed but
      // locks nothing.
      for (const auto& h : holds)
        std::printf("%s %s session %lld user %s pid %d %s\n", h.itemId.c_str(),
                    h.kind == qelrepo::kCheckOut ? "checked-out" : "open-for-write",
                    static_cast<long long>(h.session), h.user.c_str(), h.pid,
                    h.live ? "live" : "released");
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelrepo: %s\n", e.what());
    return 1;
  }
  // Reached by an unknown command and by a known one with the wrong number of arguments, such as
  // "servers x".
  return usage();
}
