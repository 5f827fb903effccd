// qelwuunit.cpp - the unit's life cycle, publication, instance table and session threads.
#include "qelwuunit.h"

#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "qelwuwire.h"
#include "qelwuimpl.h"
#include "qelwureg.h"

namespace qelwu {

namespace {

// The longest an ended session's thread waits to be joined when no connection comes.
constexpr int kReapMs = 500;
// The least time between two returns of freed memory to the system.
constexpr auto kTrimEvery = std::chrono::seconds(1);

}  // namespace

Unit& Unit::get() {
  static Unit* unit = new Unit();  // never destroyed: threads may outlive static destruction
  return *unit;
}

void Unit::log(const char* format, ...) {
  // Loaded once, so the test and the call below see the same pointer even if term() clears it in
  // between. Text beyond 511 characters is cut.
  QelwMessageCallback cb = callback_.load();
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  QELWU_TRACE(3, "%s", text);
  if (cb != nullptr) cb(text);
}

int Unit::init(QelwSessionProc proc, const QelwEndpointList* endpoints, QelwMessageCallback cb) {
  qelsys::MutexLock life(lifeMu_);
  if (proc == nullptr) return QELWU_RC_INVALID_ARG;
  {
    qelsys::MutexLock lock(mu_);
    if (initialised_) return QELWU_RC_NOT_READY;
  }
  // Stays 0 unless the first endpoint entry has a port from 1 to 65535; start() hands the value to
  // readSettings.
  endpointPort_ = 0;
  if (endpoints != nullptr && endpoints->entries != nullptr && endpoints->count > 0 &&
      endpoints->entries[0].port >= 1 && endpoints->entries[0].port <= 65535)
    endpointPort_ = static_cast<uint16_t>(endpoints->entries[0].port);
  // Procedure, callback and limits are set before any thread starts, because session threads read
  // proc_ and limits_ without a lock.
  proc_ = proc;
  callback_.store(cb);
  limits_ = readLimits();
  logins_.reset({limits_.loginDelayMs, limits_.loginDelayMaxMs, limits_.loginForgetMs});
  raiseDescriptorLimit();
  // The control session has no connection and is not put in live_, so term() has to close and join
  // it separately. post() reaches it as target 0.
  auto control = std::make_shared<Session>(Session::Role::kControl, -1, "", 0);
  if (!control->wakeValid()) return QELWU_RC_IO;
  timers_.start();
  {
    qelsys::MutexLock lock(mu_);
    initialised_ = true;
    terminating_ = false;
    control_ = control;
  }
  control->thread = std::thread([s = control.get()] { s->run(); });
  return QELWU_RC_OK;
}

int Unit::term() {
  // A session's thread cannot end the unit: term() waits for all sessions to end, its own caller
  // included, and would never return.
  if (Session::current() != nullptr) return QELWU_RC_BUSY;
  qelsys::MutexLock once(termMu_);
  {
    // lifeMu_ is not held while the sessions end: one of them may still call qelwsStopFU.
    qelsys::MutexLock life(lifeMu_);
    {
      qelsys::MutexLock lock(mu_);
      if (!initialised_ || terminating_) return QELWU_RC_OK;
      // Set before the sessions are asked to close: from here start() and registerSession refuse,
      // and startThread closes whatever it is given.
      terminating_ = true;
    }
    withdraw();
  }
  {
    qelsys::MutexLock lock(mu_);
    // Each session leaves live_ through sessionFinished or abandon, which lower liveCount_ and
    // notify. The wait releases mu_, which both of them need.
    for (auto& s : live_) s->requestClose();
    while (liveCount_ != 0) liveCv_.wait(lock);
  }
  // A count of 0 only means that the sessions reported their end; their threads may still be
  // returning. They are joined here before the state they use is cleared.
  reapFinished();
  qelsys::MutexLock life(lifeMu_);
  std::shared_ptr<Session> control;
  {
    qelsys::MutexLock lock(mu_);
    control = control_;
  }
  // Closed after the other sessions have ended, so post() to target 0 keeps finding it while they
  // finish. The timers stop last, when no session thread is left to set one.
  control->requestClose();
  control->thread.join();
  timers_.stop();
  {
    qelsys::MutexLock lock(mu_);
    instances_.clear();
    control_.reset();
    initialised_ = false;
    terminating_ = false;
  }
  proc_ = nullptr;
  callback_.store(nullptr);
  return QELWU_RC_OK;
}

int Unit::start(const uint8_t* fudr, uint16_t length, uint32_t* hFU) {
  qelsys::MutexLock life(lifeMu_);
  // The handle is kept as int32_t, so values above INT32_MAX are refused. A null fudr is accepted
  // only with length 0.
  if (hFU == nullptr || (fudr == nullptr && length > 0) || *hFU > INT32_MAX)
    return QELWU_RC_INVALID_ARG;
  // The answer to a capability query must fit one frame.
  if (static_cast<size_t>(length) + 4 + 1 + kMaxNameBytes + 1 + kMaxNameBytes + 2 > kMaxPayload)
    return QELWU_RC_INVALID_ARG;
  {
    qelsys::MutexLock lock(mu_);
    if (!initialised_ || terminating_ || published_) return QELWU_RC_NOT_READY;
  }
  const Settings settings = readSettings(endpointPort_);
  int fd = -1;
  uint16_t bound = 0;
  // The socket listens before the unit counts as published; clients connecting in between wait in
  // its queue until the acceptor runs.
  if (listenTcp(settings.bind, settings.port, &fd, &bound) != kIoOk) {
    QELWU_TRACE(1, "cannot listen on %s:%u, errno[%d]", settings.bind.c_str(), settings.port,
                errno);
    log("Cannot listen on %s:%u", settings.bind.c_str(), settings.port);
    return QELWU_RC_IO;
  }
  auto wake = std::make_unique<WakeFd>();
  if (!wake->valid()) {
    close(fd);
    return QELWU_RC_IO;
  }
  const std::string name = unitName();
  {
    qelsys::MutexLock lock(mu_);
    published_ = true;
    hFU_ = static_cast<int32_t>(*hFU);
    fudr_.assign(fudr, fudr + length);
    name_ = name;
    listenAddress_ = settings.bind == "0.0.0.0" ? std::string("127.0.0.1") : settings.bind;
    listenPort_ = bound;
  }
  // Set after published_ and before the acceptor starts, which reads both members without a lock.
  // registerSession refuses every session while published_ is false, so that flag has to be set
  // before connections are taken.
  listenFd_ = fd;
  acceptorWake_ = std::move(wake);
  acceptor_ = std::thread([this] { acceptLoop(); });
  log("Unit published on %s:%u, hFU %d", settings.bind.c_str(), bound, static_cast<int>(*hFU));
  return QELWU_RC_OK;
}

int Unit::stop() {
  qelsys::MutexLock life(lifeMu_);
  return withdraw();
}

// Ends only the listening: open sessions keep running, and term() is what closes them. Returns OK
// when nothing is published.
int Unit::withdraw() {
  {
    qelsys::MutexLock lock(mu_);
    if (!published_) return QELWU_RC_OK;
    // Cleared first, so that a connection whose OPEN is decided during the withdrawal is refused
    // by registerSession.
    published_ = false;
  }
  acceptorWake_->signal();
  // The acceptor polls listenFd_ and the wake descriptor, so it must have ended before either is
  // closed.
  if (acceptor_.joinable()) acceptor_.join();
  close(listenFd_);
  listenFd_ = -1;
  acceptorWake_.reset();
  log("Unit withdrawn");
  return QELWU_RC_OK;
}

void Unit::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {acceptorWake_->fd(), POLLIN, 0}};
    // Ended sessions are joined here, and their threads, descriptors and memory freed, also
    // when no new connection comes: the wait is cut at kReapMs.
    const int n = poll(p, 2, kReapMs);
    if (n == 0) {
      reapFinished();
      continue;
    }
    if (n < 0 && errno != EINTR) {
      QELWU_TRACE(1, "accept poll failed, errno[%d]", errno);
      return;
    }
    // The wake-up is looked at before the listener, so a steady flow of connections cannot delay
    // the withdrawal. After an interrupted poll both revents are still 0 and the loop starts over.
    if (p[1].revents & POLLIN) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the connection stays queued and poll reports it again at
      // once, so wait a little (ending early on the wake-up) instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        QELWU_TRACE(1, "accept failed, errno[%d]", errno);
        pollfd wake{acceptorWake_->fd(), POLLIN, 0};
        if (poll(&wake, 1, 100) > 0) return;
      }
      continue;
    }
    reapFinished();
    std::string address;
    uint16_t port = 0;
    if (!peerAddress(fd, &address, &port)) {
      close(fd);
      continue;
    }
    bool own, full;
    {
      qelsys::MutexLock lock(mu_);
      // A child this unit connects to itself is known by its local address and port. The entry is
      // used up here and is looked up before the test address can replace the real one.
      own = ownChildren_.erase({address, port}) > 0;
      if (!testPeerAddress_.empty()) address = testPeerAddress_;
      auto from = openingFrom_.find(address);
      // Two limits on connections not opened yet: one over all of them, one per address, so that a
      // single address cannot take every place. Own children pass both.
      full = !own && (opening_ >= kMaxOpening ||
                      (from != openingFrom_.end() && from->second >= kMaxOpeningPerAddress));
    }
    if (full) {
      // Best effort: the answer is there before the close, if the client reads it.
      QELWU_TRACE(2, "connection from %s:%u refused: too many connections not opened yet",
                  address.c_str(), port);
      const std::vector<uint8_t> out = buildOpenResult({QELWUC_DETAIL_TOO_MANY, 0});
      // This runs on the acceptor thread, so the write may wait 100 ms at most and the close does
      // not linger.
      writeAll(fd, out.data(), out.size(), 100);
      closeGracefully(fd, 0);
      continue;
    }
    try {
      auto session = std::make_shared<Session>(Session::Role::kServer, fd, address, port);
      if (!session->wakeValid()) continue;  // the session closes the descriptor
      session->ownChild = own;
      {
        qelsys::MutexLock lock(mu_);
        // Counted before the thread starts, so a session that ends at once finds itself in live_
        // and takes back exactly what was added. The address used as key is the one given to the
        // session, which leaveOpening looks up again.
        live_.push_back(session);
        ++liveCount_;
        session->opening = true;
        ++opening_;
        ++openingFrom_[address];
      }
      startThread(session);
    } catch (...) {
      QELWU_TRACE(1, "cannot take the connection from %s:%u", address.c_str(), port);
    }
  }
}

