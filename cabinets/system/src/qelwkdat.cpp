// qelwkdat.cpp - data file names, the exclusive create and the writes.
#include "qelwkdat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "qeldf.h"
#include "qelsysfile.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

// The store's source name and the name of the routine this was: kept on purpose, they are
// what the trace lines have always said.
constexpr const char* kModule = "qelwkstr";
constexpr const char* kSig = "MakeUniqueFile(char*,char*,char*,char*)";

}  // namespace

ssize_t FileIo::write(int fd, const void* data, std::size_t len) { return ::write(fd, data, len); }

int FileIo::fsync(int fd) { return ::fsync(fd); }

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
  const qelsys::NumberedName name{prefix, 4, ext, 0, kLastDataFileNumber};
  switch (qelsys::createNumberedFile(base, name, fd, path)) {
    case qelsys::CreateResult::Created:
      return QELDF_RC_OK;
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
