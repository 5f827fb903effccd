// qelwplst.cpp - the print cabinet's folder records and their registry keys.
#include "qelwplst.h"

#include <algorithm>
#include <cstring>

#include "qelreg.h"
#include "qelwl.h"

namespace {

// Keeps printer folders in a map by number and mirrors each one in a registry subkey named after
// that number. initList fills the map by reading each subkey into a fresh record, while adding,
// modifying and replacing all go through writeFolderKey, which stores a whole record in one
// transaction. Replacing and deleting touch the registry first and the map only on success; adding
// inserts into the map before it writes. The map owns the records, so pointers from find last only
// until their entry is replaced, erased or reloaded.
constexpr const char* kModule = "qelwplst";

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Applies to subkey names, where 0 is refused because it marks a new record without a number.
// Leading zeros pass, so "007" yields 7.
bool parseFolderNumber(const std::string& name, uint32_t* out) {
  if (name.empty() || name.size() > 10) return false;
  uint64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n == 0 || n > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// Reinterprets the stored unsigned value as signed, so 0xFFFFFFFF reads as -1. On failure out is
// untouched and the caller chooses between a default and giving up.
bool readNumber(const std::string& key, const char* name, int32_t* out) {
  uint32_t v = 0;
  if (reg().getDword(key, name, &v) != qelreg::kOk) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Reads one folder key. The name of the first required value that is missing, or null.
const char* readFolder(const std::string& key, QelwpFolderInfo* r) {
  static const char* sig = "QelwpFolderList::initList()";
  std::vector<uint8_t> bytes;
  // The bytes are copied straight over the struct, so any other length counts as a missing value.
  if (reg().getBinary(key, "FolderDesc", &bytes) != qelreg::kOk ||
      bytes.size() != sizeof(QelDfFolderDescription)) {
    return "FolderDesc";
  }
  std::memcpy(&r->FolderDesc, bytes.data(), bytes.size());
  if (!readNumber(key, "PrintMode", &r->PrintMode)) return "PrintMode";
  if (!readNumber(key, "AutoPaperSize", &r->AutoPaperSize)) r->AutoPaperSize = 0;
  uint32_t size = 0;
  if (reg().getDword(key, "DevModeSize", &size) != qelreg::kOk) return "DevModeSize";
  std::vector<uint8_t> dm;
  if (reg().getBinary(key, "DevMode", &dm) != qelreg::kOk) return "DevMode";
  qelprt::DevMode record{};
  // The stored size and the actual byte count must agree before the bytes are parsed. When both
  // are zero the folder simply has no settings, and nothing is traced.
  if (dm.size() == size && qelprt::readDevMode(dm.data(), dm.size(), &record)) {
    r->setSettings(record);
  } else if (!dm.empty() || size != 0) {
    // Never handed on: the folder prints with the printer's own defaults.
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                "folder %u: DevMode of %u bytes is not a printer settings record; refused",
                r->folderNumber, size);
    r->DevMode.clear();
    r->DevModeSize = 0;
  }
  std::string name;
  if (reg().getString(key, "PrinterName", &name) == qelreg::kOk) {
    // Cuts the string at its first NUL byte; without one the length stays the same.
    name.resize(strnlen(name.c_str(), name.size()));
    // A name over 511 bytes is dropped, not shortened. PrinterName then stays empty and printer()
    // falls back to the device name in the settings.
    if (name.size() <= kQelwpPrinterNameMax) r->PrinterName = name;
  } else {
    // A key of an older version: the device name of the settings.
    qelprt::DevMode s{};
    if (r->settings(&s)) r->PrinterName = qelprt::deviceName(s);
  }
  if (!readNumber(key, "PaperSizeMargin", &r->PaperSizeMargin)) r->PaperSizeMargin = 15;
  uint32_t list = 0;
  // The default applies only when the value cannot be read; a stored 0 stays 0.
  r->PaperSizeList = reg().getDword(key, "PaperSizeList", &list) == qelreg::kOk
                         ? list
                         : static_cast<uint32_t>(kQelwpPaperAll);
  return nullptr;
}

}  // namespace

// The description is later written to the registry as raw bytes, so the whole struct is zeroed,
// not just the fields in use.
QelwpFolderInfo::QelwpFolderInfo() { std::memset(&FolderDesc, 0, sizeof FolderDesc); }

QelwpFolderInfo::QelwpFolderInfo(unsigned long folder)
    : folderNumber(static_cast<uint32_t>(folder)) {
  // Must come before FolderID is set, or the number would be wiped again.
  std::memset(&FolderDesc, 0, sizeof FolderDesc);
  FolderDesc.FolderID = folderNumber;
}

// DevMode and DevModeSize are separate public members, so a caller may have changed just one; a
// mismatch counts as no settings.
bool QelwpFolderInfo::settings(qelprt::DevMode* out) const {
  return DevMode.size() == DevModeSize && qelprt::readDevMode(DevMode.data(), DevMode.size(), out);
}

// Stores the struct's raw bytes as an owned copy and sets both members together, which keeps the
// size check in settings() satisfied.
void QelwpFolderInfo::setSettings(const qelprt::DevMode& dm) {
  const auto* p = reinterpret_cast<const uint8_t*>(&dm);
  DevMode.assign(p, p + sizeof dm);
  DevModeSize = sizeof dm;
}

std::string QelwpFolderInfo::printer() const {
  if (!PrinterName.empty()) return PrinterName;
  qelprt::DevMode s{};
  return settings(&s) ? qelprt::deviceName(s) : std::string();
}

namespace qelwp {

std::string folderKey(uint32_t folder) {
  return qelreg::joinKey(kQelwpFolderListKey, std::to_string(folder));
}

// Any failed step returns false before the commit is reached. The && chain also stops at the first
// failed write, so later values are not attempted.
bool writeFolderKey(const QelwpFolderInfo& r) {
  const std::string key = folderKey(r.folderNumber);
  // Opened before createKey so that the new key and its values belong to the same transaction.
  qelreg::Registry::Transaction tx(reg());
  if (tx.status() != qelreg::kOk || reg().createKey(key) != qelreg::kOk) return false;
  const bool ok =
      reg().setBinary(key, "FolderDesc", &r.FolderDesc, sizeof r.FolderDesc) == qelreg::kOk &&
      reg().setBinary(key, "DevMode", r.DevMode.data(), static_cast<uint32_t>(r.DevMode.size())) ==
          qelreg::kOk &&
      reg().setDword(key, "DevModeSize", static_cast<uint32_t>(r.DevMode.size())) == qelreg::kOk &&
      reg().setDword(key, "PrintMode", static_cast<uint32_t>(r.PrintMode)) == qelreg::kOk &&
      reg().setDword(key, "AutoPaperSize", static_cast<uint32_t>(r.AutoPaperSize)) ==
          qelreg::kOk &&
      reg().setString(key, "PrinterName", r.PrinterName.substr(0, kQelwpPrinterNameMax)) ==
          qelreg::kOk &&
      reg().setDword(key, "PaperSizeMargin", static_cast<uint32_t>(r.PaperSizeMargin)) ==
          qelreg::kOk &&
      reg().setDword(key, "PaperSizeList", r.PaperSizeList) == qelreg::kOk;
  // Commits only when all eight writes succeeded; a failed commit is reported like a failed write.
  return ok && tx.commit() == qelreg::kOk;
}

}  // namespace qelwp

bool QelwpFolderList::initList() {
  static const char* sig = "QelwpFolderList::initList()";
  // Emptied before the registry is opened, so a failed open leaves an empty list, not the previous
  // one.
  folders_.clear();
  std::vector<std::string> names;
  if (reg().openKey(kQelwpFolderListKey) != qelreg::kOk ||
      reg().subkeys(kQelwpFolderListKey, &names) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : open error");
    return false;
  }
  bool loaded = false;
  for (const std::string& name : names) {
    uint32_t number = 0;
    if (!parseFolderNumber(name, &number)) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                  "folder key %s skipped: not a number", name.c_str());
      continue;
    }
    // Rebuilds the key from the number instead of using the name found: a subkey "007" leads to a
    // lookup of "7" and is skipped if that cannot be opened.
    const std::string key = qelwp::folderKey(number);
    if (reg().openKey(key) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : open error");
      continue;
    }
    auto record = std::make_unique<QelwpFolderInfo>(number);
    if (const char* missing = readFolder(key, record.get()); missing != nullptr) {
      // One broken key never hides the folders after it.
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                  "folder %u skipped: value %s missing or of the wrong type", number, missing);
      continue;
    }
    QelDfFolderDescription& d = record->FolderDesc;
    // The subkey's number overrides whatever FolderID the stored bytes carry, so map key,
    // folderNumber and FolderID agree.
    d.FolderID = number;
    const int32_t ownerLen = d.FolderOwnerLen, commentLen = d.FolderCommentLen;
    // Both lengths come from stored bytes and are forced into the range of the text size: -5
    // becomes 0, and anything larger becomes QELDF_TEXT_SIZE.
    d.FolderOwnerLen = std::clamp<int32_t>(ownerLen, 0, QELDF_TEXT_SIZE);
    d.FolderCommentLen = std::clamp<int32_t>(commentLen, 0, QELDF_TEXT_SIZE);
    folders_[number] = std::move(record);
    loaded = true;
  }
  return loaded;
}