void Unit::startThread(const std::shared_ptr<Session>& session) {
  {
    qelsys::MutexLock lock(mu_);
    // Covers a session that joined live_ after term() went through the list; without this term()
    // would wait for a session nobody asked to close.
    if (terminating_) session->requestClose();
  }
  try {
    // The thread gets a bare pointer; the references in live_ and then finished_ keep the session
    // alive until it is joined.
    session->thread = std::thread([s = session.get()] { s->run(); });
  } catch (...) {
    QELWU_TRACE(1, "cannot start a session thread for %s:%u", session->peerAddress.c_str(),
                session->peerPort);
    abandon(session.get());
  }
}

// Undoes the counts of a session that has no thread. It is dropped from live_ without passing
// through finished_, as there is nothing to join; the caller's reference keeps it valid for the
// rest of this method.
void Unit::abandon(Session* session) {
  qelsys::MutexLock lock(mu_);
  auto it = std::find_if(live_.begin(), live_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == live_.end()) return;
  session->ended = true;
  uncount(session);
  live_.erase(it);
  --liveCount_;
  // A parent waiting for this child learns of the failure as from a child that failed to open.
  auto parent = instances_.find(session->record.parentInstance);
  if (session->role == Session::Role::kChild && parent != instances_.end()) {
    QueueItem failed;
    failed.event = QELWI_MSG_CLIENT_FAIL;
    failed.argument = QELWU_RC_CREATE_CLIENT + 3;
    parent->second->post(std::move(failed));
  }
  sweepInstances();
  liveCv_.notify_all();
}

