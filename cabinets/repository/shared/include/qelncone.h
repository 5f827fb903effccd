// qelncone.h - one repository cabinet at a time: both repository cabinets keep their folders
// under the same registry tree, so with both registered every folder would be reported twice.
// The qelDfInitFIO of each refuses to open, before its logon, while the cabinet list also holds
// the other one. Safe from any thread (reads the registry only).
#pragma once

#include <string>

// The result of qelDfInitFIO while the other repository cabinet is registered too.
inline constexpr int kQelncRcOtherCabinet = 2013;

// The cabinet list's key (one subkey per registration, with its library in "Path").
inline constexpr const char* kQelncCabinetListKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\Cabinet List";

// The file names the two repository cabinets' libraries begin with (their test builds too).
inline constexpr const char* kQelncVersion7Stem = "qelncab";
inline constexpr const char* kQelncVersion8Stem = "qelnqx8";

namespace qelnc {

// Whether a registration of the cabinet list names a library whose file name begins with stem.
bool cabinetRegistered(const std::string& stem);

}  // namespace qelnc
