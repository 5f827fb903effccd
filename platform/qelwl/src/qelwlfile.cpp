// qelwlfile.cpp - the append-only file (see qelwlfile.h).
#include "qelwlfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qelwl {

AppendFile::Fd::~Fd() { ::close(fd); }

void AppendFile::configure(std::string configured) {
  std::shared_ptr<Fd> old;
  std::lock_guard<std::mutex> lock(mutex_);
  configured_ = std::move(configured);
  old.swap(fd_);  // closed when the last writer lets go of it
}

void AppendFile::close() {
  std::shared_ptr<Fd> old;
  std::lock_guard<std::mutex> lock(mutex_);
  old.swap(fd_);
}

void AppendFile::setWritable(bool writable) {
  std::shared_ptr<Fd> old;
  std::unique_lock<std::mutex> lock(mutex_);
  writable_ = writable;
  if (writable) return;
  old.swap(fd_);
  idle_.wait(lock, [&] { return writing_ == 0; });
}

std::shared_ptr<AppendFile::Fd> AppendFile::openLocked() {
  if (fd_) return fd_;
  std::string path = resolve_(configured_);
  if (path.empty()) return nullptr;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  try {
    fd_ = std::make_shared<Fd>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd_;
}

void AppendFile::write(const char* data, size_t size) {
  std::shared_ptr<Fd> fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writable_) return;
    fd = openLocked();
    if (!fd) return;
    ++writing_;
  }
  // One write of the whole line; it is only repeated when a signal came before any byte went.
  while (::write(fd->fd, data, size) < 0 && errno == EINTR) {
  }
  fd.reset();  // the file is closed by the time setWritable(false) returns
  std::lock_guard<std::mutex> lock(mutex_);
  if (--writing_ == 0) idle_.notify_all();
}

}  // namespace qelwl
