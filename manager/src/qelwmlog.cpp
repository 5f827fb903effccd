// qelwmlog.cpp - the operation log model and its line formats.
#include "qelwmlog.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "qelresutf8.h"
#include "qelwl.h"

namespace {

// Keeps a bounded list of log lines that threads append to and a view reads by sequence number.
// Lines come from qelwmPutMsg(), from the session callback through this pointer, and from the
// tracing sink through its own context argument. Each change goes through changed(), which runs
// the notifier under the model's lock.
std::atomic<QelwmLogModel*> gTarget{nullptr};

constexpr size_t kMaxPutMsg = 511;

}  // namespace

// The caller holds mu_, so the notifier must not call back into the model.
void QelwmLogModel::changed() {
  if (notifier_ && !noticePending_) {
    noticePending_ = true;
    notifier_();  // posts only; never waits for the GUI thread
  }
}

void QelwmLogModel::append(std::string line) {
  qelsys::MutexLock lock(mu_);
  lines_.push_back(std::move(line));
  if (lines_.size() > kMaxLines) {
    // With 1024 lines one is dropped and firstSeq_ rises by one, so the remaining lines keep their
    // numbers.
    const size_t drop = lines_.size() - kMaxLines;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    firstSeq_ += drop;
  }
  changed();
}

void QelwmLogModel::clear() {
  qelsys::MutexLock lock(mu_);
  // Numbers are not reused: clearing ten lines that start at 0 makes the next line number 10.
  firstSeq_ += lines_.size();
  lines_.clear();
  changed();
}

std::vector<std::string> QelwmLogModel::lines(uint64_t* firstSeq) const {
  qelsys::MutexLock lock(mu_);
  if (firstSeq != nullptr) *firstSeq = firstSeq_;
  return lines_;
}

std::vector<std::string> QelwmLogModel::linesFrom(uint64_t from, uint64_t* firstSeq) const {
  qelsys::MutexLock lock(mu_);
  *firstSeq = firstSeq_;
  // With firstSeq_ 5 and from 8, three lines are skipped. The comparison comes first because the
  // unsigned subtraction would wrap for a smaller from.
  const size_t skip = from <= firstSeq_ ? 0 : static_cast<size_t>(from - firstSeq_);
  if (skip >= lines_.size()) return {};
  return std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(skip), lines_.end());
}

size_t QelwmLogModel::size() const {
  qelsys::MutexLock lock(mu_);
  return lines_.size();
}

void QelwmLogModel::setNotifier(std::function<void()> notifier) {
  qelsys::MutexLock lock(mu_);
  notifier_ = std::move(notifier);
  // A notice still pending for the old notifier would otherwise keep the new one from being
  // called.
  noticePending_ = false;
}

// Call this before reading the lines: a change arriving between a read and a later call would
// raise no new notice.
void QelwmLogModel::takeNotice() {
  qelsys::MutexLock lock(mu_);
  noticePending_ = false;
}

std::string qelwmPutMsgLine(std::time_t when, const std::string& text) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%y%m%d %H%M%S", &tm);
  std::string line = std::string(stamp) + ": ********** " + text + " **********";
  // The frame takes 37 bytes, so a text over 474 bytes loses part or all of the closing asterisks.
  return std::string(qelres::cutUtf8(line, kMaxPutMsg));
}

std::string qelwmLayerLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void qelwmPutMsg(QelwmLogModel& model, const std::string& text) {
  model.append(qelwmPutMsgLine(std::time(nullptr), text));
  QELWL_TRACE("..\\src\\qelwmmnw.cpp", 1507, "qelwmPutMsg(char*)", 1, "********** %s **********",
              text.c_str());
}

bool qelwmWriteLog(const std::string& path, const std::vector<std::string>& lines) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  for (const std::string& l : lines) {
    if (std::fwrite(l.data(), 1, l.size(), f) != l.size() || std::fwrite("\r\n", 1, 2, f) != 2) {
      ok = false;
      break;
    }
  }
  // Buffered data may reach the disk only here, so a full disk can show up after every fwrite()
  // succeeded.
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

void qelwmSetLogTarget(QelwmLogModel* model) { gTarget.store(model); }

extern "C" void qelwmFUMessage(const char* text) {
  if (text == nullptr) return;
  // Loaded once, so the null test and the append use the same pointer.
  QelwmLogModel* m = gTarget.load();
  if (m != nullptr) m->append(qelwmLayerLine(text));
}

void qelwmLogSink(int level, const char* text, void* context) {
  if (level != QELWL_LEVEL_OPERATOR && level != QELWL_LEVEL_JOB) return;
  auto* m = static_cast<QelwmLogModel*>(context);
  if (m != nullptr && text != nullptr) m->append(text);
}
