// qelnclst.cpp - the folder list of one repository server.
#include "qelnclst.h"

#include <cstdlib>

#include "qelreg.h"
#include "qelwl.h"

namespace {
constexpr const char* kModule = "qelnclst";

// Accepts decimal digits only, at most ten, the length of UINT32_MAX. The length limit keeps
// strtoull from overflowing, and the later comparison catches ten-digit names that are too big:
// 4294967295 passes, 4294967296 does not.
bool parseId(const std::string& name, uint32_t* id) {
  if (name.empty() || name.size() > 10) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long n = std::strtoull(name.c_str(), nullptr, 10);
  if (n > UINT32_MAX) return false;
  *id = static_cast<uint32_t>(n);
  return true;
}
}  // namespace

// Fills the list from the subkeys of the server's key, one folder for each numeric name. False
// means a key could not be opened or listed.
bool QelncFolderList::initList(const std::string& server, const QelncOptions& options) {
  static const char* sig = "initList(const char*)";
  server_ = server;
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string key = qelnc::serverKey(server);
  if (reg.openKey(kQelncServersKey) != qelreg::kOk || reg.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "RegOpenKeyEx:%s", key.c_str());
    return false;
  }
  std::vector<std::string> names;
  if (reg.subkeys(key, &names) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "RegOpenKeyEx:%s", key.c_str());
    return false;
  }
  for (const std::string& name : names) {
    uint32_t id = 0;
    if (!parseId(name, &id)) continue;  // not a folder key of ours
    // The record starts from the option defaults, and readFolderKey then works on that prepared
    // record.
    QelncFolderInfo record = qelnc::newFolder(id, options);
    qelnc::readFolderKey(server, &record);
    folders_.emplace(id, std::move(record));
  }
  return true;
}

// A record with id 0 gets the next free id; any other id is kept and must not be in the list yet,
// or the result is -1. Otherwise the result is that of the registry write, 0 for success.
int QelncFolderList::addFolder(QelncFolderInfo record, uint32_t* nextFolderId) {
  if (record.id == 0) {
    uint32_t id = 0;
    if (nextFolderId == nullptr || !getNextFolderId(nextFolderId, &id)) return -1;
    record.id = id;
  }
  // Has to come before the emplace, which moves the record away.
  qelnc::syncDescription(&record);
  auto [it, inserted] = folders_.emplace(record.id, std::move(record));
  if (!inserted) return -1;
  return qelnc::writeFolderKey(server_, it->second);
}

bool QelncFolderList::deleteFolder(uint32_t id) {
  if (!containsFolder(id)) return false;
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string key = qelnc::folderKey(server_, id);
  // The registry goes first: when the key cannot be removed, the entry stays in the list too.
  if (reg.openKey(key) != qelreg::kOk || reg.deleteTree(key) != qelreg::kOk) return false;
  folders_.erase(id);
  return true;
}

int QelncFolderList::modifyFolder(const QelncFolderInfo& record) {
  auto it = folders_.find(record.id);
  if (it == folders_.end()) return -1;
  it->second = record;
  qelnc::syncDescription(&it->second);
  return qelnc::writeFolderKey(server_, it->second);
}

// Unlike modifyFolder, this writes a copy first and changes the list only when the write returned
// 0, so a failed write leaves the old record in place.
int QelncFolderList::replaceFolder(const QelncFolderInfo& record) {
  auto it = folders_.find(record.id);
  if (it == folders_.end()) return -1;
  QelncFolderInfo copy = record;
  qelnc::syncDescription(&copy);
  const int rc = qelnc::writeFolderKey(server_, copy, true);
  if (rc == 0) it->second = std::move(copy);
  return rc;
}

// Searches from the proposed id to the last one, then wraps to the ids below the start. Starting
// at first+5, it tries first+5 to last, then first to first+4. When all are taken it returns false
// and leaves both outputs unchanged.
bool QelncFolderList::getNextFolderId(uint32_t* nextFolderId, uint32_t* id) const {
  uint32_t start = *nextFolderId < kQelncFirstFolderId ? kQelncFirstFolderId : *nextFolderId;
  auto take = [&](uint32_t from, uint32_t to) {  // [from, to]
    for (uint32_t n = from; n <= to; ++n) {
      if (!containsFolder(n)) {
        *id = n;
        *nextFolderId = n + 1;
        return true;
      }
    }
    return false;
  };
  if (start <= kQelncLastFolderId && take(start, kQelncLastFolderId)) return true;
  // A start beyond the last id skipped the first pass, so the second must cover the whole range.
  const uint32_t end = start > kQelncLastFolderId ? kQelncLastFolderId : start - 1;
  if (start > kQelncFirstFolderId && take(kQelncFirstFolderId, end)) return true;
  return false;
}

const QelncFolderInfo* QelncFolderList::findFolderById(uint32_t id) const {
  auto it = folders_.find(id);
  return it == folders_.end() ? nullptr : &it->second;
}

// Changes made through this pointer stay in memory until modifyFolder or replaceFolder writes
// them.
QelncFolderInfo* QelncFolderList::findFolderById(uint32_t id) {
  auto it = folders_.find(id);
  return it == folders_.end() ? nullptr : &it->second;
}

const QelncFolderInfo* QelncFolderList::findFolderByItemId(const std::string& itemId) const {
  for (const auto& [id, r] : folders_) {
    if (r.fldQxItemId == itemId) return &r;
  }
  return nullptr;
}