bool QelwpFolderList::addFolder(std::unique_ptr<QelwpFolderInfo> record) {
  if (!record || record->folderNumber == 0 || folders_.count(record->folderNumber) != 0) {
    return false;
  }
  record->FolderDesc.FolderID = record->folderNumber;
  // Taken before the move; the record itself stays at the same address, so the reference is still
  // good for the write.
  QelwpFolderInfo& r = *record;
  folders_[r.folderNumber] = std::move(record);
  return qelwp::writeFolderKey(r);
}

bool QelwpFolderList::modifyFolder(uint32_t folder) {
  QelwpFolderInfo* r = find(folder);
  // writeFolderKey would create a missing key, so its existence is tested first.
  if (r == nullptr || reg().openKey(qelwp::folderKey(folder)) != qelreg::kOk) return false;
  return qelwp::writeFolderKey(*r);
}

bool QelwpFolderList::replaceFolder(std::unique_ptr<QelwpFolderInfo> record) {
  if (!record) return false;
  auto it = folders_.find(record->folderNumber);
  if (it == folders_.end()) return false;
  record->FolderDesc.FolderID = record->folderNumber;
  // On failure the new record is discarded on return and the old one stays in the map, unchanged.
  if (!qelwp::writeFolderKey(*record)) return false;
  // Destroys the old record, so pointers to it obtained from find are dangling from here on.
  it->second = std::move(record);
  return true;
}

