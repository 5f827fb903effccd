// qelwmlog.h - the operation log: the lines the main window's log list shows, at most 1023 of
// them (the oldest goes first), and the formats of its lines.
//
// Threads: append() and clear() are safe from any thread and never wait for the GUI thread: a
// line is stored under the model's own short lock and the notifier (set by the window; it must
// not block, e.g. it posts an event) is asked to have the GUI thread show it. The session
// layer's callback qelwmFUMessage and the tracing sink qelwmLogSink reach the model this way,
// while the GUI thread itself may be waiting in qelwuTermFU or qelwlSetSink.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "qelsysthread.h"

class QelwmLogModel {
 public:
  static constexpr size_t kMaxLines = 1023;

  void append(std::string line) QEL_EXCLUDES(mu_);
  void clear() QEL_EXCLUDES(mu_);

  // The lines kept now, oldest first, and the sequence number of the first of them (every line
  // appended gets the next number, from 0), so a view can tell how many fell off the front.
  std::vector<std::string> lines(uint64_t* firstSeq = nullptr) const QEL_EXCLUDES(mu_);
  // The lines from sequence number `from` on (those still kept); *firstSeq as above.
  std::vector<std::string> linesFrom(uint64_t from, uint64_t* firstSeq) const QEL_EXCLUDES(mu_);
  size_t size() const QEL_EXCLUDES(mu_);

  // Called after each change, on the changing thread, at most once until takeNotice() (the
  // GUI thread calls that when it refreshes). Null removes it; once setNotifier returns, the old
  // notifier is not called again.
  void setNotifier(std::function<void()> notifier) QEL_EXCLUDES(mu_);
  void takeNotice() QEL_EXCLUDES(mu_);

 private:
  void changed() QEL_REQUIRES(mu_);

  mutable qelsys::Mutex mu_;
  std::vector<std::string> lines_ QEL_GUARDED_BY(mu_);  // a ring would do; 1023 is small
  uint64_t firstSeq_ QEL_GUARDED_BY(mu_) = 0;
  std::function<void()> notifier_ QEL_GUARDED_BY(mu_);
  bool noticePending_ QEL_GUARDED_BY(mu_) = false;
};

// "%y%m%d %H%M%S: ********** <text> **********" in local time, at most 511 bytes (cut on a
// UTF-8 character boundary).
std::string qelwmPutMsgLine(std::time_t when, const std::string& text);

// The one place the document manager writes an operation message: the line above into the log,
// and one trace line at level 1.
void qelwmPutMsg(QelwmLogModel& model, const std::string& text);

// A session-layer text as the log shows it: one final line feed taken off, otherwise unchanged.
std::string qelwmLayerLine(const char* text);

// Writes the lines, each followed by CR LF, to path (an existing file is replaced). False when
// the file cannot be made or any write, the flush or the close fails.
bool qelwmWriteLog(const std::string& path, const std::vector<std::string>& lines);

// The model that qelwmFUMessage and qelwmLogSink append to (null: the lines are dropped).
// Set before qelwuInitFU / qelwlSetSink and cleared only after qelwuTermFU / qelwlSetSink(null).
void qelwmSetLogTarget(QelwmLogModel* model);

// The session layer's message callback.
extern "C" void qelwmFUMessage(const char* text);
// The tracing sink (qelwlSetSink): operator (100) and job-completion (110) lines of the state
// machine and the cabinets go to the log; context is the QelwmLogModel.
void qelwmLogSink(int level, const char* text, void* context);
