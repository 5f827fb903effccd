// qelwkdat.cpp - data file names, the exclusive create and the writes.
#include "qelwkdat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "qeldf.h"
#include "qelsysfile.h"
#include "qelsysthread.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

// The store's source name and the name of the routine this was: kept on purpose, they are
// what the trace lines have always said.
// Where the search for a free name starts, per directory and extension: found once by one
// listing of the directory, moved past each name the cabinet takes and back to a name it
// frees, so a store does not try every taken name of a full folder. Another process's names
// are still found by the exclusive create, which stays the final check.
struct NameHints {
  qelsys::Mutex mu;
  std::map<std::string, long long> next QEL_GUARDED_BY(mu);
};

NameHints& hints() {
  static NameHints h;  // goes with the library; no store runs once it is unloaded
  return h;
}

std::string hintKey(const std::string& dir, const char* ext) {
  return dir + '\0' + (ext != nullptr ? ext : "");
}

constexpr const char* kModule = "qelwkstr";
constexpr const char* kSig = "MakeUniqueFile(char*,char*,char*,char*)";

}  // namespace

ssize_t FileIo::write(int fd, const void* data, std::size_t len) { return ::write(fd, data, len); }

int FileIo::fsync(int fd) { return ::fsync(fd); }

void FileIo::startWriteback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

FileIo& FileIo::real() {
  // Never destroyed, since stores may run while the process exits; kept in static storage, so
  // unloading the library leaves no heap block behind.
  alignas(FileIo) static unsigned char storage[sizeof(FileIo)];
  static FileIo* io = new (storage) FileIo;
  return *io;
}

int createDataFile(const std::string& dir, const char* prefix, const char* ext, int* fd,
                   std::string* path) {
  std::string base;
  if (!qelsys::absoluteDirectory(dir.empty() ? "/" : dir, &base)) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "create temp file failed");
    return QELDF_RC_NO_FILE_NAME;
  }
  qelsys::NumberedName name{prefix, 4, ext, 0, kLastDataFileNumber};
  const std::string key = hintKey(base, ext);
  {
    NameHints& h = hints();
    qelsys::MutexLock lock(h.mu);
    auto it = h.next.find(key);
    if (it == h.next.end()) {
      const long long first = qelsys::firstFreeNumber(base, name);
      // insert, not emplace or []: those instantiate a symbol the library would export.
      it = h.next.insert(std::make_pair(key, first < 0 ? 0 : first)).first;
    }
    if (it->second <= kLastDataFileNumber) name.first = static_cast<int>(it->second);
  }
  int number = 0;
  qelsys::CreateResult result = qelsys::createNumberedFile(base, name, fd, path, &number);
  if (result == qelsys::CreateResult::AllTaken && name.first > 0) {
    name.last = name.first - 1;  // names freed below the hint by another process
    name.first = 0;
    result = qelsys::createNumberedFile(base, name, fd, path, &number);
  }
  switch (result) {
    case qelsys::CreateResult::Created: {
      NameHints& h = hints();
      qelsys::MutexLock lock(h.mu);
      auto it = h.next.insert(std::make_pair(key, 0LL)).first;
      if (number >= it->second) it->second = static_cast<long long>(number) + 1;
      return QELDF_RC_OK;
    }
    case qelsys::CreateResult::TooLong:
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "create temp file failed: path too long [%s]",
                  base.c_str());
      return QELDF_RC_NO_FILE_NAME;
    case qelsys::CreateResult::Refused:  // the directory itself refuses: no name will do
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "open temp file failed [%s] errno %d",
                  base.c_str(), errno);
      return QELDF_RC_NO_FILE_NAME;
    case qelsys::CreateResult::AllTaken:
      break;
  }
  QELWL_TRACE(kModule, __LINE__, kSig, 1, "create temp file failed");
  return QELDF_RC_NO_FILE_NAME;
}

void forgetDataFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash) return;
  const std::string dir = path.substr(0, slash + 1);
  const std::string stem = path.substr(slash + 1, dot - slash - 1);
  if (stem.size() < 7 || stem.compare(0, 3, "QEL") != 0) return;
  long long n = 0;
  for (size_t i = 3; i < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9' || i > 12) return;
    n = n * 10 + (stem[i] - '0');
  }
  NameHints& h = hints();
  qelsys::MutexLock lock(h.mu);
  auto it = h.next.find(hintKey(dir, path.c_str() + dot + 1));
  if (it != h.next.end() && n < it->second) it->second = n;
}

void forgetDataFileHints() {
  NameHints& h = hints();
  qelsys::MutexLock lock(h.mu);
  h.next.clear();
}

int writeAll(FileIo& io, int fd, const char* data, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = io.write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC && errno != EDQUOT) {
      QELWL_TRACE(kModule, __LINE__, "StoreData", 1, "write error");
      return QELDF_RC_WRITE_ERROR;
    }
    if (n <= 0) {
      QELWL_TRACE(kModule, __LINE__, "StoreData", 1, "disk full");
      return QELDF_RC_DISK_FULL;
    }
    done += static_cast<std::size_t>(n);
  }
  return QELDF_RC_OK;
}

bool syncDirectory(FileIo& io, const std::string& dir) {
  const int d = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  const bool ok = io.fsync(d) == 0;
  ::close(d);
  return ok;
}

}  // namespace qelwk
