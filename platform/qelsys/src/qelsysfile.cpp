// qelsysfile.cpp - temporary directory, absolute directories and numbered files.
#include "qelsysfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <vector>

namespace qelsys {

// Creates, places and finds files while leaving names already in use alone. createNumberedFile
// claims the first free numbered name by creating it, placeNoReplace moves a finished file by
// rename, hard link or copy, and firstFreeNumber only looks. A numbered path is the directory
// string and the name simply joined, so the directory needs the trailing slash that tempDirectory
// and absoluteDirectory add.
std::string tempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] == '/' ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Works on the text alone: links and dot parts stay unresolved and the directory need not exist.
// With /srv as working directory, "a/b" becomes "/srv/a/b/". On failure *out is left as it was.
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

// O_EXCL makes the test and the creation one step, so two processes cannot both get a number.
// Prefix "p", width 3, extension "tif" and number 7 give "p007.tif". The outputs are set only for
// Created, and the caller then owns the descriptor.
CreateResult createNumberedFile(const std::string& dir, const NumberedName& name, int* fd,
                                std::string* path, int* number) {
  const char* prefix = name.prefix != nullptr ? name.prefix : "";
  const char* extension = name.extension != nullptr ? name.extension : "";
  char candidate[PATH_MAX];
  if (name.first > name.last) return CreateResult::AllTaken;
  for (int n = name.first;; ++n) {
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
    // Only a taken name is worth trying the next number.
    if (errno != EEXIST) return CreateResult::Refused;
    if (n == name.last) break;  // never past last, which may be INT_MAX
  }
  return CreateResult::AllTaken;
}

namespace {

int openRetry(const char* path, int flags, mode_t mode = 0) {
  int d;
  do {
    d = ::open(path, flags, mode);
  } while (d < 0 && errno == EINTR);
  return d;
}

// write may take fewer bytes than it was given, so the loop goes on from where it stopped.
bool writeAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Stands in for a rename between file systems. The source goes last, after the copy is written,
// synced and closed; a copy that fails is removed again and the source stays.
PlaceResult copyExclusive(const std::string& from, const std::string& to) {
  const int in = openRetry(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return PlaceResult::Failed;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    errno = e;
    return PlaceResult::Failed;
  }
  // The copy keeps the permission bits of the file it replaces, as a rename would.
  const int out = openRetry(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            st.st_mode & 0777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    errno = e;
    return e == EEXIST ? PlaceResult::Exists : PlaceResult::Failed;
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!writeAll(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok) ok = ::fsync(out) == 0;
  const int e = errno;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    errno = e;
    return PlaceResult::Failed;
  }
  ::unlink(from.c_str());
  return PlaceResult::Placed;
}

}  // namespace

// Tries the rename that refuses an existing target first. EXDEV means two file systems, where only
// a copy can work; EINVAL or ENOSYS means that this kind of rename is not supported, which leads
// to the link below.
PlaceResult placeNoReplace(const std::string& from, const std::string& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0) {
    return PlaceResult::Placed;
  }
  if (errno == EEXIST) return PlaceResult::Exists;
  if (errno == EXDEV) return copyExclusive(from, to);
  if (errno != EINVAL && errno != ENOSYS) return PlaceResult::Failed;
  // No such rename on this file system: a link never replaces a name either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return PlaceResult::Placed;
  }
  if (errno == EEXIST) return PlaceResult::Exists;
  if (errno == EXDEV) return copyExclusive(from, to);
  return PlaceResult::Failed;
}

// Opening read-only also works for a directory, whose entries need a sync of their own after a
// rename.
bool syncPath(const std::string& path) {
  const int d = openRetry(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (d < 0) return false;
  const bool ok = ::fsync(d) == 0;
  ::close(d);
  return ok;
}

// Starts write-out without waiting for it, so this is no replacement for fsync. With a step of
// 100, two writes of 60 start it once, at the second, and the count returns to 0, not 20.
void Writeback::wrote(int fd, size_t bytes) {
  pending_ += bytes;
  if (pending_ < step_) return;
  pending_ = 0;
  // Offset and length 0: every dirty page of the file; those already on their way are passed.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Gives -1 when the directory cannot be read, and last + 1 when the whole range is taken. The
// answer can be outdated at once, as nothing is reserved.
long long firstFreeNumber(const std::string& dir, const NumberedName& name) {
  const std::string prefix = name.prefix != nullptr ? name.prefix : "";
  const std::string suffix = std::string(".") + (name.extension != nullptr ? name.extension : "");
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -1;
  std::vector<long long> used;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() <= prefix.size() + suffix.size() || n.compare(0, prefix.size(), prefix) != 0 ||
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    // The width is a minimum: with width 3, "007" and "1000" count but "07" does not. INT_MAX has
    // ten digits, and that limit also keeps v from overflowing.
    if (digits.size() < static_cast<size_t>(name.width) || digits.size() > 10) continue;
    long long v = 0;
    bool ok = true;
    for (char c : digits) {
      ok = ok && c >= '0' && c <= '9';
      v = v * 10 + (c - '0');
    }
    // A number written with more zeros than its width asks for is not one of these names.
    if (!ok || (digits.size() > static_cast<size_t>(name.width) && digits[0] == '0')) continue;
    if (v >= name.first && v <= name.last) used.push_back(v);
  }
  ::closedir(d);
  std::sort(used.begin(), used.end());
  long long next = name.first;
  for (long long v : used) {
    // The sorted order lets the first gap end the search: from 1 with 1, 2 and 4 used, next stops
    // at 3.
    if (v > next) break;
    if (v == next) ++next;
  }
  return next;
}

}  // namespace qelsys
