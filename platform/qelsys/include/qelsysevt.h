// qelsysevt.h - named events: a name that marks one running program on this machine for this
// account, and the single-instance rule built on it.
//
// A named event is a lock the kernel holds (flock) on the file <runtime dir>/<name>.lock; it goes
// away with the process that holds it, however that process ends, so a crash leaves nothing
// behind that stops the next start. Beside it the holder listens on the local socket
// <runtime dir>/<name>.sock, over which a later start asks it to come forward.
//
// The runtime directory is $QEL_RUNTIME_DIR when set and absolute, else $XDG_RUNTIME_DIR when
// absolute, else <temporary directory>qel-<uid>/ (created with mode 0700; refused when another
// account owns it or others may write it). Tests set QEL_RUNTIME_DIR, so parallel tests never
// meet.
//
// Threads: a NamedEvent is used by one thread; the free functions are safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace qelsys {

// The runtime directory with a trailing '/', created when missing; "" when none can be had
// (errno says why).
std::string runtimeDirectory();

class NamedEvent {
 public:
  enum class Result {
    Created,  // this process holds the event now
    Exists,   // another process holds it: another instance runs
    Failed    // no runtime directory, a name with '/' or NUL, or the lock file cannot be made
  };

  NamedEvent() = default;
  ~NamedEvent();  // releases the lock and removes the socket
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Takes the event. With Created the process also listens for later starts (listenFd()).
  Result create(std::string_view name);

  // The listening local socket (-1 when it could not be made; the event still holds). It
  // becomes readable when a later start asks this process to come forward.
  int listenFd() const { return listenFd_; }
  // Accepts and closes every pending request; returns how many there were.
  int takeRequests();

 private:
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::string socketPath_;
};

// Whether some process holds the named event now (the lock is tried, never taken for long).
bool namedEventExists(std::string_view name);

// Asks the holder of the named event to come forward. True when the request was delivered.
bool requestForeground(std::string_view name);

}  // namespace qelsys
