// qelwlpath.cpp - the trace file's path (see qelwlpath.h).
#include "qelwlpath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace qelwl {

namespace {

// mkdir -p with mode 0700 for every directory that is made.
bool makeDirectories(const std::string& dir) {
  // For "/a/b" this makes "/a" at pos 2 and "/a/b" at pos 4; starting at 1 skips the root slash.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos < dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    // A directory that already exists is accepted and keeps its mode.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A relative value counts as unset, so the default path never depends on the working directory.
std::string absoluteEnv(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

std::string traceFilePath(const std::string& configured) {
  const char* env = getenv("QEL_TRACE_FILE");
  // Returned as it stands: a relative path is allowed here, and no directories are made for it.
  if (env != nullptr && env[0] != '\0') return env;
  if (!configured.empty()) return configured;
  std::string state = absoluteEnv("XDG_STATE_HOME");
  if (state.empty()) {
    std::string home = absoluteEnv("HOME");
    if (home.empty()) return {};
    state = home + "/.local/state";
  }
  std::string dir = state + "/quarrix-varnok";
  if (!makeDirectories(dir)) return {};
  return dir + "/trace.log";
}

std::string logFilePath(const std::string& configured) { return configured; }

}  // namespace qelwl
