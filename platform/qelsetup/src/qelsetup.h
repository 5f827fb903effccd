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
  std::string defaultsFile;      // the installed defaults to apply; empty: none
};

struct Report {
  std::string path;                   // the Path in effect afterwards
  bool pathWritten = false;           // false when an operator's Path was kept
  std::vector<std::string> created;   // directories created
  std::vector<std::string> registered;  // cabinet libraries registered in the cabinet list
  std::vector<std::string> defaults;    // "<key>\\<value>" of every default written
};

// Applies the defaults file: one value a line, "<key below kProductKey>|<value>|<type>|<data>"
// with type dword (decimal), sz (UTF-8 text) or secret (a text stored protected with the key
// beside the registry file, platform/qelsys qelsyssec.h); blank lines and lines starting with
// '#' are skipped. A value that exists already, of whatever type, is kept. A malformed line, a
// file that cannot be read or a failed write fails the run (0 or a code, reason in *why); the
// values written before a failure stay.
int applyDefaults(qelreg::Registry& reg, const std::string& file, Report* report,
                  std::string* why);

// The default installation Path: $XDG_DATA_HOME/quarrix-varnok (an absolute one), else
// ~/.local/share/quarrix-varnok ($HOME, else the account's home directory); "" when there is
// no home directory.
std::string defaultDataPath();

// Runs the set-up against reg (the cabinet list always lives in the machine registry, so a
// caller that registers cabinets passes Registry::machine()). Returns 0 or a qelreg code / errno-style failure (>0), with a
// one-line reason in *why.
int run(qelreg::Registry& reg, const Options& opt, Report* report, std::string* why);

}  // namespace qelsetup
