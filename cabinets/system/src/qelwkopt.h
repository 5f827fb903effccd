// qelwkopt.h - the system cabinet's three folders and its settings record: which registry key,
// default texts and data directory belong to each folder, and the load and save of the record.
//
// The folder numbers are constants: 30000, 30001 and 30002 and nothing else. The settings
// record is plain data; the running copy lives in the index (qelwkreg.h), which guards it. The
// load and save functions touch only the record they are given and the registry, and are safe
// from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "qeldf.h"

namespace qelreg {
class Registry;
}

namespace qelwk {

inline constexpr int kFolderCount = 3;

// The product key that holds the install `Path`, and the key above the folder keys.
inline constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";
inline constexpr const char* kManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";
inline constexpr const char* kDefaultOwner = "Pellum";

// One row per folder, in the order 30000, 30001, 30002.
struct FolderInfo {
  int number;
  const char* keyName;         // subkey of kManagerKey
  const char* defaultComment;  // comment of a description that was never saved
  const char* defaultDir;      // appended to the install path
};

extern const FolderInfo kFolders[kFolderCount];

// 0, 1 or 2 for the three folders; -1 for every other number (the callers answer 902).
int folderIndex(int folder);

// The folder's registry key ("HKEY_LOCAL_MACHINE\\...\\Document Manager\\SystemFolder").
std::string folderKey(int index);

// The key of one document of a folder: the folder key, a backslash, the number in decimal.
std::string docKey(int index, int doc);

// Settings of the cabinet. Index i of each array is folder kFolders[i].
struct QelwkOptions {
  QelDfFolderDescription folder[kFolderCount] = {};
  std::string directory[kFolderCount];  // data directory of each folder, no trailing '/'
  uint32_t nextHint[kFolderCount] = {1, 1, 1};  // where the number search starts; memory only
  // True only after a successful loadOptions: a record that was never filled from the
  // registry is never saved over it.
  bool loaded = false;
};

// Fills the record from the registry: the install `Path` of the product key, then each folder
// key (created empty when missing) with its `FolderDesc` and `Directory`, or the defaults
// where a value is missing; an empty `Directory` is the default directory under `Path`, and a
// stored `FolderID` other than the folder's constant is replaced by it (traced). The defaults
// are not written back. Without a usable `Path` (key or value missing, empty, relative, or
// longer than a path may be) the result is 101 and the record is left as it was; 101 also when
// a folder key can be neither opened nor created. A relative `Directory` is kept in the record
// (loaded, so dialog 300 can show it and save its repair) but the result is 101 (traced): no
// data path ever depends on the working directory.
int loadOptions(qelreg::Registry& reg, QelwkOptions* options);

// Writes `FolderDesc` and `Directory` of the three folders, each folder's pair in one
// transaction. 101 when the record was never loaded, or a key or value cannot be written.
int saveOptions(qelreg::Registry& reg, const QelwkOptions& options);

// Deletes the three folder keys; a key that still has document subkeys stays.
void deleteFolderKeys(qelreg::Registry& reg);

}  // namespace qelwk
