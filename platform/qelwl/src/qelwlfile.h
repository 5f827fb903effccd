// qelwlfile.h - an append-only file known by its path, shared by every thread of the process.
// The file is opened at the first write after the path was set (O_WRONLY | O_CREAT | O_APPEND |
// O_NOFOLLOW | O_CLOEXEC, mode 0600) and stays open until the path is set again or close() is
// called. Each write is one write(2), so with O_APPEND a line is never mixed with another, from
// this process or any other. A file that cannot be opened drops the line; the next write tries
// again. Safe from any thread: the path and descriptor are guarded by mutex_; the write itself
// runs without the lock, on a descriptor that stays open until the last writer is done.
// setWritable(false) closes the file and returns once every write in progress has ended; until
// setWritable(true) no line is written and the file is not opened again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace qelwl {

class AppendFile {
 public:
  // resolve turns the configured path into the path to open ("" = none); called under the lock
  // each time the file is opened.
  using Resolver = std::string (*)(const std::string& configured);
  explicit AppendFile(Resolver resolve) : resolve_(resolve) {}

  // Stores the configured path and closes the current file.
  void configure(std::string configured);
  void close();
  void setWritable(bool writable);
  void write(const char* data, size_t size);

 private:
  struct Fd {
    explicit Fd(int fd) : fd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
  };

  std::shared_ptr<Fd> openLocked();

  const Resolver resolve_;
  std::mutex mutex_;
  std::string configured_;   // guarded by mutex_
  std::shared_ptr<Fd> fd_;   // guarded by mutex_
  bool writable_ = true;     // guarded by mutex_
  int writing_ = 0;          // guarded by mutex_; writes in progress
  std::condition_variable idle_;  // signalled when a write ends
};

}  // namespace qelwl
