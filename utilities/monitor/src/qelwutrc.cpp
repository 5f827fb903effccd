// qelwutrc.cpp - the monitoring utility's trace files.
#include "qelwutrc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <ctime>

#include "qelwmcpytrc.h"
#include "qelwuopt.h"

namespace qelwu {

namespace {

// Writes trace lines to two files in turn, which bounds the trace on disk. start() reads the
// switches and hands over to open(); out() builds a whole line without the mutex and passes it to
// write(), which changes files at the limit. A null file_ is the off state, and file_ changes only
// under mu_.
std::FILE* openEmptied(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (f) ::chmod(path.c_str(), 0600);
  return f;
}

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

bool Trace::start(qelreg::Registry& reg) {
  uint32_t trace = 0, size = kDefaultFileSize;
  if (reg.getDword(kOptionKey, "Trace", &trace) != qelreg::kOk || trace == 0) {
    close();
    return false;
  }
  reg.getDword(kOptionKey, "TraceFileSize", &size);
  return open(qelwmcpy::traceDirectoryOf(reg), size);
}

bool Trace::open(const std::string& dir, uint64_t limit) {
  // close() takes mu_ itself, so it has to run before the lock is taken here.
  close();
  if (dir.empty()) return false;
  qelsys::MutexLock lock(mu_);
  file_ = openEmptied(dir + "qelwmutl1.trc");
  if (!file_) return false;
  dir_ = dir;
  number_ = 1;
  size_ = 0;
  limit_ = limit;
  return true;
}

void Trace::close() {
  qelsys::MutexLock lock(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  dir_.clear();
  number_ = 0;
  size_ = 0;
}

bool Trace::on() const {
  qelsys::MutexLock lock(mu_);
  return file_ != nullptr;
}

void Trace::out(const char* format, ...) {
  if (!format || !on()) return;
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  // Longer text is cut to 2047 bytes and still written; only a formatting error drops the line.
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  std::string text(buf);
  for (char& c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = ' ';
  const std::string line = stamp() + " [" + std::to_string(::gettid()) + "] " + text + "\n";
  qelsys::MutexLock lock(mu_);
  write(line);
}

void Trace::write(const std::string& line) {
  // Tracing may have ended since out() asked on(), which released the mutex again.
  if (!file_) return;
  // The size is checked before the write, so the last line may pass the limit: with limit 100 and
  // size 90, a 50-byte line still goes in and the next one changes files.
  if (size_ >= limit_) {
    std::fclose(file_);
    number_ = number_ == 1 ? 2 : 1;
    file_ = openEmptied(dir_ + (number_ == 1 ? "qelwmutl1.trc" : "qelwmutl2.trc"));
    size_ = 0;
    if (!file_) return;
  }
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) {
    std::fflush(file_);
    size_ += line.size();
  }
}

}  // namespace qelwu
