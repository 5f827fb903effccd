// qelwmcpytrc.cpp - the utility's trace files.
#include "qelwmcpytrc.h"

#include <sys/stat.h>

#include <ctime>
#include <sstream>
#include <thread>

namespace qelwmcpy {

namespace {

// Appends trace lines to a text file that stays open and, while tracing is on and a directory is
// known, to one of two alternating files. traceLine cleans the text, writes it under mu_ and hands
// a stamped copy to writeTrace, which relies on that lock being held. Both paths count written
// bytes against the same switch size. Until open has run there is neither a file nor a directory,
// so lines are dropped silently.
constexpr const char* kInstallKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";

// A file emptied for writing, mode 0600, closed on exec.
std::FILE* openEmptied(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  // fopen keeps the mode of an existing file and creates a new one under the umask, so the mode is
  // set explicitly here.
  if (f) ::chmod(path.c_str(), 0600);
  return f;
}

// "%Y/%m/%d %X" as the C locale writes it, whatever the program's locale.
std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

Trace& Trace::instance() {
  static Trace t;
  return t;
}

Trace::~Trace() { close(); }

std::string traceDirectoryOf(qelreg::Registry& reg) {
  std::string path;
  if (reg.getString(kInstallKey, "Path", &path) != qelreg::kOk || path.empty()) return {};
  // "/opt/q" and "/opt/q/" both give "/opt/q/DorAre/".
  if (path.back() != '/') path += '/';
  return path + "DorAre/";
}

int Trace::locateTraceFiles(qelreg::Registry& reg) {
  const std::string dir = traceDirectoryOf(reg);
  open(dir, dir.empty() ? 0 : 1);
  return dir.empty() ? 0 : 1;
}

void Trace::open(const std::string& traceDir, int traceOn) {
  // close locks mu_ itself, so it has to run before the lock below is taken.
  close();
  qelsys::MutexLock lock(mu_);
  dir_ = traceDir;
  trace_ = traceOn;
  // dir_ itself stays empty in this case, which keeps the two trace files off even if setTrace
  // turns tracing on later.
  const std::string base = dir_.empty() ? std::string("./") : dir_;
  ::mkdir((base + "qelwmcpy").c_str(), 0700);
  textPath_ = base + "qelwmcpy/qelwmcpy.txt";
  text_ = openEmptied(textPath_);
  textSize_ = 0;
}

void Trace::close() {
  qelsys::MutexLock lock(mu_);
  if (text_) std::fclose(text_);
  if (trc_) std::fclose(trc_);
  text_ = trc_ = nullptr;
  trcNumber_ = 0;
  textSize_ = trcSize_ = 0;
}

void Trace::setTrace(int on) {
  qelsys::MutexLock lock(mu_);
  trace_ = on;
}

int Trace::trace() const {
  qelsys::MutexLock lock(mu_);
  return trace_;
}

void Trace::setSwitchSize(uint64_t bytes) {
  qelsys::MutexLock lock(mu_);
  switchSize_ = bytes;
}

void Trace::traceLine(std::string_view text) {
  std::string line(text);
  // One call is one line: line breaks and other control bytes from outside texts become blanks.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  line += '\n';
  qelsys::MutexLock lock(mu_);
  if (text_) {
    // With a switch size of 100 and 90 bytes written, a line of 10 still fits, while one of 11
    // empties the file first.
    if (textSize_ + line.size() > switchSize_) {
      std::fclose(text_);
      text_ = openEmptied(textPath_);
      textSize_ = 0;
    }
    if (text_ && line.size() <= switchSize_ &&
        std::fwrite(line.data(), 1, line.size(), text_) == line.size()) {
      std::fflush(text_);
      textSize_ += line.size();
    }
  }
  if (trace_ && !dir_.empty()) {
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    writeTrace(stamp() + " [" + tid.str() + "] " + line);
  }
}

void Trace::writeTrace(const std::string& line) {
  if (!trc_ || trcSize_ + line.size() > switchSize_) {
    if (trc_) std::fclose(trc_);
    // The first line after open finds 0 here and takes file 1; after that the number alternates.
    // If opening fails, trc_ stays null and the next line tries the other file.
    trcNumber_ = trcNumber_ == 1 ? 2 : 1;
    trc_ = openEmptied(dir_ + (trcNumber_ == 1 ? "qelwmcpy1.trc" : "qelwmcpy2.trc"));
    trcSize_ = 0;
  }
  if (!trc_ || line.size() > switchSize_) return;
  if (std::fwrite(line.data(), 1, line.size(), trc_) == line.size()) {
    std::fflush(trc_);
    trcSize_ += line.size();
  }
}

void Trace::traceNumber(std::string_view text, long long n) {
  traceLine(std::string(text) + std::to_string(n));
}

void Trace::traceHex(std::string_view text, unsigned long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", n);
  traceLine(std::string(text) + buf);
}

void traceLine(std::string_view text) { Trace::instance().traceLine(text); }
void traceNumber(std::string_view text, long long n) { Trace::instance().traceNumber(text, n); }

}  // namespace qelwmcpy
