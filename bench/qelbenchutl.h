// qelbenchutl.h - what the benchmark programs share: the clock, child processes, files written
// the way a plain program makes them durable, and the row of three interleaved runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qelbench {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t);

// Starts a program (argv[0] a path) with stdout and stderr appended to out; -1 on failure.
pid_t spawn(const std::vector<std::string>& args, const std::string& out);
// The exit status, or -1 when it did not end within seconds (it is then killed).
int waitFor(pid_t pid, double seconds);
// spawn + waitFor.
int run(const std::vector<std::string>& args, const std::string& out, double seconds = 600);

// Writes data to path (a new file), fsyncs it and then its directory.
bool durableFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
// The regular files in dir (0 when it cannot be read).
int filesIn(const std::string& dir);
// Removes everything inside dir, keeping dir.
void emptyDir(const std::string& dir);
// The resident set of a process in KiB (VmRSS), 0 when unknown.
long residentKiB(pid_t pid);

// Three (or more) runs of one figure: the values in run order, their minimum and median.
struct Runs {
  std::vector<double> v;
  double min() const;
  double median() const;
};
// "a b c  min m  median d" with the given precision.
std::string show(const Runs& r, int precision);

}  // namespace qelbench
