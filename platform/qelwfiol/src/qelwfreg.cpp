// qelwfreg.cpp - reading and writing the cabinet registrations.
#include "qelwfreg.h"

#include <algorithm>
#include <string>

#include "qelreg.h"
#include "qelresutf8.h"
#include "qelwfiol.h"
#include "qelwl.h"

namespace {

// Maps registrations between memory and a registry tree: one subkey per FioId under the list key,
// with the installed directory as a value on the list key itself. Reading validates each subkey
// name, skips what it cannot use and returns a sorted list. The multi-value writers and the bulk
// delete open a transaction and chain their steps on one rc, so commit runs only when each step
// before it succeeded.
constexpr const char* kModule = "qelwfreg";
constexpr const char* kPath = "Path";
constexpr const char* kComment = "Comment";
constexpr const char* kFolderCreation = "FolderCreation";
constexpr const char* kCabinetDirectory = "CabinetDirectory";

std::string subkeyOf(uint32_t fioId) {
  return qelreg::joinKey(kQelwfListKey, std::to_string(fioId));
}

// Folds kNotFound into QELWF_RC_REGISTRY too, so a caller that accepts a missing key must test for
// it before mapping.
int mapRc(int rc) { return rc == qelreg::kOk ? QELWF_RC_OK : QELWF_RC_REGISTRY; }

}  // namespace

void qelwfCutComment(std::string* comment) {
  // The cut can fall short of the limit: at 255 bytes, a run of two-byte characters keeps 254.
  comment->resize(qelres::cutUtf8(*comment, kQelwfMaxComment).size());
}

uint32_t qelwfParseFioId(const std::string& name) {
  // Two characters at most keep v at 99 or below, so the sum below cannot overflow; "100" already
  // stops here.
  if (name.empty() || name.size() > 2) return 0;
  uint32_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // "57" gives 5, then 5 * 10 + 7 = 57. "0" and "00" pass the digit test and fall below the range,
  // giving the same 0 as a malformed name.
  return v >= kQelwfSystemFioId && v <= kQelwfLastFioId ? v : 0;
}

int qelwfReadRegistrations(std::vector<QelwfRegistration>* out) {
  static const char* sig = "qelwfReadRegistrations(std::vector<QelwfRegistration>*)";
  // Emptied before the registry is touched, so a failed open or enumeration leaves no entries from
  // an earlier call.
  out->clear();
  qelreg::Registry& reg = qelreg::Registry::machine();
  int rc = reg.openKey(kQelwfListKey);
  if (rc == qelreg::kNotFound) return QELWF_RC_OK;
  if (rc != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : open error %d", rc);
    return QELWF_RC_REGISTRY;
  }
  std::vector<std::string> names;
  rc = reg.subkeys(kQelwfListKey, &names);
  if (rc != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : enum error %d", rc);
    return QELWF_RC_REGISTRY;
  }
  for (const std::string& name : names) {
    QelwfRegistration r;
    r.fioId = qelwfParseFioId(name);
    if (r.fioId == 0) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "not a cabinet key: %s",
                  name.c_str());
      continue;
    }
    const std::string key = subkeyOf(r.fioId);
    // An empty Path counts as a missing one, the same test qelwfWriteRegistration uses to decide
    // whether a number is taken.
    if (reg.getString(key, kPath, &r.path) != qelreg::kOk || r.path.empty()) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "cabinet %u has no Path",
                  r.fioId);
      continue;
    }
    // Only Path is required; an unreadable Comment or FolderCreation falls back to empty or 0 and
    // the registration is kept.
    if (reg.getString(key, kComment, &r.comment) != qelreg::kOk) r.comment.clear();
    // The stored text may be longer than the limit, so it is cut on reading as well.
    qelwfCutComment(&r.comment);
    uint32_t flag = 0;
    if (reg.getDword(key, kFolderCreation, &flag) != qelreg::kOk) flag = 0;
    r.folderCreation = flag != 0 ? 1 : 0;
    out->push_back(std::move(r));
  }
  // subkeys() enumerates by name ("10" before "2"): the list's order is numeric.
  std::sort(out->begin(), out->end(),
            [](const QelwfRegistration& a, const QelwfRegistration& b) { return a.fioId < b.fioId; });
  return QELWF_RC_OK;
}

