// qelsysproc.cpp - child processes with posix_spawn, waits with a time-out, reaping, and
// detached work.
#include "qelsysproc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace qelsys {

namespace {

// Keeps the object holding this code loaded for the rest of the process (once).
void pinThisObject() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pinThisObject), &info) != 0 && info.dli_fname != nullptr) {
      // RTLD_NOLOAD only takes a reference to what is loaded already; RTLD_NODELETE keeps it.
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  });
}

}  // namespace

int startProcess(const ProcessSpec& spec, pid_t* pid) {
  if (spec.program.empty() || spec.program.find('\0') != std::string::npos) return ENOENT;
  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  int rc = 0;
  for (int fd = 0; fd <= 2 && rc == 0; ++fd) {
    rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                          0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0 && !spec.workDir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&actions, spec.workDir.c_str());
  }
  posix_spawnattr_t attr;
  if (rc == 0) rc = posix_spawnattr_init(&attr);
  if (rc == 0) {
    // The child starts with the default signal dispositions and an empty signal mask.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    rc = posix_spawn(&child, spec.program.c_str(), &actions, &attr, argv.data(), environ);
    if (rc == 0) *pid = child;
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

WaitResult waitProcess(pid_t pid, int timeoutMs, int* status) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid, &st, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) {
      if (WIFEXITED(st)) {
        *status = WEXITSTATUS(st);
        return WaitResult::Exited;
      }
      if (WIFSIGNALED(st)) {
        *status = WTERMSIG(st);
        return WaitResult::Signalled;
      }
      continue;  // stopped or continued: not an end
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (Clock::now() >= deadline) {
      reapLater(pid);
      return WaitResult::TimedOut;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

void reapLater(pid_t pid) {
  const bool started = runDetached([pid] {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  });
  if (!started) {
    // No thread: reap now if it has ended; otherwise it stays until the process ends.
    int st = 0;
    waitpid(pid, &st, WNOHANG);
  }
}

bool runDetached(std::function<void()> fn) {
  pinThisObject();
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qelsys
