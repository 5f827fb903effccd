// qelwjexh.cpp - the export-handle table and its registry keys.
#include "qelwjexh.h"

#include <charconv>
#include <string>

#include "qelreg.h"
#include "qelwl.h"

namespace {

constexpr uint32_t kMaxExportHandle = INT32_MAX;  // handles stay positive in an int interface

std::string keyOf(uint32_t handle) {
  return qelreg::joinKey(kQelwjExportKey, std::to_string(handle));
}

// The decimal number of a subkey name, or 0 when the name is not one from 1 to INT32_MAX.
uint32_t numberOf(const std::string& name) {
  // from_chars takes no sign or leading space for an unsigned number and reports overflow through
  // ec. The test p != end refuses trailing characters, so "12a" gives 0, and so does an empty
  // name.
  uint32_t n = 0;
  const char* end = name.data() + name.size();
  auto [p, ec] = std::from_chars(name.data(), end, n);
  if (ec != std::errc() || p != end || n == 0 || n > kMaxExportHandle) return 0;
  return n;
}

}  // namespace

void QelwjExportTable::loadExportHandles() {
  qelreg::Registry& reg = qelreg::Registry::machine();
  qelsys::MutexLock lock(mu_);
  if (reg.openKey(kQelwjExportKey) != qelreg::kOk) return;
  for (uint32_t index = 0;; ++index) {
    std::string name;
    if (reg.enumKey(kQelwjExportKey, index, &name) != qelreg::kOk) break;
    if (name.size() > 6) break;  // the name buffer holds 6 characters: the load ends here
    const uint32_t handle = numberOf(name);
    if (handle == 0) {
      QELWL_TRACE("qelwj", __LINE__, "loadExportHandles", 1, "export handle key [%s] passed over",
                  name.c_str());
      continue;
    }
    const std::string key = qelreg::joinKey(kQelwjExportKey, name);
    uint32_t fioId = 0;
    uint32_t oldHandle = 0;
    // A key passed over here stays in the registry, so addExportHandle still finds its number
    // taken.
    if (reg.getDword(key, "FioId", &fioId) != qelreg::kOk ||
        reg.getDword(key, "OldHandle", &oldHandle) != qelreg::kOk)
      continue;
    Entry e;
    // OldHandle is kept as an unsigned DWORD; the cast back restores the sign, so -1 is stored as
    // 4294967295 and read as -1 again.
    e.eh = {handle, fioId, static_cast<int32_t>(oldHandle)};
    e.stale = true;  // the cabinets were started anew: the handle behind it is gone
    table_[handle] = e;
  }
}

uint32_t QelwjExportTable::addExportHandle(uint32_t FioId, int32_t OldHandle) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  qelsys::MutexLock lock(mu_);
  // With 1 and 2 in the table and a key "3" that was not loaded, 1 and 2 are skipped without a
  // registry call, 3 is rolled back because its key exists, and 4 is tried next.
  for (uint32_t n = 1; n <= kMaxExportHandle; ++n) {
    if (table_.count(n) != 0) continue;
    qelreg::Registry::Transaction t(reg);
    if (t.status() != qelreg::kOk) return 0;
    bool created = false;
    if (reg.createKey(keyOf(n), &created) != qelreg::kOk) return 0;
    if (!created) {
      t.rollback();  // left from an earlier run: never reused
      continue;
    }
    if (reg.setDword(keyOf(n), "FioId", FioId) != qelreg::kOk ||
        reg.setDword(keyOf(n), "OldHandle", static_cast<uint32_t>(OldHandle)) != qelreg::kOk ||
        t.commit() != qelreg::kOk)
      return 0;
    // Added only after the commit, so a failed write leaves no element without its key. Both flags
    // start false, which lets the handle be redeemed once.
    Entry e;
    e.eh = {n, FioId, OldHandle};
    table_[n] = e;
    return n;
  }
  return 0;
}

void QelwjExportTable::removeExportHandle(uint32_t handle) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  qelsys::MutexLock lock(mu_);
  // When the delete fails the element stays with its flags, so a redeemed handle keeps answering
  // Stale instead of Unknown.
  if (reg.deleteKey(keyOf(handle)) == qelreg::kOk) table_.erase(handle);
}

// Looks at neither flag: a stale or redeemed handle is found too, so true does not mean that it
// can still be redeemed.
bool QelwjExportTable::findExportHandle(uint32_t handle, QelwjExportHandle* out) const {
  qelsys::MutexLock lock(mu_);
  auto it = table_.find(handle);
  if (it == table_.end()) return false;
  if (out != nullptr) *out = it->second.eh;
  return true;
}

// The test and the setting of redeemed share one lock, so of two sessions asking at once only one
// gets Redeemed. *out is written in that case alone.
QelwjExportTable::Claim QelwjExportTable::redeemExportHandle(uint32_t handle,
                                                            QelwjExportHandle* out) {
  qelsys::MutexLock lock(mu_);
  auto it = table_.find(handle);
  if (it == table_.end()) return Claim::Unknown;
  if (it->second.stale || it->second.redeemed) return Claim::Stale;
  it->second.redeemed = true;
  if (out != nullptr) *out = it->second.eh;
  return Claim::Redeemed;
}

// Shares the redeemed flag with redeemExportHandle and leaves the registry key alone; an unknown
// handle is ignored.
void QelwjExportTable::markExportHandleDead(uint32_t handle) {
  qelsys::MutexLock lock(mu_);
  auto it = table_.find(handle);
  if (it != table_.end()) it->second.redeemed = true;
}

void QelwjExportTable::clear() {
  qelsys::MutexLock lock(mu_);
  table_.clear();
}

// Counts stale and redeemed elements as well.
size_t QelwjExportTable::size() const {
  qelsys::MutexLock lock(mu_);
  return table_.size();
}
