// qelwqtmp.cpp - numbered temporary files of the local cabinets.
#include "qelwqtmp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "qelsysfile.h"

namespace qelwq {

std::string systemTempDirectory() { return qelsys::tempDirectory(); }

bool makeUniqueTempFile(const std::string& directory, const char* prefix, const char* extension,
                        std::string* out, int* fd) {
  out->clear();
  std::string dir;
  if (!qelsys::absoluteDirectory(directory.empty() ? qelsys::tempDirectory() : directory, &dir))
    return false;
  int d = -1;
  const qelsys::NumberedName name{prefix, 0, extension, 1, 9999};
  if (qelsys::createNumberedFile(dir, name, &d, out) != qelsys::CreateResult::Created) {
    out->clear();
    return false;
  }
  if (fd != nullptr) {
    *fd = d;
  } else {
    close(d);
  }
  return true;
}

namespace {

// "<prefix><n>.<ext>" with n from 1 to 9999 written without leading zeros.
bool isTempName(const char* name, const char* prefix, const char* extension) {
  const std::size_t p = std::strlen(prefix);
  if (std::strncmp(name, prefix, p) != 0) return false;
  const char* digits = name + p;
  const char* end = digits;
  while (*end >= '0' && *end <= '9') ++end;
  const std::size_t n = static_cast<std::size_t>(end - digits);
  if (n == 0 || n > 4 || digits[0] == '0' || *end != '.') return false;
  return std::strcmp(end + 1, extension) == 0;
}

}  // namespace

int TempDirectoryClaim::claim(const std::string& directory, const char* prefix,
                              const char* extension) {
  release();
  std::string dir;
  if (!qelsys::absoluteDirectory(directory.empty() ? qelsys::tempDirectory() : directory, &dir))
    return -1;
  // The lock is on the directory itself, so the directory holds nothing of it.
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return -1;
  int removed = 0;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    // No other running cabinet uses the directory.
    if (DIR* d = ::opendir(dir.c_str())) {
      const uid_t me = ::geteuid();
      while (const dirent* e = ::readdir(d)) {
        if (!isTempName(e->d_name, prefix, extension)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != me)
          continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
      }
      ::closedir(d);
    }
  }
  // Shared from here on, so that other processes' starts see this one running.
  ::flock(fd_, LOCK_SH);
  return removed;
}

void TempDirectoryClaim::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qelwq
