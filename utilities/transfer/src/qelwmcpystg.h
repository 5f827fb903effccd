// qelwmcpystg.h - the staged copies the engine keeps track of, under the DTU key as
// "Staged\%04d": a document fetched into the staging folder 30000 whose transfer is not yet
// finished. The entry is written after the pulled store, before the deletion at the source, and
// removed once the staged copy is deleted or parked, so a failed step, an exit or a crash never
// fetches a document twice nor leaves a copy in 30000 behind. Each change is one registry
// transaction. Safe from any thread (the registry is); the engine alone uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelwmcpydef.h"

namespace qelwmcpy {

// What became of one destination of a staged copy.
enum class DestState : uint32_t {
  Pending = 0,   // not copied yet, or its copy failed without a record
  Done = 1,      // copied
  Recorded = 2,  // copy failed; an error record in 30002 names the document parked in 30001
};

struct StagedEntry {
  int key = 0;  // the %04d of the subkey; 0 until stored
  // The source and the definition's texts the records need.
  SLMID SlmId{};
  std::string HostName, FUName, FolderComment, OwnerName;
  uint32_t FolderId = 0;
  int32_t sourceDocId = 0;
  std::string sourceCreateTime;  // 14 digits, as the source listed it
  bool sourceDeleted = false;
  uint32_t folder = kStagingFolder;  // 30000, or 30001 once parked
  int32_t docId = 0;                 // the number in `folder`
  std::vector<std::pair<uint32_t, DestState>> destinations;  // in the definition's order
};

// True when the entry belongs to the definition (same source unit and folder).
bool belongsTo(const StagedEntry& entry, const TransferInfo& definition);

class StagedStore {
 public:
  explicit StagedStore(qelreg::Registry& reg) : reg_(reg) {}
  // Every entry, in key order. kOk or the registry's code.
  int load(std::vector<StagedEntry>* entries);
  // Writes the entry whole (a new one gets the lowest free key). kOk or the registry's code.
  int save(StagedEntry* entry);
  int remove(const StagedEntry& entry);

 private:
  qelreg::Registry& reg_;
};

}  // namespace qelwmcpy
