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
  // Replaces the session's pending expiry, if any.
  void schedule(const std::shared_ptr<Session>& session, int64_t deadlineMs, uint64_t generation);
  void cancel(const Session* session);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // guarded by mu_
  // deadline -> the session and the generation it must still have; guarded by mu_
  struct Entry {
    const Session* key;
    std::weak_ptr<Session> session;
    uint64_t generation;
  };
  using Entries = std::multimap<int64_t, Entry>;
  Entries entries_;
  std::map<const Session*, Entries::iterator> bySession_;  // guarded by mu_: one per session
  std::thread thread_;
};

}  // namespace qelwu
