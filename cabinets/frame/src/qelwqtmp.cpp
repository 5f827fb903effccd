// qelwqtmp.cpp - exclusive creation of numbered temporary files.
#include "qelwqtmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace qelwq {

namespace {

constexpr int kLastNumber = 9999;

// The directory as an absolute path with a trailing '/', "" when it cannot be made one.
std::string absoluteDirectory(const std::string& directory) {
  std::string dir = directory.empty() ? systemTempDirectory() : directory;
  if (dir.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return {};
    std::string base = cwd;
    if (base.back() != '/') base += '/';
    dir = base + dir;
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string systemTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] == '/' ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool makeUniqueTempFile(const std::string& directory, const char* prefix, const char* extension,
                        std::string* out, int* fd) {
  out->clear();
  const std::string dir = absoluteDirectory(directory);
  if (dir.empty()) return false;
  if (prefix == nullptr) prefix = "";
  if (extension == nullptr) extension = "";
  char path[PATH_MAX];
  for (int n = 1; n <= kLastNumber; ++n) {
    const int len = std::snprintf(path, sizeof path, "%s%s%d.%s", dir.c_str(), prefix, n,
                                  extension);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path) return false;
    const int d = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d < 0) {
      // A name in use (also a dangling link) moves on to the next number; any other failure
      // (no such directory, no permission, name too long) is the same for every number.
      if (errno == EEXIST) continue;
      return false;
    }
    if (fd != nullptr) {
      *fd = d;
    } else {
      close(d);
    }
    *out = path;
    return true;
  }
  return false;
}

}  // namespace qelwq
