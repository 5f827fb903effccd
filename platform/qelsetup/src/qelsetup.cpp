/*
 * Brings a machine to the state the system needs, in a fixed order: the installation Path, the
 * folder directories below it, the cabinet list, then the default values. run drives the steps and
 * stops at the first failure, and what earlier steps wrote stays in place. Before writing, each
 * step asks the registry what is there; a read that fails for a reason other than "not found" ends
 * the run, so a value that cannot be read is not taken for a missing one. The Report collects what
 * was written and why carries the reason for a failure.
 */
#include "qelsetup.h"

#include "qelsyssec.h"
#include "qelwfiol.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qelsetup {
namespace {

// Data directories of the three system folders below the installation Path.
constexpr const char* kFolderDirs[] = {"/DorAre/sys", "/DorAre/errdoc", "/DorAre/errmsg"};

// Creates dir and its missing parents with mode 0700; records the ones it made.
int makeDirs(const std::string& dir, std::vector<std::string>* created, std::string* why) {
  // Starts at 1 so that the leading '/' does not yield an empty part. For "/a/b" the cuts fall at
  // 2 and 4, which makes "/a" and then "/a/b", parents first.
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
  // EEXIST above also covers a plain file of that name, so the last component is checked here.
  // stat follows links, so a link to a directory is accepted.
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
  // An empty text counts as not set, the same as a missing value.
  if (rc != qelreg::kOk || known.empty()) {
    rc = reg.setString(kQelwfListKey, "CabinetDirectory", dir);
    if (rc != qelreg::kOk) {
      *why = "cannot write CabinetDirectory to the registry (code " + std::to_string(rc) + ")";
      return rc;
    }
    known = dir;
  }
  // Built on the directory the registry names, which differs from dir when an operator's own value
  // was kept.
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
    // nextFio(0) gives the first entry, and each further call takes the id of the entry before it,
    // until null.
    for (QelwfFioInfo* e = list.nextFio(0); e; e = list.nextFio(e->FioId))
      report->registered.push_back(e->dllPath);
    return 0;
  }
  std::string system = known + "/qelwk.so";
  // Id 1 is the system cabinet. When its library is not readable in the directory, nothing is
  // registered and the run still succeeds.
  if (!list.findFio(1) && ::access(system.c_str(), R_OK) == 0) {
    // Here 0 means failure, unlike the return codes tested above.
    if (list.addFio(system.c_str(), nullptr) == 0) {
      *why = "cannot register the system cabinet " + system;
      return QELWF_RC_REGISTRY;
    }
    report->registered.push_back(system);
  }
  return 0;
}

// Cuts at the first three bars only, so "K|V|sz|a|b" gives K, V, sz and "a|b". A line with fewer
// bars gives fewer than four parts, which applyDefaults refuses by the size.
std::vector<std::string> splitBars(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {  // the data, last, may hold '|' itself
    const size_t bar = line.find('|', start);
    if (bar == std::string::npos) break;
    parts.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(line.substr(start));
  return parts;
}

}  // namespace

// Works line by line, without a first pass over the whole file, so the lines before a malformed
// one have already taken effect. Running again after the file is corrected skips those, because
// their values now exist.
int applyDefaults(qelreg::Registry& reg, const std::string& file, Report* report,
                  std::string* why) {
  std::ifstream in(file);
  if (!in) {
    *why = "cannot read the defaults file " + file;
    return ENOENT;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Lines ending in CR LF keep the CR after getline; left in, it would become part of the data.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = splitBars(line);
    const std::string where = file + ":" + std::to_string(number);
    if (f.size() != 4 || f[1].empty() || (f[2] != "dword" && f[2] != "sz" && f[2] != "secret")) {
      *why = where + ": not <key>|<value>|dword, sz or secret|<data>";
      return EINVAL;
    }
    const std::string key = f[0].empty() ? kProductKey : qelreg::joinKey(kProductKey, f[0]);
    uint32_t size = 0;
    // Asks only whether the value exists: no buffer is passed, so kMoreData also means that it is
    // there. This comes before the data is parsed, so bad data for an existing value goes
    // unnoticed.
    int rc = reg.getValue(key, f[1], nullptr, nullptr, &size);
    if (rc == qelreg::kOk || rc == qelreg::kMoreData) continue;  // an operator's value stays
    if (rc != qelreg::kNotFound) {
      *why = where + ": cannot read " + f[1] + " (code " + std::to_string(rc) + ")";
      return rc;
    }
    if (f[2] == "dword") {
      char* end = nullptr;
      errno = 0;
      const unsigned long long v = std::strtoull(f[3].c_str(), &end, 10);
      // An empty text would leave end at the terminator and pass as 0, hence its own test.
      // strtoull also accepts a minus sign and wraps: "-18446744073709551615" would come back as 1
      // with errno still 0, so the range test alone does not catch it.
      if (f[3].empty() || *end != '\0' || errno != 0 || v > UINT32_MAX || f[3][0] == '-') {
        *why = where + ": not a 32-bit number";
        return EINVAL;
      }
      rc = reg.setDword(key, f[1], static_cast<uint32_t>(v));
    } else if (f[2] == "sz") {
      rc = reg.setString(key, f[1], f[3]);
    } else {
      std::string stored;
      // The key file is found from the registry's own path, so a reader has to derive it from the
      // same registry to get the text back.
      rc = qelsys::protectSecret(qelsys::secretKeyPath(reg.path()), f[3], &stored);
      if (rc != 0) {
        *why = where + ": cannot protect " + f[1] + ": " + std::strerror(rc);
        return rc;
      }
      rc = reg.setString(key, f[1], stored);
    }
    if (rc != qelreg::kOk) {
      *why = where + ": cannot write " + f[1] + " (code " + std::to_string(rc) + ")";
      return rc;
    }
    report->defaults.push_back(f[0] + "\\" + f[1]);
  }
  return 0;
}

std::string defaultDataPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the search goes on with HOME.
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
    // getpwuid_r returns 0 with found null when the account has no entry, so both are tested. The
    // strings of pw lie in buf, so the directory is copied into home before buf goes out of scope.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  // A relative HOME ends here with "": the account's entry is consulted only when HOME is unset or
  // empty.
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
    // Reached when Path is missing or empty. The caller's directory goes first; the environment is
    // looked at only without one.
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
    // Written before the directories are made, so if one of them fails, the next run finds this
    // Path and goes on below it.
    rc = reg.setString(kProductKey, "Path", path);
    if (rc != qelreg::kOk) {
      *why = "cannot write Path to the registry (code " + std::to_string(rc) + ")";
      return rc;
    }
    report->pathWritten = true;
  }
  report->path = path;
  for (const char* sub : kFolderDirs) {
    // An empty entry in the options skips the cabinets or the defaults further down, but the
    // directories are made on every run, also below a kept Path.
    rc = makeDirs(path + sub, &report->created, why);
    if (rc != 0) return rc;
  }
  if (!opt.cabinetDirectory.empty()) {
    rc = registerCabinets(reg, opt.cabinetDirectory, report, why);
    if (rc != 0) return rc;
  }
  if (!opt.defaultsFile.empty()) return applyDefaults(reg, opt.defaultsFile, report, why);
  return 0;
}

}  // namespace qelsetup