// Numbers run from 1 to 0x3FFFFFFF and then start again at 1, skipping those still in the table.
// So 0 stays free for the control session and the session bit is never set in an instance.
QelwHInst Unit::allocateInstance() {
  for (;;) {
    const QelwHInst h = nextInstance_;
    nextInstance_ = nextInstance_ >= kInstanceMask ? 1 : nextInstance_ + 1;
    if (instances_.find(h) == instances_.end()) return h;
  }
}

void Unit::fillRecord(Session& s) {
  s.instance = allocateInstance();
  // Instance 5 gets the session handle 0x40000005; findSession masks the bit off to get 5 back.
  s.record.sessionHandle = s.instance | kSessionBit;
}

// The answer may be outdated once the lock is released. registerSession tests the limit again
// under the same lock that raises the count.
bool Unit::sessionsFull() {
  qelsys::MutexLock lock(mu_);
  return sessions_ >= kMaxSessions;
}

uint32_t Unit::registerSession(Session* session) {
  qelsys::MutexLock lock(mu_);
  if (!published_ || terminating_) return QELWUC_DETAIL_NOT_AVAILABLE;
  // An own child is let in past the limit but counted below like the others, so sessions_ can
  // exceed kMaxSessions.
  if (!session->ownChild && sessions_ >= kMaxSessions) return QELWUC_DETAIL_TOO_MANY;
  auto it = std::find_if(live_.begin(), live_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == live_.end()) return QELWUC_DETAIL_NOT_AVAILABLE;
  fillRecord(*session);
  instances_[session->instance] = *it;
  // The session moves from the opening count to the session count under one lock, so it is never
  // missing from both or present in both.
  leaveOpening(session);
  session->counted = true;
  ++sessions_;
  return 0;
}

