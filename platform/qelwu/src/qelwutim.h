// qelwutim.h - the timers of all sessions on one thread. An expiry is handed to the session,
// which queues it to its own thread only when no later set or stop replaced the timer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "qelsysthread.h"

namespace qelwu {

class Session;

class Timers {
 public:
  void start() QEL_EXCLUDES(mu_);
  void stop() QEL_EXCLUDES(mu_);  // joins the thread; pending timers are dropped
  // Replaces the session's pending expiry, if any.
  void schedule(const std::shared_ptr<Session>& session, int64_t deadlineMs, uint64_t generation)
      QEL_EXCLUDES(mu_);
  void cancel(const Session* session) QEL_EXCLUDES(mu_);

 private:
  void loop() QEL_EXCLUDES(mu_);

  qelsys::Mutex mu_;
  std::condition_variable_any cv_;
  bool stop_ QEL_GUARDED_BY(mu_) = false;
  // deadline -> the session and the generation it must still have
  struct Entry {
    const Session* key;
    std::weak_ptr<Session> session;
    uint64_t generation;
  };
  using Entries = std::multimap<int64_t, Entry>;
  Entries entries_ QEL_GUARDED_BY(mu_);
  std::map<const Session*, Entries::iterator> bySession_ QEL_GUARDED_BY(mu_);  // one per session
  std::thread thread_;
};

}  // namespace qelwu
