// qelwmcpyreg.cpp - the utility's settings in the registry.
#include "qelwmcpyreg.h"

#include <cstdio>
#include <cstring>

#include "qelsyssec.h"
#include "qelwmcpyscr.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

namespace {

// Moves the transfer definitions, the external servers and the options between structures in
// memory and the registry. The Load functions read the values and fall back to defaults for
// missing ones; the two list saves erase their key and rebuild it, while SaveOption overwrites
// single values. Each save works inside a Transaction and commits only after its steps have
// returned kOk, so leaving early abandons the change. Passwords go through qelsys both ways, and
// both ways must derive the key path from reg.path() or a stored password cannot be read back.
const std::string kTransferKey = std::string(kDtuKey) + "\\Transfer";
const std::string kServerKey = std::string(kDtuKey) + "\\ExtServer";
const std::string kOptionKey = std::string(kDtuKey) + "\\Option";

// 7 gives "0007", so the names sort as text in numeric order. n has to stay at 9999 or below:
// listSubkeys skips a name of five characters.
std::string number4(size_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04zu", n);
  return buf;
}

// Subkey names, read with room for four characters: a longer name is traced and skipped.
int listSubkeys(qelreg::Registry& reg, const std::string& key, std::vector<std::string>* names) {
  // The names go to a local list first, so *names is untouched when the listing fails. kNotFound
  // is handed on as it is, because the callers take a missing top key for an empty set.
  std::vector<std::string> all;
  const int rc = reg.subkeys(key, &all);
  if (rc != qelreg::kOk) return rc;
  names->clear();
  for (auto& n : all) {
    if (n.size() > 4) {
      traceLine("registry key name too long, skipped: " + key + "\\" + n);
      continue;
    }
    names->push_back(n);
  }
  return qelreg::kOk;
}

// An absent or unreadable text reads as empty.
std::string readText(qelreg::Registry& reg, const std::string& key, const char* name) {
  std::string v;
  if (reg.getString(key, name, &v) != qelreg::kOk) return {};
  return v;
}

// The id is all zero unless a value of exactly the right size is found; a shorter or longer one is
// ignored rather than copied in part.
void readSlmId(qelreg::Registry& reg, const std::string& key, SLMID* id) {
  std::vector<uint8_t> b;
  *id = SLMID{};
  if (reg.getBinary(key, "SlmId", &b) == qelreg::kOk && b.size() == sizeof id->bytes)
    std::memcpy(id->bytes, b.data(), b.size());
}

// The row takes the definition's fields as they stand at the time of the call, so t must be filled
// in before anything is logged about it.
void logRow(LogSink* log, const TransferInfo& t, const std::string& text) {
  if (!log) return;
  LogRow row;
  row.contents = text;
  row.FUName = t.FUName;
  row.SlmId = t.SlmId;
  row.HostName = t.HostName;
  row.FolderComment = t.FolderComment;
  row.FolderId = t.FolderId;
  log->AddLog(row);
}

// Prefers the protected value and looks at `Reserved` only when `ReservedProtected` cannot be read
// at all. A protected value that is found but cannot be decrypted gives an empty password with a
// trace line and a log row; it does not fall back to the scrambled one.
std::string readPassword(qelreg::Registry& reg, const std::string& key, const TransferInfo& t,
                         LogSink* log) {
  std::vector<uint8_t> b;
  if (reg.getBinary(key, "ReservedProtected", &b) == qelreg::kOk) {
    std::string plain;
    const auto r = qelsys::revealSecret(qelsys::secretKeyPath(reg.path()),
                                        std::string(b.begin(), b.end()), &plain);
    if (r == qelsys::SecretResult::Ok) return plain;
    traceLine("stored password could not be decrypted: " + key);
    logRow(log, t, kQelwmcpyStrings.text(61392));
    return {};
  }
  if (reg.getBinary(key, "Reserved", &b) == qelreg::kOk) {
    // Every stored byte, zeros included; a text ends at its first zero.
    std::string plain = scramblePassword(std::string(b.begin(), b.end()));
    if (auto z = plain.find('\0'); z != std::string::npos) plain.resize(z);
    return plain;
  }
  return {};
}

}  // namespace

