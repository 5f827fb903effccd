// qelwusig.cpp - qelwsSignalHandler: interrupt, termination, hang-up and quit (the break key)
// are recorded and reported through a pipe, so that the program takes its shutdown path on its
// own thread; abort, floating-point error, illegal instruction and invalid memory access end
// the process with the signal's default action after one line on standard error. Only
// async-signal-safe calls are made in the handler.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "qelsysthread.h"
#include "qelwuimpl.h"

namespace {

std::atomic<int> gWriteFd{-1};
std::atomic<int> gReadFd{-1};
std::atomic<int> gPending{0};
qelsys::Mutex gPipeMu;

void writeText(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  ssize_t r = write(STDERR_FILENO, text, n);
  (void)r;
}

}  // namespace

extern "C" {

QELWU_API void qelwsSignalHandler(int sig) {
  const int savedErrno = errno;
  switch (sig) {
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT: {
      gPending.store(sig);
      const int fd = gWriteFd.load();
      if (fd >= 0) {
        const char byte = static_cast<char>(sig);
        ssize_t r = write(fd, &byte, 1);
        (void)r;
      }
      break;
    }
    default:
      writeText("qelwu: fatal signal, the process ends\n");
      signal(sig, SIG_DFL);
      raise(sig);
      break;
  }
  errno = savedErrno;
}

QELWU_API int qelwsSignalFd(void) {
  qelsys::MutexLock lock(gPipeMu);
  if (gReadFd.load() >= 0) return gReadFd.load();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    QELWU_TRACE(1, "qelwsSignalFd: pipe failed, errno[%d]", errno);
    return -1;
  }
  gReadFd.store(fds[0]);
  gWriteFd.store(fds[1]);
  return fds[0];
}

QELWU_API int qelwsSignalPending(void) { return gPending.load(); }

}  // extern "C"
