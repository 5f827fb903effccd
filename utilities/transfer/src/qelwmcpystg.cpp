// qelwmcpystg.cpp - the staged copies in the registry.
#include "qelwmcpystg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qelwmcpyreg.h"

namespace qelwmcpy {
namespace {

// Keeps a record of each staged document in the registry, one numbered subkey per document, so
// that unfinished transfers are known again after a restart. save writes an entry and gives a new
// one its key, load rebuilds the entries from the subkeys, and remove deletes the subkey. The
// destinations travel as a single text, which destinationsText writes and parseDestinations reads,
// so the two must change together.
const std::string kStagedKey = qelreg::joinKey(kDtuKey, "Staged");

std::string keyOf(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d", n);
  return qelreg::joinKey(kStagedKey, name);
}

// "folder:state,folder:state"
std::string destinationsText(const StagedEntry& e) {
  std::string text;
  for (const auto& [folder, state] : e.destinations) {
    if (!text.empty()) text += ',';
    text += std::to_string(folder) + ':' + std::to_string((uint32_t)state);
  }
  return text;
}

// "12:1,40:0" gives folder 12 as Done and folder 40 as Pending; an empty text is valid and gives
// no destinations. On false, e may already hold the items before the bad one, so the caller has to
// discard it.
bool parseDestinations(const std::string& text, StagedEntry* e) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    const uint32_t state = (uint32_t)std::strtoul(item.c_str() + colon + 1, nullptr, 10);
    // Checked before the cast, so that no number outside DestState gets into an entry. A new state
    // needs a higher limit here.
    if (state > 2) return false;
    e->destinations.emplace_back((uint32_t)std::strtoul(item.c_str(), nullptr, 10),
                                 (DestState)state);
    at = end + 1;
  }
  return true;
}

}  // namespace

// FUName is left out of the comparison, so an entry still belongs to its definition after the unit
// is renamed.
bool belongsTo(const StagedEntry& entry, const TransferInfo& d) {
  return std::memcmp(entry.SlmId.bytes, d.SlmId.bytes, sizeof d.SlmId.bytes) == 0 &&
         entry.HostName == d.HostName && entry.FolderId == d.FolderId;
}

int StagedStore::load(std::vector<StagedEntry>* entries) {
  entries->clear();
  std::vector<std::string> names;
  int rc = reg_.subkeys(kStagedKey, &names);
  if (rc == qelreg::kNotFound) return qelreg::kOk;
  if (rc != qelreg::kOk) return rc;
  for (const std::string& name : names) {
    if (name.size() != 4) continue;
    const std::string key = qelreg::joinKey(kStagedKey, name);
    StagedEntry e;
    e.key = std::atoi(name.c_str());
    std::vector<uint8_t> slm;
    uint32_t folderId = 0, docId = 0, deleted = 0, folder = 0, staged = 0;
    std::string dests;
    // These values are required: without one of them the entry could not be tied to its source,
    // its copy or its destinations. The texts read further down are optional and stay empty when
    // missing.
    if (reg_.getBinary(key, "SrcSlmID", &slm) != qelreg::kOk || slm.size() != 16 ||
        reg_.getDword(key, "SrcFolderID", &folderId) != qelreg::kOk ||
        reg_.getDword(key, "SrcDocID", &docId) != qelreg::kOk ||
        reg_.getDword(key, "SrcDeleted", &deleted) != qelreg::kOk ||
        reg_.getDword(key, "Folder", &folder) != qelreg::kOk ||
        reg_.getDword(key, "DocID", &staged) != qelreg::kOk ||
        reg_.getString(key, "Destinations", &dests) != qelreg::kOk || !parseDestinations(dests, &e))
      continue;  // not ours or damaged: left alone
    std::memcpy(e.SlmId.bytes, slm.data(), 16);
    reg_.getString(key, "SrcHostName", &e.HostName);
    reg_.getString(key, "SrcFUName", &e.FUName);
    reg_.getString(key, "SrcFolderComment", &e.FolderComment);
    reg_.getString(key, "OwnerName", &e.OwnerName);
    reg_.getString(key, "SrcCreateTime", &e.sourceCreateTime);
    e.FolderId = folderId;
    e.sourceDocId = (int32_t)docId;
    e.sourceDeleted = deleted != 0;
    e.folder = folder;
    e.docId = (int32_t)staged;
    entries->push_back(std::move(e));
  }
  return qelreg::kOk;
}

int StagedStore::save(StagedEntry* e) {
  qelreg::Registry::Transaction tx(reg_);
  if (tx.status() != qelreg::kOk) return tx.status();
  if (e->key == 0) {
    // Takes the lowest free number: with 0001 and 0003 present, the new entry gets 2. Only
    // kNotFound counts as free, so a subkey that load skipped as damaged is not overwritten.
    for (int n = 1; n <= 9999 && e->key == 0; ++n)
      if (reg_.openKey(keyOf(n)) == qelreg::kNotFound) e->key = n;
    if (e->key == 0) return qelreg::kAccessDenied;
  }
  const std::string key = keyOf(e->key);
  int rc = reg_.createKey(key);
  // Keeps the first error. The calls after it still run, but their results are ignored and the
  // commit is skipped.
  auto set = [&](int r) {
    if (rc == qelreg::kOk) rc = r;
  };
  set(reg_.setBinary(key, "SrcSlmID", e->SlmId.bytes, 16));
  set(reg_.setString(key, "SrcHostName", e->HostName));
  set(reg_.setString(key, "SrcFUName", e->FUName));
  set(reg_.setString(key, "SrcFolderComment", e->FolderComment));
  set(reg_.setString(key, "OwnerName", e->OwnerName));
  set(reg_.setDword(key, "SrcFolderID", e->FolderId));
  set(reg_.setDword(key, "SrcDocID", (uint32_t)e->sourceDocId));
  set(reg_.setString(key, "SrcCreateTime", e->sourceCreateTime));
  set(reg_.setDword(key, "SrcDeleted", e->sourceDeleted ? 1 : 0));
  set(reg_.setDword(key, "Folder", e->folder));
  set(reg_.setDword(key, "DocID", (uint32_t)e->docId));
  set(reg_.setString(key, "Destinations", destinationsText(*e)));
  if (rc == qelreg::kOk) rc = tx.commit();
  return rc;
}

int StagedStore::remove(const StagedEntry& e) {
  // Key 0 means the entry was never stored, so there is nothing to delete.
  if (e.key == 0) return qelreg::kOk;
  return reg_.deleteTree(keyOf(e.key));
}

}  // namespace qelwmcpy
