// qelwmcpyv11.cpp - the import of the V1.1 definitions.
#include "qelwmcpyv11.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

namespace {

// Reads a V1.1 definitions file line by line and turns it into an interval, servers and transfer
// definitions in Settings. run fetches lines with readV11Line and passes them to step, which picks
// the handler for the current state. An entry or command has no end mark, so it is committed when
// the next one starts, the section changes or, for the last command, the file ends. Committed
// servers and transfers gather in two lists that flush hands over once reading stops, after an
// error as well. The interval is set as soon as it is read.
constexpr size_t kMaxLine = 255;

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// The leading digits count; anything else reads 0. Saturates at the 32-bit limit.
uint32_t number(const std::string& s) {
  // "12ab" gives 12, "abc" and "" give 0, and "4294967296" gives 0xFFFFFFFF. The limit is tested
  // after each digit, so the 64-bit value cannot overflow however many digits follow.
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

// The file names a server by host and FU name but carries no id, so new servers and transfers get
// this fixed pattern with each byte set to 1.
SLMID placeholderId() {
  SLMID id;
  std::memset(id.bytes, 1, sizeof id.bytes);
  return id;
}

// One FU entry as read from the file. Commands refer to it by its number in table_, and
// commitCommand copies its login data into the transfer.
struct Entry {
  std::string HostName, FUName, UserID, Password;
};

// What a handler tells run. kTaken goes on to the next line; kChanged means the state moved and
// the same line must be handled again; kSyntax makes run write the error row; kLogged means the
// row is already written. The last two end the import.
enum Step { kTaken = 1, kChanged = 2, kSyntax = 3, kLogged = 4 };

// State machine for a single file. States 1 to 3 take the interval, the first FU_ENTRYID and the
// rest of the entries; 4 takes the first SOURCEFU and 5 the rest of the commands. state_ and line_
// are not reset, so an object serves one run.
class Importer {
 public:
  Importer(const std::string& path, Settings& settings, LogSink* log)
      : path_(path), settings_(settings), log_(log), knownServers_(settings.servers()) {}

  int run();

 private:
  int step(const std::string& key, const std::string& value);
  int state1(const std::string& key, const std::string& value);
  int state3(const std::string& key, const std::string& value);
  int state4(const std::string& value);
  int state5(const std::string& key, const std::string& value);
  void startEntry(const std::string& value);
  bool commitEntry();
  bool commandComplete() const { return hasFolder_ && hasTargetFu_ && hasTarget_; }
  void commitCommand();
  void row(const std::string& text) {
    if (!log_) return;
    LogRow r;
    r.image = kLogImageFailure;
    r.contents = text;
    log_->AddLog(r);
  }
  void rowAtLine(int id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ":%d", line_);
    row(kQelwmcpyStrings.text(id) + ":" + path_ + buf);
  }
  void flush();

  std::string path_;
  Settings& settings_;
  LogSink* log_;
  // Copy of the servers defined before the import; commitEntry checks it and newServers_ for
  // duplicates.
  std::vector<ServerInfo> knownServers_;
  std::vector<ServerInfo> newServers_;
  std::vector<TransferInfo> newTransfers_;
  std::map<uint16_t, Entry> table_;
  int state_ = 1;
  int line_ = 0;
  // The entry being read.
  uint16_t entryId_ = 0;
  // The has flags, not the values, record which keys were seen, so a repeated key is caught even
  // if its first value was empty.
  Entry entry_;
  bool hasHost_ = false, hasName_ = false, hasUser_ = false, hasPassword_ = false;
  // The command being read.
  uint16_t sourceId_ = 0;
  uint32_t folder_ = 0, targetFu_ = 0, target_ = 0;
  std::string comment_, owner_, condition_;
  bool hasFolder_ = false, hasTargetFu_ = false, hasTarget_ = false;
  bool hasComment_ = false, hasOwner_ = false, hasCondition_ = false;
};

void Importer::startEntry(const std::string& value) {
  entryId_ = static_cast<uint16_t>(number(value));
  entry_ = Entry{};
  hasHost_ = hasName_ = hasUser_ = hasPassword_ = false;
  traceLine("FU EntryID = " + value);
}

bool Importer::commitEntry() {
  if (!hasHost_) {
    traceLine("Required parameter(HostName) was missing.");
    return false;
  }
  // A later entry with the same number replaces the earlier one for the commands that follow.
  table_[entryId_] = entry_;
  traceLine("add FU entry OK.");
  // User and password are left out of the comparison. Two entries for one server with different
  // users add one server, yet both stay in table_ for commands to use.
  auto same = [&](const ServerInfo& s) {
    return s.HostName == entry_.HostName && s.FUName == entry_.FUName;
  };
  for (const auto& s : knownServers_)
    if (same(s)) return true;
  for (const auto& s : newServers_)
    if (same(s)) return true;
  ServerInfo s;
  s.hFU = 1;
  s.SlmId = placeholderId();
  s.HostName = entry_.HostName;
  s.FUName = entry_.FUName;
  newServers_.push_back(std::move(s));
  traceLine("add external server OK.");
  return true;
}

void Importer::commitCommand() {
  // The subscript would insert an empty entry for an unknown number; state4 has already refused
  // such a command.
  const Entry& e = table_[sourceId_];
  TransferInfo t;
  t.SlmId = placeholderId();
  t.hFU = 1;
  t.HostName = e.HostName;
  t.FUName = e.FUName;
  t.UserId = e.UserID;
  t.Password = e.Password;
  t.FolderId = folder_;
  t.destinations.push_back({target_, ""});
  t.OwnerName = owner_;
  t.Comment = comment_;
  t.State = 1;
  t.FileSystem = 0;
  newTransfers_.push_back(std::move(t));
  traceLine("add transfer information OK.");
}

int Importer::state1(const std::string& key, const std::string& value) {
  traceLine("-- PollingInterval Section --");
  if (key != "POLLINGINTERVAL") return kSyntax;
  traceLine("PollingInterval = " + value);
  uint32_t n = number(value);
  // A value without leading digits also reads as 0, so "abc" gives 10 seconds; "100000" is cut to
  // 86400.
  if (n == 0) n = 10;
  if (n > 86400) n = 86400;  // the range of the option page and the definitions file
  settings_.setInterval(static_cast<int>(n));
  state_ = 2;
  return kTaken;
}

int Importer::state3(const std::string& key, const std::string& value) {
  if (key == "FU_ENTRYID") {
    // The new number closes the entry before it, so a missing host name is reported at this line,
    // not where that entry began.
    if (!commitEntry()) return kSyntax;
    startEntry(value);
    return kTaken;
  }
  if (key == "FU_HOSTNAME") {
    traceLine("FU HostName = " + value);
    if (hasHost_ || value.empty()) return kSyntax;
    hasHost_ = true;
    entry_.HostName = value;
    return kTaken;
  }
  if (key == "FU_NAME") {
    traceLine("FU Name = " + value);
    if (hasName_) return kSyntax;
    hasName_ = true;
    entry_.FUName = value;
    return kTaken;
  }
  if (key == "FU_USERID") {
    traceLine("FU UserID = " + value);
    if (hasUser_) return kSyntax;
    hasUser_ = true;
    entry_.UserID = value;
    return kTaken;
  }
  if (key == "FU_PASSWORD") {
    traceLine("FU Password given.");  // never the value
    if (hasPassword_) return kSyntax;
    hasPassword_ = true;
    entry_.Password = value;
    return kTaken;
  }
  if (key == "SOURCEFU") {
    if (!commitEntry()) return kSyntax;
    state_ = 4;
    // The line holds the first command's source, so it goes round again and reaches state4 instead
    // of being consumed here.
    return kChanged;
  }
  return kSyntax;
}

int Importer::state4(const std::string& value) {
  traceLine("-- Xfer Command section --");
  traceLine("SourceFU = " + value);
  sourceId_ = static_cast<uint16_t>(number(value));
  // Clears the values and flags of the previous command; otherwise its optional texts would carry
  // over and its keys would count as repeated.
  folder_ = targetFu_ = target_ = 0;
  comment_.clear();
  owner_.clear();
  condition_.clear();
  hasFolder_ = hasTargetFu_ = hasTarget_ = hasComment_ = hasOwner_ = hasCondition_ = false;
  state_ = 5;
  if (!table_.count(sourceId_)) {
    rowAtLine(61274);
    row(kQelwmcpyStrings.text(61275) + ":" + std::to_string(number(value)));
    return kLogged;
  }
  return kTaken;
}

int Importer::state5(const std::string& key, const std::string& value) {
  // Because presence is kept apart from the value, folder 0 counts as given, and a second line
  // with the same key is a syntax error.
  auto num = [&](bool* has, uint32_t* field, const char* label) {
    traceLine(std::string(label) + value);
    if (*has) return kSyntax;
    *has = true;
    *field = number(value);
    return kTaken;
  };
  auto txt = [&](bool* has, std::string* field, const char* label) {
    traceLine(std::string(label) + value);
    if (*has) return kSyntax;
    *has = true;
    *field = value;
    return kTaken;
  };
  if (key == "SOURCEFU") {
    if (!commandComplete()) {
      traceLine("Required parameters were missing.");
      return kSyntax;
    }
    commitCommand();
    // state_ is already 5, so state4 is called directly to open the next command.
    return state4(value);
  }
  if (key == "SOURCEFOLDERID") return num(&hasFolder_, &folder_, "SourceFolderID = ");
  if (key == "TARGETFU") return num(&hasTargetFu_, &targetFu_, "TargetFU = ");
  if (key == "TARGETFOLDERID") {
    const int r = num(&hasTarget_, &target_, "TargetFolderID = ");
    if (r == kTaken && isReservedFolder(target_)) {
      // The specific message is logged here, and kLogged keeps run from adding a syntax error row
      // for the same line.
      rowAtLine(61390);
      return kLogged;
    }
    return r;
  }
  if (key == "COMMENT") return txt(&hasComment_, &comment_, "Comment = ");
  if (key == "OWNERNAME") return txt(&hasOwner_, &owner_, "OwnerName = ");
  if (key == "CONDITION") return txt(&hasCondition_, &condition_, "Condition = ");
  return kSyntax;
}

int Importer::step(const std::string& key, const std::string& value) {
  switch (state_) {
    case 1:
      return state1(key, value);
    case 2:
      traceLine("-- FU Entry section --");
      if (key != "FU_ENTRYID") return kSyntax;
      startEntry(value);
      state_ = 3;
      return kTaken;
    case 3:
      return state3(key, value);
    case 4:
      return state4(value);
    default:
      return state5(key, value);
  }
}

void Importer::flush() {
  if (!newServers_.empty()) settings_.appendServers(std::move(newServers_));
  if (!newTransfers_.empty()) settings_.appendTransfers(std::move(newTransfers_));
  // A moved-from vector has an unspecified content, so both lists are emptied explicitly.
  newServers_.clear();
  newTransfers_.clear();
}

int Importer::run() {
  traceLine("Configration start.");
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    row(kQelwmcpyStrings.text(61273) + ":" + path_);
    traceLine(path_ + " open error.");
    return kV11Failed;
  }
  int result = 0;
  for (;;) {
    std::string key, value;
    int r;
    do {
      // Comment lines are counted too, so the number in a log row matches the line in a text
      // editor. At the end of the file it is one past the last line: 13 for a file of 12 lines.
      ++line_;
      r = readV11Line(in, &key, &value);
    } while (r == 3);
    int answer;
    if (r == 1) {
      // The file may end only inside the command section and with the last command complete; a
      // file with entries but no commands fails.
      if (state_ != 5) {
        traceLine("Transfer commands are required.");
        answer = kSyntax;
      } else if (!commandComplete()) {
        traceLine("Required parameters were missing.");
        answer = kSyntax;
      } else {
        commitCommand();
        break;
      }
    } else if (r == 2) {
      answer = kSyntax;
    } else {
      // Repeats the same line after a section change; state4 never answers kChanged, so this ends.
      do answer = step(key, value);
      while (answer == kChanged);
    }
    if (answer == kTaken) continue;
    if (answer == kSyntax) {
      rowAtLine(61274);
      traceLine(path_ + " read error.");
    }
    result = kV11Failed;
    break;
  }
  // Also reached after an error: what was committed before it is kept, while the entry or command
  // being read is dropped.
  flush();
  return result;
}

}  // namespace

