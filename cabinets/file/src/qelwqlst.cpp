// qelwqlst.cpp - the file cabinet's folder records and their registry keys.
#include "qelwqlst.h"

#include <algorithm>
#include <cstring>

#include "qelreg.h"
#include "qelwl.h"

namespace {

// Keeps the folder records in memory and mirrors each one in a registry key named after its
// number. One table of values drives both directions, so reading and writing a key cannot differ
// in names or types. initList fills the list from the registry; the other methods change a record
// and its key together, the order of the two steps differing by method. Numbers for new folders
// come from a counter that loading only raises and that the search for a free number moves on.
constexpr const char* kModule = "qelwqlst";  // the trace source name operators know

enum class Kind { Binary, Text, Number };

// One registry value of a folder key: its name, its type and the field it fills.
struct Value {
  const char* name;
  Kind kind;
  // Text values use this member pointer and Number values the next one; the unused one is null.
  // Binary uses neither and goes to FolderDesc, with maxLen as its exact size.
  std::string QelwqFolderInfo::*text;
  uint32_t QelwqFolderInfo::*number;
  size_t maxLen;  // texts: bytes without the terminator
};

// The nineteen values in the order they are written (and exported).
const Value kValues[] = {
    {"FolderDesc", Kind::Binary, nullptr, nullptr, sizeof(QelDfFolderDescription)},
    {"TargetDirectory", Kind::Text, &QelwqFolderInfo::TargetDirectory, nullptr, kQelwqPathMax},
    {"DataFileName", Kind::Number, nullptr, &QelwqFolderInfo::DataFileName, 0},
    {"UserString", Kind::Text, &QelwqFolderInfo::UserString, nullptr, kQelwqUserStringMax},
    {"DataFormat", Kind::Number, nullptr, &QelwqFolderInfo::DataFormat, 0},
    {"DocDescFile", Kind::Number, nullptr, &QelwqFolderInfo::DocDescFile, 0},
    {"NextDocId", Kind::Number, nullptr, &QelwqFolderInfo::NextDocId, 0},
    {"DLLName", Kind::Text, &QelwqFolderInfo::DLLName, nullptr, kQelwqPathMax},
    {"DLLParam", Kind::Text, &QelwqFolderInfo::DLLParam, nullptr, kQelwqPathMax},
    {"DLLExtension", Kind::Text, &QelwqFolderInfo::DLLExtension, nullptr, kQelwqExtensionMax},
    {"DLLFormat", Kind::Number, nullptr, &QelwqFolderInfo::DLLFormat, 0},
    {"EXEName", Kind::Text, &QelwqFolderInfo::EXEName, nullptr, kQelwqPathMax},
    {"EXEParam", Kind::Text, &QelwqFolderInfo::EXEParam, nullptr, kQelwqPathMax},
    {"EXEWorkDir", Kind::Text, &QelwqFolderInfo::EXEWorkDir, nullptr, kQelwqPathMax},
    {"EXEWait", Kind::Number, nullptr, &QelwqFolderInfo::EXEWait, 0},
    {"EXECheckRC", Kind::Number, nullptr, &QelwqFolderInfo::EXECheckRC, 0},
    {"EXETimeout", Kind::Number, nullptr, &QelwqFolderInfo::EXETimeout, 0},
    {"ReceiptNotification", Kind::Number, nullptr, &QelwqFolderInfo::ReceiptNotification, 0},
    {"NotificationList", Kind::Text, &QelwqFolderInfo::NotificationList, nullptr,
     kQelwqNotificationListMax},
};

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Reads one value into the record; false when it is missing, of another type, or too long.
bool readValue(const std::string& key, const Value& v, QelwqFolderInfo* r) {
  switch (v.kind) {
    case Kind::Binary: {
      std::vector<uint8_t> bytes;
      // The size must match exactly, since the bytes are copied over the whole structure below.
      if (reg().getBinary(key, v.name, &bytes) != qelreg::kOk || bytes.size() != v.maxLen) {
        return false;
      }
      std::memcpy(&r->FolderDesc, bytes.data(), bytes.size());
      return true;
    }
    case Kind::Text: {
      std::string text;
      if (reg().getString(key, v.name, &text) != qelreg::kOk) return false;
      text.resize(strnlen(text.c_str(), text.size()));  // up to the first NUL, as a C text
      // Checked after the cut, so bytes behind a NUL do not count towards the limit.
      if (text.size() > v.maxLen) return false;
      r->*v.text = std::move(text);
      return true;
    }
    case Kind::Number:
      return reg().getDword(key, v.name, &(r->*v.number)) == qelreg::kOk;
  }
  return false;
}

// Ten digits are enough for UINT32_MAX (4294967295), and the 64-bit sum holds any ten digits, so
// the range check can wait until the end. "12" gives 12; "", "-1", "0" and "4294967296" are
// refused. 0 is not a folder number because addFolder takes it as "not numbered yet".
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

}  // namespace

