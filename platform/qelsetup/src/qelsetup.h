// qelsetup.h - the installer's part: what a fresh machine needs before the document manager
// runs. Writes the installation Path, creates the system folders' data directories and the
// installed default values. Never overwrites a value an operator has set. Not thread-safe; run
// once, by one process, before the server starts.
#pragma once

#include <string>
#include <vector>

#include "qelreg.h"

namespace qelsetup {

// HKEY_LOCAL_MACHINE\SOFTWARE\TORVANE\Quarrix Varnok, the parent of every key of the system.
inline constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";

struct Options {
  std::string dataPath;          // the installation Path to write when none is set
  std::string cabinetDirectory;  // where the cabinets are installed; empty: leave the list alone
};

struct Report {
  std::string path;                   // the Path in effect afterwards
  bool pathWritten = false;           // false when an operator's Path was kept
  std::vector<std::string> created;   // directories created
  std::vector<std::string> registered;  // cabinet libraries registered in the cabinet list
};

// The default installation Path: $XDG_DATA_HOME/quarrix-varnok (an absolute one), else
// ~/.local/share/quarrix-varnok ($HOME, else the account's home directory); "" when there is
// no home directory.
std::string defaultDataPath();

// Runs the set-up against reg (the cabinet list always lives in the machine registry, so a
// caller that registers cabinets passes Registry::machine()). Returns 0 or a qelreg code / errno-style failure (>0), with a
// one-line reason in *why.
int run(qelreg::Registry& reg, const Options& opt, Report* report, std::string* why);

}  // namespace qelsetup