// The manager's comment wins over the stored one. With "Bills" in the list and "Invoices" stored
// the result is "Bills"; when the list lacks the folder, "Invoices" stays. If the chosen comment
// is empty, text 61360 stands in for it. An empty list means there is nothing to look up, so the
// stored comment is returned unchanged, even when empty.
std::string QueryDestinationComment(const std::vector<DocumentManagerInfo>& dmFolders,
                                    uint32_t folder, const std::string& comment) {
  std::string c = comment;
  if (dmFolders.empty()) return c;
  for (const auto& f : dmFolders) {
    if (f.FolderId == folder) {
      c = f.FolderComment;
      break;
    }
  }
  if (c.empty()) c = kQelwmcpyStrings.text(61360);
  return c;
}

// Appends to *list without clearing it. After Failed the list holds the definitions read up to
// that point, and later ones have not been looked at.
LoadStatus LoadTransfer(qelreg::Registry& reg, const std::vector<DocumentManagerInfo>& dmFolders,
                        LogSink* log, std::vector<TransferInfo>* list) {
  std::vector<std::string> names;
  const int rc = listSubkeys(reg, kTransferKey, &names);
  if (rc == qelreg::kNotFound) return LoadStatus::Ok;
  if (rc != qelreg::kOk) {
    traceNumber("LoadTransfer: the definitions cannot be listed, rc=", rc);
    return LoadStatus::Failed;
  }
  for (const auto& name : names) {
    const std::string key = qelreg::joinKey(kTransferKey, name);
    TransferInfo t;
    readSlmId(reg, key, &t.SlmId);
    t.hFU = 1;
    t.HostName = readText(reg, key, "HostName");
    t.FUName = readText(reg, key, "FUName");
    t.UserId = readText(reg, key, "UserId");
    // Shared by the number reads below; each one tests the return code before using v, so a value
    // left over from an earlier read is not taken for a missing one.
    uint32_t v = 0;
    t.FolderId = reg.getDword(key, "FolderId", &v) == qelreg::kOk ? v : 0;
    t.FolderComment = readText(reg, key, "FolderComment");
    t.OwnerName = readText(reg, key, "OwnerName");
    t.Comment = readText(reg, key, "Comment");
    // A definition without an `Enable` value counts as enabled.
    t.State = reg.getDword(key, "Enable", &v) == qelreg::kOk ? static_cast<int>(v) : 1;
    t.FileSystem = reg.getDword(key, "FileSystem", &v) == qelreg::kOk ? static_cast<int>(v) : 0;
    // Read after the other fields because readPassword may log a row that names the unit, host and
    // folder from t.
    t.Password = readPassword(reg, key, t, log);

    std::vector<std::string> dests;
    // Here kNotFound is a failure too, unlike for the top key: the definition's own key has just
    // been listed. The definition is not added, since its destinations are unknown.
    if (listSubkeys(reg, key, &dests) != qelreg::kOk) {
      traceLine("LoadTransfer: the destinations cannot be listed: " + key);
      return LoadStatus::Failed;
    }
    bool failed = false;
    bool dropped = false;
    for (const auto& d : dests) {
      const std::string dkey = qelreg::joinKey(key, d);
      DocumentManagerInfo dm;
      // The loop goes on after an unreadable destination, so the others are still loaded and each
      // bad one is traced. The definition is kept, and Failed is returned once it is in the list.
      if (reg.getDword(dkey, "FolderId", &v) != qelreg::kOk) {
        // A destination that was not read is not carried.
        traceLine("LoadTransfer: a destination cannot be read: " + dkey);
        failed = true;
        continue;
      }
      dm.FolderId = v;
      // Dropping a reserved destination does not make the load fail. The list may therefore be
      // saved afterwards, and that save removes the destination from the registry for good.
      if (isReservedFolder(dm.FolderId)) {
        traceLine("LoadTransfer: reserved destination dropped: " + dkey);
        logRow(log, t,
               kQelwmcpyStrings.text(61390) + ": " + std::to_string(dm.FolderId) + " (" + name +
                   ")");
        dropped = true;
        continue;
      }
      dm.FolderComment = QueryDestinationComment(dmFolders, dm.FolderId,
                                                 readText(reg, dkey, "FolderComment"));
      t.destinations.push_back(std::move(dm));
    }
    // Disables a definition only if it lost its destinations during this load. With 30001 and
    // 30002 stored, both are dropped and State becomes 0; with 30001 and 5 stored, 5 remains and
    // State is kept. One that was stored without destinations also keeps its State.
    if (t.destinations.empty() && (dropped || failed)) t.State = 0;
    list->push_back(std::move(t));
    if (failed) return LoadStatus::Failed;
  }
  return LoadStatus::Ok;
}