// FolderDesc is written to the registry as raw bytes, so it is cleared as a whole, not field by
// field.
QelwqFolderInfo::QelwqFolderInfo() : EXEWait(1) { std::memset(&FolderDesc, 0, sizeof FolderDesc); }

// For loading: EXEWait starts at 0 here, but initList keeps a record only after every value was
// read from its key.
QelwqFolderInfo::QelwqFolderInfo(unsigned long folder)
    : folderNumber(static_cast<uint32_t>(folder)), EXEWait(0) {
  std::memset(&FolderDesc, 0, sizeof FolderDesc);
  FolderDesc.FolderID = folderNumber;
}

namespace qelwq {

std::string folderKey(uint32_t folder) {
  return qelreg::joinKey(kQelwqFolderListKey, std::to_string(folder));
}

// Writes all values in one transaction, so a reader of the key finds the old set or the new one,
// not a mixture. It serves new and existing folders alike; a caller that must not create a key
// checks for it first, as modifyFolder does.
bool writeFolderKey(const QelwqFolderInfo& r) {
  const std::string key = folderKey(r.folderNumber);
  qelreg::Registry::Transaction tx(reg());
  if (tx.status() != qelreg::kOk) return false;
  if (reg().createKey(key) != qelreg::kOk) return false;
  for (const Value& v : kValues) {
    int rc = qelreg::kOk;
    switch (v.kind) {
      case Kind::Binary:
        rc = reg().setBinary(key, v.name, &r.FolderDesc, sizeof r.FolderDesc);
        break;
      case Kind::Text:
        rc = reg().setString(key, v.name, r.*v.text);
        break;
      case Kind::Number:
        rc = reg().setDword(key, v.name, r.*v.number);
        break;
    }
    if (rc != qelreg::kOk) return false;  // the transaction rolls back
  }
  return tx.commit() == qelreg::kOk;
}

bool saveNextDocId(uint32_t folder, uint32_t nextDocId) {
  const std::string key = folderKey(folder);
  // Only where the search for a free number starts: a number lost with a power failure makes
  // the next store search from an earlier one, and the names in the target directory still
  // decide. So the commit does not wait for the disk (the next synced commit takes it along).
  qelreg::Registry::Transaction tx(reg(), qelreg::Registry::Durability::Deferred);
  // The key is opened, not created, so a late save does not bring back the key of a deleted
  // folder.
  if (tx.status() != qelreg::kOk || reg().openKey(key) != qelreg::kOk) return false;
  if (reg().setDword(key, "NextDocId", nextDocId) != qelreg::kOk) return false;
  return tx.commit() == qelreg::kOk;
}

}  // namespace qelwq

// Only the pointer is kept, so the counter must outlive the list.
QelwqFolderList::QelwqFolderList(uint32_t* nextFolderId) : nextFolderId_(nextFolderId) {}

// Clears the list first, so pointers obtained from find are invalid afterwards, even when the
// registry cannot be opened. True means that at least one folder was loaded; an existing but empty
// folder list gives false as well.
bool QelwqFolderList::initList() {
  static const char* sig = "QelwqFolderList::initList()";
  folders_.clear();
  std::vector<std::string> names;
  if (reg().openKey(kQelwqFolderListKey) != qelreg::kOk ||
      reg().subkeys(kQelwqFolderListKey, &names) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : open error");
    return false;
  }
  bool loaded = false;
  for (const std::string& name : names) {
    uint32_t number = 0;
    if (!parseFolderNumber(name, &number)) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "folder key %s skipped: not a number",
                  name.c_str());
      continue;
    }
    const std::string key = qelwq::folderKey(number);
    if (reg().openKey(key) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : open error");
      continue;
    }
    // The record is filled outside the list and moved in only when complete, so a skipped folder
    // leaves nothing behind.
    auto record = std::make_unique<QelwqFolderInfo>(number);
    const Value* bad = nullptr;
    for (const Value& v : kValues) {
      if (!readValue(key, v, record.get())) {
        bad = &v;
        break;
      }
    }
    if (bad != nullptr) {
      // One broken key never hides the folders after it.
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                  "folder %u skipped: value %s missing or of the wrong type", number, bad->name);
      continue;
    }
    QelDfFolderDescription& d = record->FolderDesc;
    // The key's name decides the number, and the description is brought into line with it in
    // memory only.
    if (d.FolderID != number) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_DETAIL,
                  "folder %u: FolderID %u taken as %u", number, d.FolderID, number);
      d.FolderID = number;
    }
    const int32_t ownerLen = d.FolderOwnerLen, commentLen = d.FolderCommentLen;
    // The lengths come from stored bytes and can hold anything; -1 becomes 0 and a value that is
    // too large becomes QELDF_TEXT_SIZE.
    d.FolderOwnerLen = std::clamp<int32_t>(ownerLen, 0, QELDF_TEXT_SIZE);
    d.FolderCommentLen = std::clamp<int32_t>(commentLen, 0, QELDF_TEXT_SIZE);
    // Counter 5 and folder 9 give 10. A counter equal to the number may stay, since
    // getNextFolderId passes over numbers in use. UINT32_MAX is left out because adding 1 would
    // wrap to 0.
    if (nextId() < number && number < UINT32_MAX) nextId() = number + 1;
    folders_[number] = std::move(record);
    loaded = true;
  }
  return loaded;
}

