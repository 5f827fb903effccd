// qelsysevt.cpp - named events: flock on a lock file in the runtime directory, and a local
// socket beside it for the request to come forward.
#include "qelsysevt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qelsysfile.h"

namespace qelsys {
namespace {

bool validName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return name != "." && name != "..";
}

// The directory must be ours and closed to others, or a peer could take the name first.
bool usableDirectory(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

int openLock(std::string_view name) {
  const std::string dir = runtimeDirectory();
  if (dir.empty() || !validName(name)) {
    if (errno == 0) errno = EINVAL;
    return -1;
  }
  const std::string path = dir + std::string(name) + ".lock";
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool socketAddress(std::string_view name, sockaddr_un* addr, std::string* path) {
  const std::string dir = runtimeDirectory();
  if (dir.empty() || !validName(name)) return false;
  *path = dir + std::string(name) + ".sock";
  if (path->size() >= sizeof addr->sun_path) return false;  // a path that does not fit: no socket
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->c_str(), path->size());
  return true;
}

}  // namespace

std::string runtimeDirectory() {
  errno = 0;
  for (const char* var : {"QEL_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || v[0] != '/') continue;
    std::string dir = v;
    if (dir.back() != '/') dir += '/';
    if (var[0] == 'Q') ::mkdir(dir.c_str(), 0700);  // a test's own directory may be new
    return usableDirectory(dir) ? dir : std::string();
  }
  std::string dir = tempDirectory() + "qel-" + std::to_string(::getuid()) + "/";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return usableDirectory(dir) ? dir : std::string();
}

NamedEvent::~NamedEvent() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());  // still under our lock: nobody else bound it
  }
  if (lockFd_ >= 0) ::close(lockFd_);  // closing the descriptor releases the lock
}

NamedEvent::Result NamedEvent::create(std::string_view name) {
  if (lockFd_ >= 0) return Result::Failed;
  const int fd = openLock(name);
  if (fd < 0) return Result::Failed;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return e == EWOULDBLOCK ? Result::Exists : Result::Failed;
  }
  lockFd_ = fd;
  // The socket a crashed holder left is stale: the lock is ours, so nobody listens on it.
  sockaddr_un addr;
  if (socketAddress(name, &addr, &socketPath_)) {
    ::unlink(socketPath_.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(s, 8) == 0) {
      listenFd_ = s;
    } else if (s >= 0) {
      ::close(s);
    }
  }
  return Result::Created;
}

int NamedEvent::takeRequests() {
  int n = 0;
  if (listenFd_ < 0) return 0;
  for (;;) {
    const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ::close(c);
    ++n;
  }
  return n;
}

bool namedEventExists(std::string_view name) {
  const int fd = openLock(name);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool requestForeground(std::string_view name) {
  sockaddr_un addr;
  std::string path;
  if (!socketAddress(name, &addr, &path)) return false;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int rc;
  do {
    rc = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  ::close(s);
  return rc == 0;
}

}  // namespace qelsys
