// qelwutrc.h - the monitoring utility's trace: two files qelwmutl1.trc and qelwmutl2.trc in
// the trace directory of the installation (the transfer utility's, "<Path>/DorAre/"), used in
// turn: once the open one has reached the size limit, the other is started empty.
//
// Lines are "%Y/%m/%d %H:%M:%S [thread] text", the text formatted printf-style from a format
// the compiler checks against its arguments. Control bytes of the text but TAB become blanks, so a
// call is one line. Without the option `Trace`, without an installation path, or when the
// first file cannot be opened, nothing is written. Callers never pass a password.
// Safe from any thread: one mutex orders whole lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qelreg.h"
#include "qelsysthread.h"

namespace qelwu {

class Trace {
 public:
  static constexpr uint32_t kDefaultFileSize = 0x20000;

  static Trace& instance();

  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Reads `Trace` and `TraceFileSize` under "...\Document Manager\Utility\Option" and the
  // installation path; opens the first file when tracing is on. Returns whether it is.
  bool start(qelreg::Registry& reg);
  // Traces into dir (with a trailing '/'; "" turns tracing off) with this size limit.
  bool open(const std::string& dir, uint64_t limit);
  // Ends tracing: the files are closed and their names dropped.
  void close();
  bool on() const;

  void out(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void write(const std::string& line) QEL_REQUIRES(mu_);

  mutable qelsys::Mutex mu_;
  std::string dir_ QEL_GUARDED_BY(mu_);
  std::FILE* file_ QEL_GUARDED_BY(mu_) = nullptr;
  int number_ QEL_GUARDED_BY(mu_) = 0;  // 1 or 2 while open
  uint64_t size_ QEL_GUARDED_BY(mu_) = 0;
  uint64_t limit_ QEL_GUARDED_BY(mu_) = kDefaultFileSize;
};

}  // namespace qelwu

// One line of the utility's trace.
#define QELWU_TRACE(...) ::qelwu::Trace::instance().out(__VA_ARGS__)
