#include "qelsetup.h"

#include "qelwfiol.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qelsetup {
namespace {

// Data directories of the three system folders below the installation Path.
constexpr const char* kFolderDirs[] = {"/DorAre/sys", "/DorAre/errdoc", "/DorAre/errmsg"};

// Creates dir and its missing parents with mode 0700; records the ones it made.
int makeDirs(const std::string& dir, std::vector<std::string>* created, std::string* why) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) == 0) {
      created->push_back(part);
    } else if (errno != EEXIST) {
      *why = "cannot create " + part + ": " + std::strerror(errno);
      return errno;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = dir + " is not a directory";
    return ENOTDIR;
  }
  return 0;
}

// Registers the installed cabinets. An empty list (a fresh machine) gets the installed set;
// a list an operator has arranged is kept, except that the system cabinet, without which the
// functional unit cannot start, is registered again when it is missing.
int registerCabinets(qelreg::Registry& reg, const std::string& dir, Report* report,
                     std::string* why) {
  std::string known;
  int rc = reg.getString(kQelwfListKey, "CabinetDirectory", &known);
  if (rc != qelreg::kOk && rc != qelreg::kNotFound) {
    // Set but unreadable as a text (another type, or the registry failed): not ours to replace.
    *why = "cannot read CabinetDirectory from the registry (code " + std::to_string(rc) + ")";
    return rc;
  }
  if (rc != qelreg::kOk || known.empty()) {
    rc = reg.setString(kQelwfListKey, "CabinetDirectory", dir);
    if (rc != qelreg::kOk) {
      *why = "cannot write CabinetDirectory to the registry (code " + std::to_string(rc) + ")";
      return rc;
    }
    known = dir;
  }
  QelwfFioList list(known);
  if (list.initList() != QELWF_RC_OK) {
    *why = "cannot read the cabinet list from the registry";
    return QELWF_RC_REGISTRY;
  }
  if (list.count() == 0) {
    rc = list.resetList();
    if (rc != QELWF_RC_OK) {
      *why = "cannot register the installed cabinets (code " + std::to_string(rc) + ")";
      return rc;
    }
    for (QelwfFioInfo* e = list.nextFio(0); e; e = list.nextFio(e->FioId))
      report->registered.push_back(e->dllPath);
    return 0;
  }
  std::string system = known + "/qelwk.so";
  if (!list.findFio(1) && ::access(system.c_str(), R_OK) == 0) {
    if (list.addFio(system.c_str(), nullptr) == 0) {
      *why = "cannot register the system cabinet " + system;
      return QELWF_RC_REGISTRY;
    }
    report->registered.push_back(system);
  }
  return 0;
}

}  // namespace

std::string defaultDataPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/quarrix-varnok";
  std::string home;
  const char* env = std::getenv("HOME");
  if (env && env[0]) {
    home = env;
  } else {
    // The account's own home; never a shared directory such as /tmp, where another user
    // could have made the directories first.
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty() || home[0] != '/') return std::string();
  return home + "/.local/share/quarrix-varnok";
}

int run(qelreg::Registry& reg, const Options& opt, Report* report, std::string* why) {
  std::string path;
  int rc = reg.getString(kProductKey, "Path", &path);
  if (rc != qelreg::kOk && rc != qelreg::kNotFound) {
    // Set but unreadable as a text (another type, or the registry failed): not ours to replace.
    *why = "cannot read Path from the registry (code " + std::to_string(rc) + ")";
    return rc;
  }
  if (rc == qelreg::kOk && !path.empty()) {
    report->pathWritten = false;
  } else {
    path = opt.dataPath.empty() ? defaultDataPath() : opt.dataPath;
    if (path.empty()) {
      *why = "no installation path: give --path, or set XDG_DATA_HOME or HOME";
      return EINVAL;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] != '/') {
      *why = "the installation path must be absolute: " + path;
      return EINVAL;
    }
    rc = reg.setString(kProductKey, "Path", path);
    if (rc != qelreg::kOk) {
      *why = "cannot write Path to the registry (code " + std::to_string(rc) + ")";
      return rc;
    }
    report->pathWritten = true;
  }
  report->path = path;
  for (const char* sub : kFolderDirs) {
    rc = makeDirs(path + sub, &report->created, why);
    if (rc != 0) return rc;
  }
  if (!opt.cabinetDirectory.empty())
    return registerCabinets(reg, opt.cabinetDirectory, report, why);
  return 0;
}

}  // namespace qelsetup
