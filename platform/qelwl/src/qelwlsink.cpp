// qelwlsink.cpp - the sink slot (see qelwlsink.h).
#include "qelwlsink.h"

namespace qelwl {

namespace {
thread_local int tInsideSink = 0;  // depth of sink calls on this thread
}

void SinkSlot::set(QelwlSink sink, void* context) {
  std::unique_lock<std::mutex> lock(mutex_);
  sink_ = sink;
  context_ = context;
  uint64_t generation = ++generation_;
  if (tInsideSink > 0) return;
  done_.wait(lock, [&] { return running_.empty() || running_.begin()->first >= generation; });
}

void SinkSlot::call(int level, const char* text) {
  if (tInsideSink > 0) return;
  QelwlSink sink;
  void* context;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_ == nullptr) return;
    sink = sink_;
    context = context_;
    generation = generation_;
    ++running_[generation];
  }
  // Ends the call's bookkeeping even when a sink written in C++ throws.
  struct Leave {
    SinkSlot& slot;
    uint64_t generation;
    ~Leave() {
      --tInsideSink;
      {
        std::lock_guard<std::mutex> lock(slot.mutex_);
        auto it = slot.running_.find(generation);
        if (--it->second == 0) slot.running_.erase(it);
      }
      slot.done_.notify_all();
    }
  };
  ++tInsideSink;
  Leave leave{*this, generation};
  sink(level, text, context);
}

}  // namespace qelwl
