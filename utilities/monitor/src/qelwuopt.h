// qelwuopt.h - the monitoring utility's options under HKEY_LOCAL_MACHINE
// "SOFTWARE\TORVANE\Quarrix Varnok\Document Manager\Utility\Option": Interval (REG_DWORD,
// 60..3600 seconds), HostName (REG_SZ), isLocal (REG_DWORD), SLMID (REG_BINARY, 16 bytes, read
// only when isLocal is 0); Trace and TraceFileSize are read by the trace writer only.
//
// Plain functions over a registry; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "qelreg.h"
#include "qelxslm.h"

namespace qelwu {

inline constexpr const char* kUtilityKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\Utility";
inline constexpr const char* kOptionKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\Utility\\Option";

inline constexpr uint32_t kMinInterval = 60;
inline constexpr uint32_t kMaxInterval = 3600;
inline constexpr size_t kMaxHostName = 260;

struct Options {
  uint32_t Interval = 60;
  std::string HostName;
  SLMID SlmId{};
  int isLocal = 1;
};

// Sets *opt to the defaults, then reads every value. True when the key and every value were
// read; a missing value keeps its default and makes the result false, the others are still
// read. An Interval outside 60..3600 becomes 60 (and is traced), a HostName over 260 bytes
// and an SLMID of another size count as missing.
bool loadOptions(qelreg::Registry& reg, Options* opt);

// Writes Interval, HostName, SLMID (always) and isLocal in one transaction, creating the key
// when it is missing. True when every write and the commit succeeded; otherwise nothing was
// changed.
bool saveOptions(qelreg::Registry& reg, const Options& opt);

}  // namespace qelwu