// Searches upwards from the counter and leaves it one past the number found: if the counter's
// number and the one after it are taken, the third is returned. The number is not reserved in the
// list; only the counter has moved on.
bool QelwqFolderList::getNextFolderId(uint32_t* out) {
  uint32_t c = std::max(nextId(), kQelwqFirstFolderId);
  for (; c <= kQelwqLastFolderId; ++c) {
    if (folders_.count(c) == 0) {
      nextId() = c + 1;
      *out = c;
      return true;
    }
  }
  // Second pass: from the start up to the next folder id, which a folder loaded with a larger
  // number may have raised above 8191.
  for (c = kQelwqFirstFolderId; c < nextId(); ++c) {
    if (folders_.count(c) == 0) {
      nextId() = c + 1;
      *out = c;
      return true;
    }
  }
  return false;
}

// Takes ownership, and gives a number to a record that has 0. The record enters the list before
// its key is written, so after a failed write it is still in the list, while a number already in
// use is refused before anything changes.
bool QelwqFolderList::addFolder(std::unique_ptr<QelwqFolderInfo> record) {
  if (!record) return false;
  if (record->folderNumber == 0) {
    uint32_t n = 0;
    if (!getNextFolderId(&n)) return false;
    record->folderNumber = n;
  }
  if (folders_.count(record->folderNumber) != 0) return false;
  record->FolderDesc.FolderID = record->folderNumber;
  // The reference is taken before the move empties the pointer; the object itself stays where it
  // is.
  QelwqFolderInfo& r = *record;
  folders_[r.folderNumber] = std::move(record);
  return qelwq::writeFolderKey(r);
}

// Writes out a record the caller has already changed in place through find. A failed write does
// not undo those changes in memory; replaceFolder is the way that does not touch the record before
// the write worked.
bool QelwqFolderList::modifyFolder(uint32_t folder) {
  QelwqFolderInfo* r = find(folder);
  if (r == nullptr || reg().openKey(qelwq::folderKey(folder)) != qelreg::kOk) return false;
  return qelwq::writeFolderKey(*r);
}

bool QelwqFolderList::replaceFolder(std::unique_ptr<QelwqFolderInfo> record) {
  if (!record) return false;
  auto it = folders_.find(record->folderNumber);
  if (it == folders_.end()) return false;
  record->FolderDesc.FolderID = record->folderNumber;
  // The key is written first, so on failure the old record stays valid. After success, pointers to
  // the old record are invalid.
  if (!qelwq::writeFolderKey(*record)) return false;
  it->second = std::move(record);
  return true;
}

std::vector<uint32_t> QelwqFolderList::numbers() const {
  std::vector<uint32_t> out;
  out.reserve(folders_.size());
  for (const auto& [n, r] : folders_) out.push_back(n);
  return out;
}

bool QelwqFolderList::deleteFolder(uint32_t folder) {
  if (folders_.count(folder) == 0) return false;
  // The key goes first: if it cannot be deleted, the record stays and list and registry still
  // agree.
  if (reg().deleteTree(qelwq::folderKey(folder)) != qelreg::kOk) return false;
  folders_.erase(folder);
  return true;
}

bool QelwqFolderList::deleteAllFolder() {
  // The numbers are copied first because deleteFolder erases from the map, which would invalidate
  // the iterator of a loop running over it.
  std::vector<uint32_t> numbers;
  for (const auto& [n, r] : folders_) numbers.push_back(n);
  for (uint32_t n : numbers) deleteFolder(n);
  return true;
}

// The list keeps ownership; the pointer is good until the folder is deleted or replaced or the
// list is loaded again.
QelwqFolderInfo* QelwqFolderList::find(uint32_t folder) {
  auto it = folders_.find(folder);
  return it != folders_.end() ? it->second.get() : nullptr;
}

const QelwqFolderInfo* QelwqFolderList::find(uint32_t folder) const {
  auto it = folders_.find(folder);
  return it != folders_.end() ? it->second.get() : nullptr;
}

// Returns copies, which stay usable when the list changes later.
std::vector<QelDfFolderDescription> QelwqFolderList::descriptions() const {
  std::vector<QelDfFolderDescription> out;
  out.reserve(folders_.size());
  for (const auto& [n, r] : folders_) out.push_back(r->FolderDesc);
  return out;
}
