// qelwpopt.h - the print cabinet's settings record and its registry key "PrintCabinet".
// The record is process-wide in the cabinet and guarded by its mutex; these functions touch only
// the record they are given and the registry (safe from any thread).
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kQelwpPrintCabinetKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\PrintCabinet";

struct QelwpOptions {
  uint32_t reserved = 0;
  std::string TempDirectory;  // every temporary file of a print job; never empty once loaded
};

namespace qelwp {

// Opens the key PrintCabinet, creating it when missing, and reads TempDirectory (a missing,
// unreadable or empty value is the system's temporary directory). When the key can be neither
// opened nor created, "registry : open key error" is traced and the record keeps its defaults.
void loadOptions(QelwpOptions* record);

}  // namespace qelwp
