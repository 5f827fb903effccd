// Test support of the browse model: client calls answered from a script, optionally held at a
// gate until the test opens it, and a queue that stands in for the GUI thread's event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "qelwmcpybrw.h"

namespace qelwmcpybrwtest {

using qelwmcpy::BrowseCalls;

struct Answer {
  int rc = 0;
  int detail = 0;
};

class FakeCalls : public BrowseCalls {
 public:
  struct Call {
    char kind;  // 's' search, 'c' capability, 'l' list
    std::string host;
    SLMID id{};
    int hFU = 0;
  };

  std::vector<Unit> units;
  std::vector<Folder> folders;
  Unit capabilityUnit;
  std::deque<Answer> searchAnswers, capabilityAnswers, listAnswers;

  void hold() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits until n calls have been made (the held ones included).
  void waitCalls(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }

  int search(std::vector<Unit>* out, int* detail) override {
    const Answer a = enter({'s', "", SLMID{}, 0}, &searchAnswers);
    *detail = a.detail;
    if (a.rc == 0) *out = units;
    return a.rc;
  }
  int capability(const char* host, const SLMID& id, Unit* unit, int* detail) override {
    const Answer a = enter({'c', host != nullptr ? host : "", id, 0}, &capabilityAnswers);
    *detail = a.detail;
    if (a.rc == 0) *unit = capabilityUnit;
    return a.rc;
  }
  int listFolder(const SLMID& id, int hFU, std::vector<Folder>* out, int* detail) override {
    const Answer a = enter({'l', "", id, hFU}, &listAnswers);
    *detail = a.detail;
    if (a.rc == 0) *out = folders;
    return a.rc;
  }

 private:
  Answer enter(Call c, std::deque<Answer>* answers) {
    std::unique_lock<std::mutex> l(mu_);
    calls_.push_back(c);
    cv_.notify_all();
    cv_.wait(l, [&] { return !held_; });
    Answer a;
    if (!answers->empty()) {
      a = answers->front();
      answers->pop_front();
    }
    return a;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<Call> calls_;
};

// What the GUI thread's event loop would run, in order.
class GuiQueue {
 public:
  qelwmcpy::Browser::Post post() {
    return [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> l(mu_);
      queue_.push_back(std::move(fn));
    };
  }
  // Runs what was posted; returns how many calls ran.
  int run() {
    std::deque<std::function<void()>> q;
    {
      std::lock_guard<std::mutex> l(mu_);
      q.swap(queue_);
    }
    for (auto& fn : q) fn();
    return static_cast<int>(q.size());
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
};

inline SLMID slm(uint8_t b) {
  SLMID s{};
  s.bytes[0] = 1;
  s.bytes[4] = b;
  return s;
}

}  // namespace qelwmcpybrwtest
