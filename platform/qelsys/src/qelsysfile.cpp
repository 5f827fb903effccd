// qelsysfile.cpp - temporary directory, absolute directories and numbered files.
#include "qelsysfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace qelsys {

std::string tempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] == '/' ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool absoluteDirectory(const std::string& dir, std::string* out) {
  if (dir.empty() || dir.find('\0') != std::string::npos) return false;
  std::string abs = dir;
  if (abs.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    std::string base = cwd;
    if (base.back() != '/') base += '/';
    abs = base + abs;
  }
  if (abs.back() != '/') abs += '/';
  *out = std::move(abs);
  return true;
}

CreateResult createNumberedFile(const std::string& dir, const NumberedName& name, int* fd,
                                std::string* path, int* number) {
  const char* prefix = name.prefix != nullptr ? name.prefix : "";
  const char* extension = name.extension != nullptr ? name.extension : "";
  char candidate[PATH_MAX];
  for (int n = name.first; n <= name.last; ++n) {
    const int len = std::snprintf(candidate, sizeof candidate, "%s%s%0*d.%s", dir.c_str(),
                                  prefix, name.width, n, extension);
    if (len < 0 || static_cast<size_t>(len) >= sizeof candidate) return CreateResult::TooLong;
    int d;
    do {
      d = ::open(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (d < 0 && errno == EINTR);
    if (d >= 0) {
      *fd = d;
      *path = candidate;
      if (number != nullptr) *number = n;
      return CreateResult::Created;
    }
    if (errno != EEXIST) return CreateResult::Refused;
  }
  return CreateResult::AllTaken;
}

}  // namespace qelsys