int SaveTransfer(qelreg::Registry& reg, const std::vector<TransferInfo>& list) {
  qelreg::Registry::Transaction tx(reg);
  if (tx.status() != qelreg::kOk) return tx.status();
  // The whole tree goes first, so that definitions beyond the new count and values no longer
  // written, such as `Reserved`, do not survive. kNotFound is normal when nothing has been stored
  // yet.
  int rc = reg.deleteTree(kTransferKey);
  if (rc != qelreg::kOk && rc != qelreg::kNotFound) return rc;
  // Creating the key here leaves it in place even when the list is empty.
  rc = reg.createKey(kTransferKey);
  const std::string keyPath = qelsys::secretKeyPath(reg.path());
  // Subkeys are numbered by position, so index 0 becomes "0001" and gaps in the old numbering
  // close. The first failing call stops both this loop and the one over the destinations.
  for (size_t i = 0; i < list.size() && rc == qelreg::kOk; ++i) {
    const TransferInfo& t = list[i];
    const std::string key = qelreg::joinKey(kTransferKey, number4(i + 1));
    rc = reg.setBinary(key, "SlmId", t.SlmId.bytes, sizeof t.SlmId.bytes);
    if (rc == qelreg::kOk) rc = reg.setString(key, "HostName", t.HostName);
    if (rc == qelreg::kOk) rc = reg.setString(key, "FUName", t.FUName);
    if (rc == qelreg::kOk) rc = reg.setString(key, "UserId", t.UserId);
    // An empty password writes no value at all, which readPassword returns as empty again.
    if (rc == qelreg::kOk && !t.Password.empty()) {
      std::string stored;
      std::string pwd = cutPassword(t.Password);
      // Ends the text at its first zero byte, as readPassword does for the scrambled form.
      if (auto z = pwd.find('\0'); z != std::string::npos) pwd.resize(z);
      // protectSecret does not return a registry code, so its failure is mapped to one. That
      // blocks the commit, and the old set stays instead of a definition saved without its
      // password.
      if (qelsys::protectSecret(keyPath, pwd, &stored) != 0)
        rc = qelreg::kIoError;
      else
        rc = reg.setBinary(key, "ReservedProtected", stored.data(),
                           static_cast<uint32_t>(stored.size()));
    }
    if (rc == qelreg::kOk) rc = reg.setDword(key, "FolderId", t.FolderId);
    if (rc == qelreg::kOk) rc = reg.setString(key, "FolderComment", t.FolderComment);
    if (rc == qelreg::kOk) rc = reg.setString(key, "OwnerName", t.OwnerName);
    if (rc == qelreg::kOk) rc = reg.setString(key, "Comment", t.Comment);
    if (rc == qelreg::kOk) rc = reg.setDword(key, "Enable", t.State == 2 ? 1u : uint32_t(t.State));
    if (rc == qelreg::kOk) rc = reg.setDword(key, "FileSystem", uint32_t(t.FileSystem));
    for (size_t d = 0; d < t.destinations.size() && rc == qelreg::kOk; ++d) {
      const std::string dkey = qelreg::joinKey(key, number4(d + 1));
      rc = reg.setDword(dkey, "FolderId", t.destinations[d].FolderId);
      if (rc == qelreg::kOk)
        rc = reg.setString(dkey, "FolderComment", t.destinations[d].FolderComment);
    }
  }
  if (rc == qelreg::kOk) rc = tx.commit();
  if (rc != qelreg::kOk) traceNumber("SaveTransfer failed, the stored set is kept, rc=", rc);
  return rc;
}

bool CheckExtServer(const std::vector<ServerInfo>& list, const ServerInfo& server) {
  for (const auto& s : list) {
    if (std::memcmp(s.SlmId.bytes, server.SlmId.bytes, sizeof s.SlmId.bytes) == 0 &&
        s.FUName == server.FUName && s.HostName == server.HostName)
      return true;
  }
  return false;
}

// Appends to *list like LoadTransfer. Only a failed listing gives Failed; an unreadable text
// becomes empty and the server is still taken.
LoadStatus LoadExtServer(qelreg::Registry& reg, std::vector<ServerInfo>* list) {
  std::vector<std::string> names;
  const int rc = listSubkeys(reg, kServerKey, &names);
  if (rc == qelreg::kNotFound) return LoadStatus::Ok;
  if (rc != qelreg::kOk) {
    traceNumber("LoadExtServer: the servers cannot be listed, rc=", rc);
    return LoadStatus::Failed;
  }
  for (const auto& name : names) {
    const std::string key = qelreg::joinKey(kServerKey, name);
    ServerInfo s;
    readSlmId(reg, key, &s.SlmId);
    s.HostName = readText(reg, key, "HostName");
    s.FUName = readText(reg, key, "FUName");
    // Drops repeats, also of servers that were in the list before the call; the first one found
    // stays.
    if (!CheckExtServer(*list, s)) list->push_back(std::move(s));
  }
  return LoadStatus::Ok;
}

