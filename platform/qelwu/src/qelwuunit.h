// qelwuunit.h - the one unit of the process: its life cycle, publication (listener and
// acceptor thread), the instance table, the session threads and their counts (connections that
// have not opened yet, in all and per address, and opened sessions), session control, the
// timers and the wait of logins after failed ones. Unit::mu_ guards every member marked
// QEL_GUARDED_BY(mu_); it is never held while the session procedure or the message callback
// runs, nor while a thread is joined.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qelsysthread.h"
#include "qelwu.h"
#include "qelwulogin.h"
#include "qelwureg.h"
#include "qelwuses.h"
#include "qelwusock.h"
#include "qelwutim.h"

namespace qelwu {

// Session handles are the instance number with this bit set, so that the two kinds of handle
// never pass for each other.
inline constexpr int32_t kSessionBit = 0x40000000;
inline constexpr int32_t kInstanceMask = 0x3FFFFFFF;

class Unit {
 public:
  static Unit& get();

  int init(QelwSessionProc proc, const QelwEndpointList* endpoints, QelwMessageCallback cb)
      QEL_EXCLUDES(lifeMu_, mu_);
  int term() QEL_EXCLUDES(termMu_, lifeMu_, mu_);
  int start(const uint8_t* fudr, uint16_t length, uint32_t* hFU) QEL_EXCLUDES(lifeMu_, mu_);
  int stop() QEL_EXCLUDES(lifeMu_, mu_);

  // Looks up a session by instance (ended ones too while their partner runs) or by session
  // handle (running ones only).
  std::shared_ptr<Session> findInstance(QelwHInst instance) QEL_EXCLUDES(mu_);
  std::shared_ptr<Session> findSession(QelwHSession session) QEL_EXCLUDES(mu_);

  int post(QelwHInst target, QueueItem item) QEL_EXCLUDES(mu_);
  int sessionCount() QEL_EXCLUDES(mu_);
  int createClient(QelwHSession session, const QelwSLMID* slmid, int32_t hFU, const char* user,
                   const char* password) QEL_EXCLUDES(mu_);
  // Where this unit listens while published (false when it is not).
  bool localEndpoint(std::string* address, uint16_t* port) QEL_EXCLUDES(mu_);

  // For sessions.
  QelwSessionProc proc() const { return proc_; }
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The limits read at qelwuInitFU (fixed while the unit runs).
  const Limits& limits() const { return limits_; }
  LoginThrottle& logins() { return logins_; }
  // True when sessions opened by clients are at their limit.
  bool sessionsFull() QEL_EXCLUDES(mu_);
  // A server session whose OPEN was accepted: gets its instance and leaves the connections that
  // have not opened. 0, or the OPEN_RESULT detail when the unit is going (3) or full (4; never
  // for the server side of this unit's own child).
  uint32_t registerSession(Session* session) QEL_EXCLUDES(mu_);
  // A server connection whose opening ended without a session (or before its OPEN decision):
  // no longer counted among the connections that have not opened. Harmless twice.
  void openingDone(Session* session) QEL_EXCLUDES(mu_);
  bool publishedSnapshot(int32_t* hFU, std::vector<uint8_t>* fudr, std::string* name)
      QEL_EXCLUDES(mu_);
  void sessionFinished(Session* session) QEL_EXCLUDES(mu_);
  void startThread(const std::shared_ptr<Session>& session) QEL_EXCLUDES(mu_);
  void scheduleTimer(const std::shared_ptr<Session>& session, int64_t deadlineMs,
                     uint64_t generation);
  void cancelTimer(const Session* session);
  void setTestPeerAddress(const char* address) QEL_EXCLUDES(mu_);

 private:
  int withdraw() QEL_REQUIRES(lifeMu_) QEL_EXCLUDES(mu_);
  void acceptLoop() QEL_EXCLUDES(mu_);
  void reapFinished() QEL_EXCLUDES(reapMu_, mu_);
  // A session whose thread could not be started.
  void abandon(Session* session) QEL_EXCLUDES(mu_);
  void sweepInstances() QEL_REQUIRES(mu_);
  void leaveOpening(Session* session) QEL_REQUIRES(mu_);  // leaves the count of connections opening
  void uncount(Session* session) QEL_REQUIRES(mu_);       // leaves that and the session count
  QelwHInst allocateInstance() QEL_REQUIRES(mu_);
  void fillRecord(Session& s) QEL_REQUIRES(mu_);

  qelsys::Mutex termMu_;  // a second qelwuTermFU waits for the first
  // Held while ended threads are taken and joined, so that a reaper (qelwuTermFU) waits for
  // the joins another thread (the acceptor, a caller of qelwiGetSessionCount) is making.
  qelsys::Mutex reapMu_;
  // When the memory the joined sessions freed was last given back to the system.
  std::chrono::steady_clock::time_point lastTrim_ QEL_GUARDED_BY(reapMu_){};
  qelsys::Mutex lifeMu_;  // serialises init, term, start and stop
  qelsys::Mutex mu_;
  std::condition_variable_any liveCv_;
  bool initialised_ QEL_GUARDED_BY(mu_) = false;
  bool terminating_ QEL_GUARDED_BY(mu_) = false;
  QelwSessionProc proc_ = nullptr;  // set before any thread starts, cleared after all ended
  std::atomic<QelwMessageCallback> callback_{nullptr};
  uint16_t endpointPort_ = 0;

  bool published_ QEL_GUARDED_BY(mu_) = false;
  int32_t hFU_ QEL_GUARDED_BY(mu_) = 0;
  std::vector<uint8_t> fudr_ QEL_GUARDED_BY(mu_);
  std::string name_ QEL_GUARDED_BY(mu_);
  std::string listenAddress_ QEL_GUARDED_BY(mu_);
  uint16_t listenPort_ QEL_GUARDED_BY(mu_) = 0;
  int listenFd_ = -1;
  std::thread acceptor_;
  std::unique_ptr<WakeFd> acceptorWake_;

  std::map<QelwHInst, std::shared_ptr<Session>> instances_ QEL_GUARDED_BY(mu_);
  std::vector<std::shared_ptr<Session>> live_ QEL_GUARDED_BY(mu_);  // threads not ended
  std::vector<std::shared_ptr<Session>> finished_ QEL_GUARDED_BY(mu_);  // ended, not joined
  int liveCount_ QEL_GUARDED_BY(mu_) = 0;
  QelwHInst nextInstance_ QEL_GUARDED_BY(mu_) = 1;
  std::shared_ptr<Session> control_ QEL_GUARDED_BY(mu_);
  Timers timers_;
  std::string testPeerAddress_ QEL_GUARDED_BY(mu_);

  Limits limits_;  // set by init before any session thread starts
  LoginThrottle logins_;
  int opening_ QEL_GUARDED_BY(mu_) = 0;  // server connections not opened yet
  std::map<std::string, int> openingFrom_ QEL_GUARDED_BY(mu_);  // those per peer address
  int sessions_ QEL_GUARDED_BY(mu_) = 0;  // sessions opened by clients
  // The local ends (address, port) of child connections this unit is making to itself, until
  // the acceptor takes them, so that they are never refused for the limits.
  std::set<std::pair<std::string, uint16_t>> ownChildren_ QEL_GUARDED_BY(mu_);
};

}  // namespace qelwu