void Unit::openingDone(Session* session) {
  qelsys::MutexLock lock(mu_);
  leaveOpening(session);
}

void Unit::leaveOpening(Session* session) {
  // The flag makes a second call harmless, so openingDone, registerSession and uncount can all
  // come here for the same session.
  if (!session->opening) return;
  session->opening = false;
  --opening_;
  auto from = openingFrom_.find(session->peerAddress);
  // An address whose count reaches 0 is erased, so the map holds only addresses with connections
  // still opening.
  if (from != openingFrom_.end() && --from->second <= 0) openingFrom_.erase(from);
}

void Unit::uncount(Session* session) {
  leaveOpening(session);
  if (session->counted) {
    session->counted = false;
    --sessions_;
  }
}

bool Unit::publishedSnapshot(int32_t* hFU, std::vector<uint8_t>* fudr, std::string* name) {
  qelsys::MutexLock lock(mu_);
  if (!published_ || terminating_) return false;
  *hFU = hFU_;
  *fudr = fudr_;
  *name = name_;
  return true;
}

bool Unit::localEndpoint(std::string* address, uint16_t* port) {
  qelsys::MutexLock lock(mu_);
  if (!published_) return false;
  *address = listenAddress_;
  *port = listenPort_;
  return true;
}

// Called for a session whose thread is about to end. The thread cannot join itself, so the session
// moves to finished_ for reapFinished. Marking it ended and lowering the count under one lock
// keeps lookups and the wait in term() in agreement.
void Unit::sessionFinished(Session* session) {
  qelsys::MutexLock lock(mu_);
  auto it = std::find_if(live_.begin(), live_.end(),
                         [session](const auto& s) { return s.get() == session; });
  if (it == live_.end()) return;
  session->ended = true;
  uncount(session);
  timers_.cancel(session);
  finished_.push_back(*it);
  live_.erase(it);
  --liveCount_;
  sweepInstances();
  liveCv_.notify_all();
}

