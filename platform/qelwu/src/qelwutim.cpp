// qelwutim.cpp - the timers thread.
#include "qelwutim.h"

#include <chrono>
#include <vector>

#include "qelwuses.h"
#include "qelwusock.h"

namespace qelwu {

void Timers::start() {
  std::lock_guard<std::mutex> lock(mu_);
  stop_ = false;
  thread_ = std::thread([this] { loop(); });
}

void Timers::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    entries_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Timers::schedule(const std::shared_ptr<Session>& session, int64_t deadlineMs,
                      uint64_t generation) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.emplace(deadlineMs, std::make_pair(std::weak_ptr<Session>(session), generation));
  }
  cv_.notify_all();
}

void Timers::loop() {
  std::unique_lock<std::mutex> lock(mu_);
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
    std::vector<std::pair<std::weak_ptr<Session>, uint64_t>> due;
    while (!entries_.empty() && entries_.begin()->first <= now) {
      due.push_back(entries_.begin()->second);
      entries_.erase(entries_.begin());
    }
    lock.unlock();
    for (auto& [weak, generation] : due)
      if (auto session = weak.lock()) session->timerExpired(generation);
    lock.lock();
  }
}

}  // namespace qelwu
