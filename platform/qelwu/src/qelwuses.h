// qelwuses.h - one session of the unit and its thread. A session is a server session (opened
// by a client), a child session (opened by qelwsCreateClient) or session control itself
// (instance 0, no connection). Its thread is the only one that calls the session procedure for
// it; everything else reaches it through its queue (posts, time-outs) and its wake descriptor.
//
// Locks: Session::mu_ guards the queue, the timer generation and the close flag; sendMu_ guards
// writes to the connection and its closing. The unit's mutex may be held while taking mu_,
// never the other way round. No lock is held while the session procedure runs.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qelsysthread.h"
#include "qelwu.h"
#include "qelwuwire.h"
#include "qelwusock.h"

namespace qelwu {

struct QueueItem {
  enum Kind { kPost, kTimeout } kind = kPost;
  int event = 0;
  bool hasText = false;
  std::vector<uint8_t> text;
  int argument = 0;
  uint64_t timerGeneration = 0;
};

class Session {
 public:
  enum class Role { kServer, kChild, kControl };

  Session(Role role, int fd, std::string peerAddress, uint16_t peerPort);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The thread's body; the unit starts it.
  void run();

  // Any thread. false when the session is closing or has ended (the item is dropped).
  bool post(QueueItem item) QEL_EXCLUDES(mu_);
  // Any thread: the session ends after its current call of the session procedure.
  void requestClose() QEL_EXCLUDES(mu_);
  // Any thread: one frame whole, or kIoError when the connection is gone.
  int send(const uint8_t* message, size_t size) QEL_EXCLUDES(sendMu_);

  // Timer (any thread): a new generation makes every time-out queued before it stale.
  uint64_t armTimer() QEL_EXCLUDES(mu_);  // returns the generation the timers thread must match
  void stopTimer() QEL_EXCLUDES(mu_);
  // From the timers thread: queues the time-out when generation is still the current one.
  void timerExpired(uint64_t generation) QEL_EXCLUDES(mu_);

  void setAttribute(const void* entry, bool keep);
  bool wakeValid() const { return wake_.valid(); }

  // The session whose thread is running the caller, or null on any other thread.
  static Session* current();

  const Role role;
  QelwHInst instance = 0;
  QelwInstance record{};  // see QelwInstance; written by the layer only
  const std::string peerAddress;
  const uint16_t peerPort;
  std::string user;    // the user the session was opened with ("" anonymous)
  // The server side of a child session this unit opened to itself: never refused for the limits
  // and never made to wait for its login.
  bool ownChild = false;
  // opening, counted, ended: guarded by the unit's mutex; no mark, this header cannot name it.
  bool opening = false;  // counted among connections not opened
  bool counted = false;  // counted among opened sessions
  FrameReader reader;  // the connection's frames; only this session's thread reads
  std::thread thread;
  bool ended = false;
  // Children made by this session's own thread during its current call; started after it.
  std::vector<std::shared_ptr<Session>> pendingChildren;

 private:
  bool handshake();  // server sessions: OPEN or CAPABILITY_QUERY
  // Waits ms without a core; false when the session is to close meanwhile.
  bool pause(int64_t ms);
  // The credentials check of an OPEN, after the wait its address owes for failed logins.
  // *interrupted: the session was closed during the wait (the result is then false).
  bool checkLogin(const std::string& user, const std::string& password, bool* interrupted);
  void serve();      // the open session's loop
  void controlLoop();
  void finishConnection(bool peerGone);
  void deliver(int event, uint8_t* message, uint16_t length, int argument);
  void dispatch(QueueItem& item) QEL_EXCLUDES(mu_);
  bool popItem(QueueItem* item) QEL_EXCLUDES(mu_);
  bool closing() QEL_EXCLUDES(mu_);
  void startPendingChildren();

  qelsys::Mutex mu_;
  std::deque<QueueItem> queue_ QEL_GUARDED_BY(mu_);
  uint64_t timerGeneration_ QEL_GUARDED_BY(mu_) = 0;
  bool timerArmed_ QEL_GUARDED_BY(mu_) = false;
  bool closeRequested_ QEL_GUARDED_BY(mu_) = false;
  WakeFd wake_;

  qelsys::Mutex sendMu_;
  // Guarded by sendMu_ for writes and the close; no mark, its own thread reads it unlocked.
  int fd_;

  uint8_t attribute_[12] = {};
};

}  // namespace qelwu
