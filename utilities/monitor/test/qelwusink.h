// qelwusink.h - test support: a Sink that records what the worker answers, and waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "qelwuwrk.h"

namespace qelwutest {

using qelwu::Sink;
using qelwu::WorkResult;

// Records what the worker answers; a test may act inside a result, as a window would.
class Recorder : public Sink {
 public:
  void reply(int request, int rc, int detail) override {
    std::lock_guard<std::mutex> lock(mu_);
    replies_.push_back({request, rc, detail});
    cv_.notify_all();
  }
  void result(const WorkResult& r) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      results_.push_back(r);
    }
    if (onResult) onResult(r);
  }
  struct Reply {
    int request, rc, detail;
  };
  // The next reply to this request (waits up to 20 s).
  Reply wait(int request) {
    std::unique_lock<std::mutex> lock(mu_);
    Reply out{-1, -1, -1};
    cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = seen_; i < replies_.size(); ++i)
        if (replies_[i].request == request) {
          out = replies_[i];
          seen_ = i + 1;
          return true;
        }
      return false;
    });
    return out;
  }
  std::vector<int> results() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<int> out;
    for (const auto& r : results_) out.push_back(r.result);
    return out;
  }
  std::vector<WorkResult> all() {
    std::lock_guard<std::mutex> lock(mu_);
    return results_;
  }
  std::function<void(const WorkResult&)> onResult;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Reply> replies_;
  size_t seen_ = 0;
  std::vector<WorkResult> results_;
};

}  // namespace qelwutest
