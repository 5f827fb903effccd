// qelwl.cpp - the exported calls of the tracing library: one trace level, trace file, log file
// and sink per process, shared by every library and plug-in that links libqelwl.so.
// Every export catches everything: a line that cannot be written is dropped.
#include "qelwl.h"

#include <limits.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "qelwlfile.h"
#include "qelwlline.h"
#include "qelwlpath.h"
#include "qelwlsink.h"

namespace qelwl {
namespace {

struct State {
  std::atomic<int> traceLevel{QELWL_LEVEL_DETAIL};
  std::atomic<bool> logOn{false};
  AppendFile trace{traceFilePath};
  AppendFile log{logFilePath};
  std::mutex logSwitch;  // serialises qelwlSetLogSwitch, so logOn and the log file agree
  SinkSlot sink;
};

// Made once and never destroyed, so that threads still tracing while the process exits find it.
State& state() {
  static State* s = new State;
  return *s;
}

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

bool reachesSink(int level) { return level == QELWL_LEVEL_OPERATOR || level == QELWL_LEVEL_JOB; }

// The operation-log file's copy of a line: time, thread and level, then the text.
void writeLogLine(State& s, int level, const char* text) {
  if (!s.logOn.load(std::memory_order_relaxed)) return;
  LineBuilder line;
  line.appendStamp(level);
  line.append(text);
  const char* data = line.finish();
  s.log.write(data, line.length());
}

const char* kindName(int kind) {
  static const char* const kNames[] = {"command", "message", "end"};
  return kind >= 0 && kind < 3 ? kNames[kind] : nullptr;
}

const char* directionName(int direction) {
  return direction == 0 ? "received" : direction == 1 ? "sent" : nullptr;
}

}  // namespace
}  // namespace qelwl

using qelwl::LineBuilder;
using qelwl::orEmpty;
using qelwl::state;

extern "C" void qelwlTrace(const char* module, int line, const char* signature, int level,
                           const char* format, ...) {
  try {
    qelwl::State& s = state();
    if (level < QELWL_LEVEL_OPERATOR && level > s.traceLevel.load(std::memory_order_relaxed))
      return;
    LineBuilder b;
    b.appendStamp(level);
    b.appendf("%s:%d ", orEmpty(module), line);
    if (signature != nullptr && signature[0] != '\0') {
      b.append(signature);
      b.append(" ");
    }
    size_t textPos = b.size();
    va_list ap;
    va_start(ap, format);
    b.vappendf(format, ap);
    va_end(ap);
    const char* data = b.finish();
    s.trace.write(data, b.length());
    if (qelwl::reachesSink(level)) {
      const char* text = b.textFrom(textPos);
      qelwl::writeLogLine(s, level, text);
      s.sink.call(level, text);
    }
  } catch (...) {
  }
}

extern "C" void qelwlSetTraceLevel(unsigned short level) {
  state().traceLevel.store(level, std::memory_order_relaxed);
}

extern "C" int qelwlGetTraceLevel(void) {
  return state().traceLevel.load(std::memory_order_relaxed);
}

extern "C" void qelwlLogMsg(int kind, const char* session, int command, int tag, int direction,
                            int doc, const char* text, int code) {
  try {
    qelwl::State& s = state();
    LineBuilder b;
    b.append(session != nullptr && session[0] != '\0' ? session : "-");
    if (const char* name = qelwl::kindName(kind))
      b.appendf(" %s", name);
    else
      b.appendf(" kind%d", kind);
    if (const char* name = qelwl::directionName(direction))
      b.appendf(" %s", name);
    else
      b.appendf(" direction%d", direction);
    b.appendf(" command=%d tag=%d", command, tag);
    if (doc == -1)
      b.append(" doc=none");
    else
      b.appendf(" doc=%d", doc);
    b.appendf(" code=%d text=%s", code, orEmpty(text));
    b.finish();
    const char* line = b.textFrom(0);
    qelwl::writeLogLine(s, QELWL_LEVEL_LOG, line);
    s.sink.call(QELWL_LEVEL_LOG, line);
  } catch (...) {
  }
}

extern "C" int qelwlSetLogPath(const char* path) {
  try {
    if (path == nullptr || path[0] == '\0' || strnlen(path, PATH_MAX) >= PATH_MAX) return -1;
    state().log.configure(path);
    return 0;
  } catch (const std::bad_alloc&) {
    return 105;
  } catch (...) {
    return -1;
  }
}

extern "C" int qelwlSetLogSwitch(int on) {
  try {
    qelwl::State& s = state();
    std::lock_guard<std::mutex> lock(s.logSwitch);
    s.logOn.store(on != 0, std::memory_order_relaxed);
    // Off closes the file (the operator may move it while the log is off) and waits for the
    // lines being written, so none lands and the file is not reopened once this returns.
    s.log.setWritable(on != 0);
  } catch (...) {
  }
  return 0;
}

extern "C" void qelwlSetSink(QelwlSink sink, void* context) {
  try {
    state().sink.set(sink, context);
  } catch (...) {
  }
}

extern "C" void qelwlSetTracePath(const char* path) {
  try {
    state().trace.configure(orEmpty(path));
  } catch (...) {
  }
}
