// qelwmcpytrc.h - the utility's trace: an always-open text file and two trace files.
//
// Every line goes to the always-open file "qelwmcpy/qelwmcpy.txt" in the trace directory (below
// the working directory when there is no installation path). While `Trace` is set, the line also
// goes, as "%Y/%m/%d %H:%M:%S [thread] text", to "qelwmcpy1.trc" or "qelwmcpy2.trc" in the trace
// directory: the open one is emptied and the other taken once it has reached the switch size.
// The always-open file starts again empty when it reaches the switch size. Callers never pass
// a password. Safe from any thread: one mutex orders the lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "qelreg.h"
#include "qelsysthread.h"

namespace qelwmcpy {

class Trace {
 public:
  static constexpr uint64_t kSwitchSize = 0x200000;

  // The utility's one trace.
  static Trace& instance();

  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Finds the trace directory from the installation path `Path` under "SOFTWARE\TORVANE\Quarrix
  // Varnok": "<Path>/DorAre/" and `Trace` 1 when it is set, else no directory and `Trace` 0.
  // Opens the always-open file (emptied). Returns the `Trace` found.
  int locateTraceFiles(qelreg::Registry& reg);
  // The same with the directory given ("" for none): tests, and locateTraceFiles itself.
  void open(const std::string& traceDir, int traceOn);
  void close();

  // The option `Trace` read from the registry overrides what locateTraceFiles found.
  void setTrace(int on);
  int trace() const;
  const std::string& traceDirectory() const { return dir_; }  // set before threads start

  void traceLine(std::string_view text);
  void traceNumber(std::string_view text, long long n);
  void traceHex(std::string_view text, unsigned long long n);

  // Tests: a smaller switch size.
  void setSwitchSize(uint64_t bytes);

 private:
  void writeTrace(const std::string& line) QEL_REQUIRES(mu_);

  mutable qelsys::Mutex mu_;
  std::string dir_;
  std::string textPath_ QEL_GUARDED_BY(mu_);
  std::FILE* text_ QEL_GUARDED_BY(mu_) = nullptr;
  uint64_t textSize_ QEL_GUARDED_BY(mu_) = 0;
  std::FILE* trc_ QEL_GUARDED_BY(mu_) = nullptr;
  int trcNumber_ QEL_GUARDED_BY(mu_) = 0;  // 0 none open, 1 or 2
  uint64_t trcSize_ QEL_GUARDED_BY(mu_) = 0;
  int trace_ QEL_GUARDED_BY(mu_) = 0;
  uint64_t switchSize_ QEL_GUARDED_BY(mu_) = kSwitchSize;
};

// The trace directory of the installation: "<Path>/DorAre/" where `Path` is the installation
// path under HKEY_LOCAL_MACHINE "SOFTWARE\TORVANE\Quarrix Varnok"; "" when it is not set. The
// monitoring utility writes its trace files into the same directory.
std::string traceDirectoryOf(qelreg::Registry& reg);

// Shorthands for the utility's trace.
void traceLine(std::string_view text);
void traceNumber(std::string_view text, long long n);

}  // namespace qelwmcpy
