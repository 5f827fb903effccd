// qelwutim.cpp - the timers thread.
#include "qelwutim.h"

#include <chrono>
#include <vector>

#include "qelwuses.h"
#include "qelwusock.h"

namespace qelwu {

void Timers::start() {
  qelsys::MutexLock lock(mu_);
  stop_ = false;
  thread_ = std::thread([this] { loop(); });
}

void Timers::stop() {
  {
    qelsys::MutexLock lock(mu_);
    stop_ = true;
    // bySession_ holds iterators into entries_, so the two are always emptied and changed together
    // under mu_.
    entries_.clear();
    bySession_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Keeps one entry per session by erasing the old one first. An entry with a deadline equal to the
// current first is placed after it, so it does not count as earliest and needs no wake-up.
void Timers::schedule(const std::shared_ptr<Session>& session, int64_t deadlineMs,
                      uint64_t generation) {
  bool earliest = false;
  {
    qelsys::MutexLock lock(mu_);
    auto old = bySession_.find(session.get());
    if (old != bySession_.end()) entries_.erase(old->second);
    const auto added = entries_.emplace(deadlineMs, Entry{session.get(), session, generation});
    bySession_[session.get()] = added;
    earliest = added == entries_.begin();
  }
  // The loop waits for the earliest deadline: only a new earliest one changes that wait. (A
  // later one that replaced the earliest makes the loop wake for nothing and wait again.)
  if (earliest) cv_.notify_all();
}

void Timers::cancel(const Session* session) {
  qelsys::MutexLock lock(mu_);
  auto old = bySession_.find(session);
  if (old == bySession_.end()) return;
  entries_.erase(old->second);
  bySession_.erase(old);
}

// Every wait is followed by a fresh look at stop_ and the first deadline, so spurious or outdated
// wake-ups do no harm.
void Timers::loop() {
  qelsys::MutexLock lock(mu_);
  while (!stop_) {
    if (entries_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const int64_t now = nowMs();
    const int64_t first = entries_.begin()->first;
    if (first > now) {
      cv_.wait_for(lock, std::chrono::milliseconds(first - now));
      continue;
    }
    std::vector<Entry> due;
    while (!entries_.empty() && entries_.begin()->first <= now) {
      auto first = entries_.begin();
      // Removed from both maps before the lock is dropped, so a schedule() made meanwhile adds a
      // new entry instead of erasing one already gone.
      bySession_.erase(first->second.key);
      due.push_back(first->second);
      entries_.erase(first);
    }
    // Expiries are handed over without mu_, so a session may call schedule() or cancel() from
    // there. A cancel() arriving now comes too late for the entries in due; the generation lets
    // the session tell an outdated expiry.
    lock.unlock();
    for (auto& entry : due)
      if (auto session = entry.session.lock()) session->timerExpired(entry.generation);
    lock.lock();
  }
}

}  // namespace qelwu
