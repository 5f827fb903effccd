// qelwlsink.h - the one sink of the process and the calls running in it.
// call() runs the sink without holding a lock, so the sink may trace. A sink called from inside
// a sink on the same thread is skipped (a sink that writes an operator line does not loop).
// set() replaces the sink and waits until every call of an earlier sink on another thread has
// returned; from inside a sink it does not wait (it would wait for itself).
// Safe from any thread: everything below is guarded by mutex_.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "qelwl.h"

namespace qelwl {

class SinkSlot {
 public:
  void set(QelwlSink sink, void* context);
  void call(int level, const char* text);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  QelwlSink sink_ = nullptr;            // guarded by mutex_
  void* context_ = nullptr;             // guarded by mutex_
  uint64_t generation_ = 0;             // guarded by mutex_; counts set() calls
  std::map<uint64_t, int> running_;     // guarded by mutex_; calls in progress by generation
};

}  // namespace qelwl
