// qelwuunit.h - the one unit of the process: its life cycle, publication (listener and
// acceptor thread), the instance table, the session threads and their counts (connections that
// have not opened yet, in all and per address, and opened sessions), session control, the
// timers and the wait of logins after failed ones. Unit::mu guards every member named "guarded"; it is never held while the
// session procedure or the message callback runs, nor while a thread is joined.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

  int init(QelwSessionProc proc, const QelwEndpointList* endpoints, QelwMessageCallback cb);
  int term();
  int start(const uint8_t* fudr, uint16_t length, uint32_t* hFU);
  int stop();

  // Looks up a session by instance (ended ones too while their partner runs) or by session
  // handle (running ones only).
  std::shared_ptr<Session> findInstance(QelwHInst instance);
  std::shared_ptr<Session> findSession(QelwHSession session);

  int post(QelwHInst target, QueueItem item);
  int sessionCount();
  int createClient(QelwHSession session, const QelwSLMID* slmid, int32_t hFU, const char* user,
                   const char* password);
  // Where this unit listens while published (false when it is not).
  bool localEndpoint(std::string* address, uint16_t* port);

  // For sessions.
  QelwSessionProc proc() const { return proc_; }
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The limits read at qelwuInitFU (fixed while the unit runs).
  const Limits& limits() const { return limits_; }
  LoginThrottle& logins() { return logins_; }
  // True when sessions opened by clients are at their limit.
  bool sessionsFull();
  // A server session whose OPEN was accepted: gets its instance and leaves the connections that
  // have not opened. 0, or the OPEN_RESULT detail when the unit is going (3) or full (4; never
  // for the server side of this unit's own child).
  uint32_t registerSession(Session* session);
  // A server connection whose opening ended without a session (or before its OPEN decision):
  // no longer counted among the connections that have not opened. Harmless twice.
  void openingDone(Session* session);
  bool publishedSnapshot(int32_t* hFU, std::vector<uint8_t>* fudr, std::string* name);
  void sessionFinished(Session* session);
  void startThread(const std::shared_ptr<Session>& session);
  void scheduleTimer(const std::shared_ptr<Session>& session, int64_t deadlineMs,
                     uint64_t generation);
  void cancelTimer(const Session* session);
  void setTestPeerAddress(const char* address);

 private:
  int withdraw();  // needs lifeMu_
  void acceptLoop();
  void reapFinished();
  void abandon(Session* session);  // a session whose thread could not be started
  void sweepInstances();           // needs mu_
  void leaveOpening(Session* session);  // needs mu_: leaves the count of connections opening
  void uncount(Session* session);       // needs mu_: leaves that and the session count
  QelwHInst allocateInstance();    // needs mu_
  void fillRecord(Session& s);     // needs mu_

  std::mutex termMu_;  // a second qelwuTermFU waits for the first
  // Held while ended threads are taken and joined, so that a reaper (qelwuTermFU) waits for
  // the joins another thread (the acceptor, a caller of qelwiGetSessionCount) is making.
  std::mutex reapMu_;
  std::mutex lifeMu_;  // serialises init, term, start and stop
  std::mutex mu_;
  std::condition_variable liveCv_;
  bool initialised_ = false;        // guarded
  bool terminating_ = false;        // guarded
  QelwSessionProc proc_ = nullptr;  // set before any thread starts, cleared after all ended
  std::atomic<QelwMessageCallback> callback_{nullptr};
  uint16_t endpointPort_ = 0;

  bool published_ = false;     // guarded
  int32_t hFU_ = 0;            // guarded
  std::vector<uint8_t> fudr_;  // guarded
  std::string name_;           // guarded
  std::string listenAddress_;  // guarded
  uint16_t listenPort_ = 0;    // guarded
  int listenFd_ = -1;
  std::thread acceptor_;
  std::unique_ptr<WakeFd> acceptorWake_;

  std::map<QelwHInst, std::shared_ptr<Session>> instances_;  // guarded
  std::vector<std::shared_ptr<Session>> live_;               // guarded: threads not ended
  std::vector<std::shared_ptr<Session>> finished_;           // guarded: ended, not joined
  int liveCount_ = 0;                                        // guarded
  QelwHInst nextInstance_ = 1;                               // guarded
  std::shared_ptr<Session> control_;
  Timers timers_;
  std::string testPeerAddress_;  // guarded

  Limits limits_;  // set by init before any session thread starts
  LoginThrottle logins_;
  int opening_ = 0;                          // guarded: server connections not opened yet
  std::map<std::string, int> openingFrom_;   // guarded: those per peer address
  int sessions_ = 0;                         // guarded: sessions opened by clients
  // guarded: the local ends (address, port) of child connections this unit is making to itself,
  // until the acceptor takes them, so that they are never refused for the limits.
  std::set<std::pair<std::string, uint16_t>> ownChildren_;
};

}  // namespace qelwu