int readV11Line(std::istream& in, std::string* key, std::string* value) {
  std::string line;
  if (!std::getline(in, line)) return 1;
  // Removed before the length test, so files with CRLF line ends have the same limit of 255 bytes.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  key->clear();
  value->clear();
  if (line.size() > kMaxLine) return 2;
  // Only a "//" in the first column makes a comment line. With blanks before it and no "=", the
  // line gets an empty key and ends the import, as a blank line does.
  if (line.compare(0, 2, "//") == 0) return 3;
  if (!line.empty() && line[0] == '=') return 2;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return 0;  // an empty key: no section takes it
  *key = trim(std::string_view(line).substr(0, eq));
  for (char& c : *key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string v = std::string(line.substr(eq + 1));
  size_t b = 0;
  while (b < v.size() && (v[b] == ' ' || v[b] == '\t')) ++b;
  v.erase(0, b);
  if (v.size() > 1) {
    // Searching from the second character keeps a value that starts with "//": "//srv/a // note"
    // becomes "//srv/a", and "12 // note" becomes "12".
    const size_t cut = v.find("//", 1);
    if (cut != std::string::npos) v.resize(cut);
  }
  *value = trim(v);
  return 0;
}

int importV11Definitions(const std::string& path, Settings& settings, LogSink* log) {
  // An empty path fails without a log row, unlike a file that cannot be opened.
  if (path.empty()) return kV11Failed;
  Importer imp(path, settings, log);
  return imp.run();
}

}  // namespace qelwmcpy
