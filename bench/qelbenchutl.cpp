// qelbenchutl.cpp - the benchmark programs' clock, children, durable files and runs.
#include "qelbenchutl.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Gives the benchmark programs child processes, durable writes, directory helpers and statistics
// over repeated runs. run is spawn followed by waitFor, and a child started with spawn alone must
// be handed to waitFor later, which reaps it. Failures come back as values (-1, false, 0 or an
// empty string), so the caller decides whether to stop.
extern char** environ;

namespace qelbench {

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  // The pointers lead into args, which outlives the call. argv[0] must be a path, since
  // posix_spawn does not search PATH.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Append mode lets several children share one log without overwriting each other.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int waitFor(pid_t pid, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    int status = 0;
    // A death by signal is reported as in a shell: SIGTERM (15) gives 143.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Reached only at the time limit, after the child was killed and reaped.
  return -1;
}

int run(const std::vector<std::string>& args, const std::string& out, double seconds) {
  const pid_t pid = spawn(args, out);
  return pid < 0 ? -1 : waitFor(pid, seconds);
}

bool durableFile(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  // A short write counts as failure and is not continued.
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
            ::fsync(fd) == 0;
  ::close(fd);
  const std::string dir = std::filesystem::path(path).parent_path().string();
  // Syncing the file does not secure its name; that needs a sync of the directory.
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ok = ok && d >= 0 && ::fsync(d) == 0;
  if (d >= 0) ::close(d);
  return ok;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int filesIn(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int n = 0;
  // Entries whose type the file system does not report are not counted.
  while (const dirent* e = ::readdir(d))
    if (e->d_type == DT_REG) ++n;
  ::closedir(d);
  return n;
}

void emptyDir(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (in >> word)
    if (word == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
  // Also the answer for a process that is gone.
  return 0;
}

double Runs::min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double Runs::median() const {
  if (v.empty()) return 0;
  // Sorts a copy, because callers pair the values of v by run number.
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  // An even count takes the middle two: 1, 2, 3, 10 gives 2.5.
  return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
}

std::string show(const Runs& r, int precision) {
  std::string out;
  char b[64];
  for (double x : r.v) {
    std::snprintf(b, sizeof b, "%.*f ", precision, x);
    out += b;
  }
  std::snprintf(b, sizeof b, " min %.*f  median %.*f", precision, r.min(), precision, r.median());
  return out + b;
}

}  // namespace qelbench
