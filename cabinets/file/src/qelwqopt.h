// qelwqopt.h - the file cabinet's module settings and their registry key "FileCabinet".
//
// The record is process-wide in the cabinet; the cabinet guards it with its mutex. The
// functions here touch only the record they are given and the registry (which is safe from any
// thread).
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kQelwqFileCabinetKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet";

struct QelwqOptions {
  std::string Directory;      // registry value Directory; nothing else uses it
  std::string TempDirectory;  // every temporary file of the store; never empty once loaded
  uint32_t nextFolderId = 0;  // where the search for a free folder number starts; memory only
};

namespace qelwq {

// Opens the key FileCabinet, creating it when it does not exist, and reads Directory and
// TempDirectory (a value of any type is taken as text up to its first NUL; at most PATH_MAX - 1
// bytes). A missing or unreadable Directory is empty; a missing, unreadable or empty
// TempDirectory is the system's temporary directory. 0, or 101 ("registry : open key error")
// when the key can be neither opened nor created; the record is then left as it was.
int loadOptions(QelwqOptions* record);

// Opens or creates the key as loadOptions does (101 likewise) and writes Directory and
// TempDirectory as REG_SZ; the results of the two writes are not looked at. The next folder id
// is never written.
int saveOptions(const QelwqOptions& record);

// The store's temporary file: makeUniqueTempFile in the record's TempDirectory (the system's
// temporary directory when it is empty) with prefix "T" and extension "TMP". 0, or 230 when no
// name is free or the file cannot be created. fd as in makeUniqueTempFile.
int makeStoreTempFile(const QelwqOptions& record, std::string* out, int* fd = nullptr);

}  // namespace qelwq
