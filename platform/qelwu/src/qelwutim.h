// qelwutim.h - the timers of all sessions on one thread. An expiry is handed to the session,
// which queues it to its own thread only when no later set or stop replaced the timer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qelwu {

class Session;

class Timers {
 public:
  void start();
  void stop();  // joins the thread; pending timers are dropped
  void schedule(const std::shared_ptr<Session>& session, int64_t deadlineMs, uint64_t generation);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // guarded by mu_
  // deadline -> (session, generation); guarded by mu_
  std::multimap<int64_t, std::pair<std::weak_ptr<Session>, uint64_t>> entries_;
  std::thread thread_;
};

}  // namespace qelwu
