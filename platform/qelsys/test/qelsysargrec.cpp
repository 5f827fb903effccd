// qelsysargrec - a test helper that records how it was started: it writes its working
// directory, then each argument, then the number of open descriptors above 2, one per line
// ("cwd=...", "arg=...", "fds=N"), to the file named by QEL_ARGREC_OUT (appending, one record
// per run, ended by a line "end"), and its process id to the file QEL_ARGREC_PID when that is
// set. Then it sleeps QEL_ARGREC_SLEEP seconds, raises
// QEL_ARGREC_SIGNAL when set, and exits with QEL_ARGREC_EXIT (default 0).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string rec;
  char cwd[PATH_MAX];
  rec += std::string("cwd=") + (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
  for (int i = 1; i < argc; ++i) rec += std::string("arg=") + argv[i] + "\n";
  int fds = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      const int n = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && n > 2 && n != own) ++fds;
    }
    closedir(d);
  }
  rec += "fds=" + std::to_string(fds) + "\nend\n";
  if (const char* out = std::getenv("QEL_ARGREC_OUT")) {
    const int fd = open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (write(fd, rec.data(), rec.size()) < 0) return 99;
      close(fd);
    }
  }
  if (const char* pidFile = std::getenv("QEL_ARGREC_PID")) {
    const std::string pid = std::to_string(getpid()) + "\n";
    const int fd = open(pidFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (write(fd, pid.data(), pid.size()) < 0) return 99;
      close(fd);
    }
  }
  if (const char* s = std::getenv("QEL_ARGREC_SLEEP")) sleep(static_cast<unsigned>(std::atoi(s)));
  if (const char* s = std::getenv("QEL_ARGREC_SIGNAL")) raise(std::atoi(s));
  const char* code = std::getenv("QEL_ARGREC_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