int qelwfWriteRegistration(const QelwfRegistration& r, bool* taken) {
  *taken = false;
  qelreg::Registry& reg = qelreg::Registry::machine();
  // Opened before the key is examined, so that the check for an existing Path and the writes
  // belong to one transaction.
  qelreg::Registry::Transaction txn(reg);
  if (txn.status() != qelreg::kOk) return QELWF_RC_REGISTRY;
  const std::string key = subkeyOf(r.fioId);
  int rc = reg.openKey(key);
  if (rc == qelreg::kOk) {
    // Checked inside the transaction, so two lists cannot both take the number.
    std::string path;
    if (reg.getString(key, kPath, &path) == qelreg::kOk && !path.empty()) {
      *taken = true;
      return QELWF_RC_REGISTRY;
    }
    // Removes the whole leftover subkey, so no old value survives beside the three written below.
    rc = reg.deleteTree(key);
  } else if (rc == qelreg::kNotFound) {
    // A missing key is the normal case for a new number; resetting rc lets the chain below go on.
    rc = qelreg::kOk;
  }
  if (rc == qelreg::kOk) rc = reg.createKey(key);
  if (rc == qelreg::kOk) rc = reg.setString(key, kPath, r.path);
  if (rc == qelreg::kOk) rc = reg.setString(key, kComment, r.comment);
  if (rc == qelreg::kOk) rc = reg.setDword(key, kFolderCreation, r.folderCreation != 0 ? 1 : 0);
  if (rc == qelreg::kOk) rc = txn.commit();
  return mapRc(rc);
}

// Never creates the subkey: when it is missing, kNotFound skips the writes and comes back as
// QELWF_RC_REGISTRY. Path is left alone, and the comment is stored at the length given.
int qelwfWriteDescription(uint32_t fioId, const std::string& comment, int32_t folderCreation) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  qelreg::Registry::Transaction txn(reg);
  if (txn.status() != qelreg::kOk) return QELWF_RC_REGISTRY;
  const std::string key = subkeyOf(fioId);
  int rc = reg.openKey(key);
  if (rc == qelreg::kOk) rc = reg.setString(key, kComment, comment);
  if (rc == qelreg::kOk) rc = reg.setDword(key, kFolderCreation, folderCreation != 0 ? 1 : 0);
  if (rc == qelreg::kOk) rc = txn.commit();
  return mapRc(rc);
}

int qelwfDeleteRegistration(uint32_t fioId) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string key = subkeyOf(fioId);
  // Opened first to tell an absent registration, which counts as success, from a real registry
  // error.
  int rc = reg.openKey(key);
  if (rc == qelreg::kNotFound) return QELWF_RC_OK;
  if (rc == qelreg::kOk) rc = reg.deleteTree(key);
  return mapRc(rc);
}

int qelwfDeleteAllRegistrations() {
  qelreg::Registry& reg = qelreg::Registry::machine();
  int rc = reg.openKey(kQelwfListKey);
  if (rc == qelreg::kNotFound) return QELWF_RC_OK;
  if (rc != qelreg::kOk) return QELWF_RC_REGISTRY;
  qelreg::Registry::Transaction txn(reg);
  if (txn.status() != qelreg::kOk) return QELWF_RC_REGISTRY;
  std::vector<std::string> names;
  rc = reg.subkeys(kQelwfListKey, &names);
  for (size_t i = 0; rc == qelreg::kOk && i < names.size(); ++i) {
    // Uses the enumerated name rather than a parsed FioId, so subkeys that the reading passes over
    // are deleted too. The first failure ends the loop and skips the commit.
    rc = reg.deleteTree(qelreg::joinKey(kQelwfListKey, names[i]));
  }
  if (rc == qelreg::kOk) rc = txn.commit();
  return mapRc(rc);
}

std::string qelwfReadCabinetDirectory() {
  std::string dir;
  if (qelreg::Registry::machine().getString(kQelwfListKey, kCabinetDirectory, &dir) !=
      qelreg::kOk) {
    dir.clear();
  }
  return dir;
}