// Follows the same steps as SaveTransfer: erase, create, number from 0001, commit last. Equal
// servers in list are written as often as they occur.
int SaveExtServer(qelreg::Registry& reg, const std::vector<ServerInfo>& list) {
  qelreg::Registry::Transaction tx(reg);
  if (tx.status() != qelreg::kOk) return tx.status();
  int rc = reg.deleteTree(kServerKey);
  if (rc != qelreg::kOk && rc != qelreg::kNotFound) return rc;
  rc = reg.createKey(kServerKey);
  for (size_t i = 0; i < list.size() && rc == qelreg::kOk; ++i) {
    const std::string key = qelreg::joinKey(kServerKey, number4(i + 1));
    rc = reg.setBinary(key, "SlmId", list[i].SlmId.bytes, sizeof list[i].SlmId.bytes);
    if (rc == qelreg::kOk) rc = reg.setString(key, "HostName", list[i].HostName);
    if (rc == qelreg::kOk) rc = reg.setString(key, "FUName", list[i].FUName);
  }
  if (rc == qelreg::kOk) rc = tx.commit();
  if (rc != qelreg::kOk) traceNumber("SaveExtServer failed, the stored set is kept, rc=", rc);
  return rc;
}

namespace {
// Ties a value name to its member, so that LoadOption and SaveOption walk the same table. An int
// option added to the table is both read and written.
struct IntOption {
  const char* name;
  int Options::*field;
};
constexpr IntOption kIntOptions[] = {
    {"Interval", &Options::Interval}, {"TimeOut", &Options::TimeOut},
    {"Folder", &Options::Folder},     {"Trace", &Options::Trace},
    {"Log", &Options::Log},           {"ShowDM", &Options::ShowDM},
    {"left", &Options::left},         {"top", &Options::top},
    {"right", &Options::right},       {"bottom", &Options::bottom},
    {"height", &Options::height},
};
}  // namespace

LoadStatus LoadOption(qelreg::Registry& reg, Options* o) {
  LoadStatus status = LoadStatus::Ok;
  // A missing value leaves the field alone and is no error. Any other failure also leaves the
  // field alone but marks the load as Failed, and the remaining options are still read.
  auto take = [&](const char* name, int* field) {
    uint32_t v = 0;
    const int rc = reg.getDword(kOptionKey, name, &v);
    if (rc == qelreg::kOk)
      *field = static_cast<int>(v);
    else if (rc != qelreg::kNotFound)
      status = LoadStatus::Failed;
  };
  for (const auto& opt : kIntOptions) take(opt.name, &(o->*opt.field));
  // Not in the table, so SaveOption does not write it; as that function erases nothing, the stored
  // value stays as it is.
  take("Encode", &o->Encode);
  std::string s;
  const int rc = reg.getString(kOptionKey, "TraceName", &s);
  if (rc == qelreg::kOk)
    o->TraceName = s;
  else if (rc != qelreg::kNotFound)
    status = LoadStatus::Failed;
  // The lower bound holds for a default as well as for a stored value: 3 becomes 10, 50 stays.
  if (o->Log < 10) o->Log = 10;
  if (o->Folder != static_cast<int>(kStagingFolder))
    traceNumber("Option Folder is not the staging folder 30000, 30000 is used: Folder=",
                o->Folder);
  return status;
}

int SaveOption(qelreg::Registry& reg, const Options& o) {
  qelreg::Registry::Transaction tx(reg);
  if (tx.status() != qelreg::kOk) return tx.status();
  int rc = qelreg::kOk;
  for (const auto& opt : kIntOptions) {
    // Negative window positions survive the trip through an unsigned value: -8 is stored as
    // 4294967288, and the cast in LoadOption turns it back into -8.
    rc = reg.setDword(kOptionKey, opt.name, static_cast<uint32_t>(o.*opt.field));
    if (rc != qelreg::kOk) break;
  }
  if (rc == qelreg::kOk) rc = reg.setString(kOptionKey, "TraceName", o.TraceName);
  if (rc == qelreg::kOk) rc = tx.commit();
  if (rc != qelreg::kOk) traceNumber("SaveOption failed, rc=", rc);
  return rc;
}

}  // namespace qelwmcpy