// Drops an ended session from the table only when neither its parent, its recorded child nor any
// other child naming it as parent still runs. Since 0 is never given out as an instance, a partner
// number of 0 matches nothing.
void Unit::sweepInstances() {
  auto running = [this](QelwHInst h) QEL_REQUIRES(mu_) {
    auto it = instances_.find(h);
    return it != instances_.end() && !it->second->ended;
  };
  for (auto it = instances_.begin(); it != instances_.end();) {
    Session& s = *it->second;
    bool keep = !s.ended || running(s.record.parentInstance) || running(s.record.childInstance);
    if (!keep) {
      // A child it opened earlier may still run and read this record.
      for (const auto& [h, other] : instances_)
        if (!other->ended && other->record.parentInstance == s.instance) keep = true;
    }
    it = keep ? std::next(it) : instances_.erase(it);
  }
}

void Unit::reapFinished() {
  // Held through the joins, so a second caller returns only after the threads taken by the first
  // are joined, even if it finds finished_ empty itself.
  qelsys::MutexLock reaping(reapMu_);
  std::vector<std::shared_ptr<Session>> done;
  {
    qelsys::MutexLock lock(mu_);
    // The list is taken under mu_ but joined without it, because an ending thread may still need
    // mu_.
    done.swap(finished_);
  }
  for (auto& s : done)
    if (s->thread.joinable()) s->thread.join();
  // The allocator keeps what a session's thread freed in its arena, and under many sessions
  // these keep most of the process's resident memory, free; once a second at most, after
  // joins, the free pages of every arena go back to the system.
  if (done.empty()) return;
  // Drops these references before the trim, so the memory of sessions no longer in the table is
  // already free when it runs.
  done.clear();
  const auto now = std::chrono::steady_clock::now();
  if (now - lastTrim_ < kTrimEvery) return;
  lastTrim_ = now;
  malloc_trim(0);
}

std::shared_ptr<Session> Unit::findInstance(QelwHInst instance) {
  qelsys::MutexLock lock(mu_);
  auto it = instances_.find(instance);
  return it == instances_.end() ? nullptr : it->second;
}

// Accepts only handles with the session bit, so a plain instance number is refused. Unlike
// findInstance it does not return ended sessions.
std::shared_ptr<Session> Unit::findSession(QelwHSession session) {
  if ((session & kSessionBit) == 0) return nullptr;
  qelsys::MutexLock lock(mu_);
  auto it = instances_.find(session & kInstanceMask);
  if (it == instances_.end() || it->second->ended) return nullptr;
  return it->second;
}

// The target is looked up under mu_, but the item is queued after its release; the shared pointer
// keeps the session alive in between. A session that refuses the item gives the same BAD_HANDLE as
// an unknown one.
int Unit::post(QelwHInst target, QueueItem item) {
  std::shared_ptr<Session> s;
  {
    qelsys::MutexLock lock(mu_);
    if (!initialised_) return QELWU_RC_NOT_READY;
    if (target == 0) {
      s = control_;
    } else {
      auto it = instances_.find(target);
      if (it != instances_.end() && !it->second->ended) s = it->second;
    }
  }
  if (!s) return QELWU_RC_BAD_HANDLE;
  return s->post(std::move(item)) ? QELWU_RC_OK : QELWU_RC_BAD_HANDLE;
}

int Unit::sessionCount() {
  // Outside session threads, ended sessions are joined first, so their resources are freed even
  // when no acceptor runs. A session's thread skips this and is not held up by joins.
  if (Session::current() == nullptr) reapFinished();
  qelsys::MutexLock lock(mu_);
  return liveCount_;
}

void Unit::scheduleTimer(const std::shared_ptr<Session>& session, int64_t deadlineMs,
                         uint64_t generation) {
  timers_.schedule(session, deadlineMs, generation);
}

void Unit::cancelTimer(const Session* session) { timers_.cancel(session); }

void Unit::setTestPeerAddress(const char* address) {
  qelsys::MutexLock lock(mu_);
  // A set address replaces the real one of later connections, for the per-address limit and in the
  // session itself; null goes back to real addresses.
  testPeerAddress_ = address != nullptr ? address : "";
}

}  // namespace qelwu