bool QelwpFolderList::deleteFolder(uint32_t folder) {
  if (folders_.count(folder) == 0) return false;
  // With the record kept on failure, the folder stays listed and the deletion can be tried again.
  if (reg().deleteTree(qelwp::folderKey(folder)) != qelreg::kOk) return false;
  folders_.erase(folder);
  return true;
}

bool QelwpFolderList::deleteAllFolder() {
  // Walks a separate vector of numbers because deleteFolder erases from the map. A folder whose
  // key cannot be deleted stays in the list.
  for (uint32_t n : numbers()) deleteFolder(n);
  return true;
}

QelwpFolderInfo* QelwpFolderList::find(uint32_t folder) {
  auto it = folders_.find(folder);
  return it != folders_.end() ? it->second.get() : nullptr;
}

const QelwpFolderInfo* QelwpFolderList::find(uint32_t folder) const {
  auto it = folders_.find(folder);
  return it != folders_.end() ? it->second.get() : nullptr;
}

// The map is sorted by key, so numbers come out ascending, 2 before 10, and the rows of the folder
// list follow that order.
std::vector<uint32_t> QelwpFolderList::numbers() const {
  std::vector<uint32_t> out;
  for (const auto& [n, r] : folders_) out.push_back(n);
  return out;
}

// Returns copies in ascending folder number, which stay valid when the list changes later.
std::vector<QelDfFolderDescription> QelwpFolderList::descriptions() const {
  std::vector<QelDfFolderDescription> out;
  for (const auto& [n, r] : folders_) out.push_back(r->FolderDesc);
  return out;
}
