// qelwuses.cpp - a session's thread: the opening handshake of a server session, the loop that
// delivers messages, posts and time-outs to the session procedure, and the orderly end.
#include "qelwuses.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qelwuacc.h"
#include "qelwuimpl.h"
#include "qelwuopen.h"
#include "qelwureg.h"
#include "qelwuunit.h"

namespace qelwu {
namespace {

// Runs one session from its first frame to its last event. A server session must pass the
// handshake first; a child session starts open, and session control has only its queue. The loops
// sleep in poll and are woken by the connection or by the wake descriptor, which other threads
// signal after they have changed the queue or the close flag under mu_. Events go through deliver
// to the unit's procedure in a fixed order: INIT, OPEN or CLIENT_OPEN, the traffic, CLOSE, TERM.
// finishConnection takes the descriptor away from senders before it is closed.
thread_local Session* tCurrent = nullptr;

// The texts go to the log. registerSession can return a detail too, and one not listed here
// becomes "refused".
const char* refusalText(uint32_t detail) {
  switch (detail) {
    case QELWUC_DETAIL_BAD_HFU:
      return "unknown functional-unit handle";
    case QELWUC_DETAIL_PROTOCOL:
      return "unsupported protocol version";
    case QELWUC_DETAIL_NOT_AVAILABLE:
      return "unit not available";
    case QELWUC_DETAIL_TOO_MANY:
      return "too many sessions";
    case QELWUC_DETAIL_ANONYMOUS:
      return "no credentials from a remote address";
    case QELWUC_DETAIL_AUTH:
      return "authentication failure";
    default:
      return "refused";
  }
}

}  // namespace

// The session owns fd from here on and closes it in finishConnection or, failing that, in the
// destructor.
Session::Session(Role r, int fd, std::string address, uint16_t port)
    : role(r), peerAddress(std::move(address)), peerPort(port), fd_(fd) {}

Session::~Session() {
  if (thread.joinable()) thread.detach();  // never reached: the unit joins every thread first
  if (fd_ >= 0) close(fd_);
}

Session* Session::current() { return tCurrent; }

bool Session::post(QueueItem item) {
  {
    qelsys::MutexLock lock(mu_);
    // The flag is tested under the lock that guards the queue. Once serve has set it and emptied
    // the queue, no late post can slip in.
    if (closeRequested_) return false;
    queue_.push_back(std::move(item));
  }
  // The signal follows the unlock, so the woken thread does not run straight into a held mutex.
  wake_.signal();
  return true;
}

// Closing is a flag and not a queue item, so serve sees it ahead of waiting posts. It does not
// interrupt a running call of the session procedure.
void Session::requestClose() {
  {
    qelsys::MutexLock lock(mu_);
    closeRequested_ = true;
  }
  wake_.signal();
}

bool Session::closing() {
  qelsys::MutexLock lock(mu_);
  return closeRequested_;
}

int Session::send(const uint8_t* message, size_t size) {
  const std::vector<uint8_t> frame = buildFrame(kFrameMessage, message, size);
  // The frame is built before the lock and written whole under it, so frames from several threads
  // cannot mix. After finishConnection fd_ is -1 and the call fails.
  qelsys::MutexLock lock(sendMu_);
  if (fd_ < 0) return kIoError;
  return writeAll(fd_, frame.data(), frame.size(), kSendSeconds * 1000);
}

uint64_t Session::armTimer() {
  qelsys::MutexLock lock(mu_);
  timerArmed_ = true;
  // If this returns 5 and the timer is armed again, the current generation is 6. A time-out
  // already queued with 5 is then dropped by dispatch.
  return ++timerGeneration_;
}

void Session::stopTimer() {
  qelsys::MutexLock lock(mu_);
  timerArmed_ = false;
  ++timerGeneration_;
}

void Session::timerExpired(uint64_t generation) {
  {
    qelsys::MutexLock lock(mu_);
    // An expiry can race with a stop, a new arming or a close; each of these makes it void. A
    // valid one disarms the timer but keeps the generation, so that its queued item still matches
    // in dispatch.
    if (!timerArmed_ || generation != timerGeneration_ || closeRequested_) return;
    timerArmed_ = false;
    QueueItem item;
    item.kind = QueueItem::kTimeout;
    item.timerGeneration = generation;
    queue_.push_back(std::move(item));
  }
  wake_.signal();
}

void Session::setAttribute(const void* entry, bool keep) {
  // The record is read by the session procedure on this session's thread; the attribute is
  // set from there as well.
  if (keep) {
    // entry must point to at least 12 readable bytes when keep is true; otherwise it is not read.
    // The record points into this session, so the pointer lasts as long as the session does.
    std::memcpy(attribute_, entry, sizeof attribute_);
    record.storedAttribute = attribute_;
    record.storedAttributeLength = sizeof attribute_;
  } else {
    record.storedAttribute = nullptr;
    record.storedAttributeLength = 0;
  }
}

bool Session::popItem(QueueItem* item) {
  qelsys::MutexLock lock(mu_);
  if (queue_.empty()) return false;
  *item = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void Session::deliver(int event, uint8_t* message, uint16_t length, int argument) {
  QelwSessionProc proc = Unit::get().proc();
  if (proc != nullptr) {
    // An exception that left the thread's function would end the whole process, so it is traced
    // here and the session goes on.
    try {
      proc(role == Role::kControl ? 0 : instance, event, message, length, argument);
    } catch (...) {
      QELWU_TRACE(1, "session procedure threw on event %d, hInst[%d]", event, instance);
    }
  }
  // Children created during the call start only now, so none of them runs before the call that
  // made it has returned. This happens even when no procedure is set.
  startPendingChildren();
}

void Session::startPendingChildren() {
  std::vector<std::shared_ptr<Session>> children;
  // The list is emptied before the first start, so no child can be started twice.
  children.swap(pendingChildren);
  for (auto& child : children) Unit::get().startThread(child);
}

void Session::dispatch(QueueItem& item) {
  if (item.kind == QueueItem::kTimeout) {
    bool stale;
    {
      qelsys::MutexLock lock(mu_);
      // The generation is compared again here because the timer may have been stopped or armed
      // anew while the item waited in the queue.
      stale = item.timerGeneration != timerGeneration_;
    }
    if (stale) {
      QELWU_TRACE(3, "stale time-out dropped, hInst[%d]", instance);
      return;
    }
    deliver(QELWI_MSG_TIMEOUT, nullptr, 0, QELWU_CLOSE_ARGUMENT);
    return;
  }
  // The text is handed over with a terminator beyond its length, for callers that read it as a
  // C text.
  uint8_t* text = nullptr;
  if (item.hasText) {
    // A text "abc" grows to 4 bytes and is delivered with length 3. An item without text gives a
    // null pointer and length 0, while an empty text gives a valid pointer and length 0.
    item.text.push_back(0);
    text = item.text.data();
  }
  deliver(item.event, text, static_cast<uint16_t>(item.hasText ? item.text.size() - 1 : 0),
          item.argument);
}

void Session::run() {
  tCurrent = this;
  bool opened = role == Role::kChild;
  if (role == Role::kServer) {
    opened = handshake();
    // Called whether or not the handshake succeeded, because the connection is no longer opening
    // in either case.
    Unit::get().openingDone(this);
  }
  if (role == Role::kControl) {
    controlLoop();
  } else if (opened) {
    // A refused server session never gets here, so the procedure sees neither INIT nor TERM for
    // it.
    deliver(QELWI_MSG_INIT, nullptr, 0, 0);
    deliver(role == Role::kChild ? QELWI_MSG_CLIENT_OPEN : QELWI_MSG_OPEN, nullptr, 0, 0);
    serve();
    deliver(QELWI_MSG_CLOSE, nullptr, 0, QELWU_CLOSE_ARGUMENT);
    deliver(QELWI_MSG_TERM, nullptr, 0, 0);
    Unit::get().log("Session closed: %s", record.sessionName);
  }
  startPendingChildren();
  tCurrent = nullptr;
  if (role != Role::kControl) Unit::get().sessionFinished(this);
}

void Session::controlLoop() {
  for (;;) {
    QueueItem item;
    while (popItem(&item)) dispatch(item);
    if (closing()) {
      // Posts that came with the end are still delivered, then the thread ends.
      while (popItem(&item)) dispatch(item);
      deliver(QELWI_MSG_TERM, nullptr, 0, 0);
      return;
    }
    pollfd p{wake_.fd(), POLLIN, 0};
    poll(&p, 1, -1);
    // The descriptor is cleared before the queue and the flag are looked at again. In the other
    // order, a signal between the look and the clear would be lost and the thread could sleep on.
    wake_.clear();
  }
}

bool Session::pause(int64_t ms) {
  const int64_t deadline = nowMs() + ms;
  for (;;) {
    if (closing()) return false;
    const int64_t left = deadline - nowMs();
    if (left <= 0) return true;
    pollfd p{wake_.fd(), POLLIN, 0};
    // A wake-up does not end the wait, it only leads to a new look at the close flag. Without one,
    // 2500 ms are waited as 1000, 1000 and 500.
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000))) > 0) wake_.clear();
  }
}

bool Session::checkLogin(const std::string& name, const std::string& password,
                         bool* interrupted) {
  Unit& unit = Unit::get();
  // The unit's own child brings the unit's own credentials; it neither waits nor counts.
  if (ownChild) return checkAccount(name, password);
  // The wait comes before the account check, so a right password has to sit it out as well after
  // failed logins. The outcome is recorded either way.
  const int64_t wait = unit.logins().waitMs(peerAddress, nowMs());
  if (wait > 0) {
    QELWU_TRACE(2, "login from %s waits %lld ms after failed ones", peerAddress.c_str(),
                static_cast<long long>(wait));
    if (!pause(wait)) {
      *interrupted = true;
      return false;
    }
  }
  const bool ok = checkAccount(name, password);
  unit.logins().record(peerAddress, ok, nowMs());
  return ok;
}

bool Session::handshake() {
  Unit& unit = Unit::get();
  Frame frame;
  // The deadline is a point in time, so a client cannot extend it by sending its first frame in
  // small pieces.
  const int rc =
      readFrame(fd_, reader, &frame, nowMs() + unit.limits().firstFrameMs, wake_.fd());
  if (rc != kIoOk) {
    QELWU_TRACE(3, "connection from %s:%u ended before its first frame, rc[%d]",
                peerAddress.c_str(), peerPort, rc);
    finishConnection(true);
    return false;
  }
  // The first frame may be an OPEN: its password is not left in the frame.
  WipeOnExit wipePayload{frame.payload};
  // A capability query gets at most one answer and never becomes a session. If it is malformed or
  // the unit is not published, the connection ends without an answer.
  if (frame.type == kFrameCapabilityQuery) {
    uint16_t version = 0;
    CapabilityAnswer answer;
    std::vector<uint8_t> out;
    if (parseCapabilityQuery(frame.payload, &version) &&
        unit.publishedSnapshot(&answer.hFU, &answer.fudr, &answer.name)) {
      answer.product = kProductName;
      if (buildCapabilityAnswer(answer, &out)) {
        qelsys::MutexLock lock(sendMu_);
        writeAll(fd_, out.data(), out.size(), kSendSeconds * 1000);
      }
    }
    finishConnection(false);
    return false;
  }
  OpenRequest request;
  if (frame.type != kFrameOpen || !parseOpen(frame.payload, &request)) {
    QELWU_TRACE(1, "connection from %s:%u: first frame not a valid OPEN, dropped",
                peerAddress.c_str(), peerPort);
    finishConnection(true);
    return false;
  }
  // request holds its own strings, so the frame's copy of the password can go before a login wait
  // that may last for seconds.
  wipe(frame.payload);
  OpenContext context;
  std::vector<uint8_t> unusedFudr;
  std::string unusedName;
  context.published = unit.publishedSnapshot(&context.unitHFU, &unusedFudr, &unusedName);
  context.full = !ownChild && unit.sessionsFull();
  context.loopback = isLoopbackAddress(peerAddress);
  // Read anew for each OPEN, so a changed value applies to the next session without a restart.
  context.allowAnonymous = readAllowAnonymous();
  bool interrupted = false;
  uint32_t result = decideOpen(request, context,
                               [&](const std::string& name, const std::string& password) {
                                 return checkLogin(name, password, &interrupted);
                               });
  // An interrupted wait looks like a failed login in result. The connection ends here so that the
  // client is not told of an authentication failure that never took place.
  if (interrupted) {
    finishConnection(true);
    return false;
  }
  user = request.user;
  if (result == 0) {
    std::string name = peerAddress + ":" + std::to_string(peerPort);
    std::snprintf(record.sessionName, sizeof record.sessionName, "%s", name.c_str());
    // The instance exists before the client learns that the session is open.
    result = unit.registerSession(this);
  }
  // Built only now because registerSession can still turn an accepted request into a refusal.
  OpenResult answer{result, context.unitHFU};
  const std::vector<uint8_t> out = buildOpenResult(answer);
  {
    qelsys::MutexLock lock(sendMu_);
    writeAll(fd_, out.data(), out.size(), kSendSeconds * 1000);
  }
  if (result != 0) {
    unit.log("Session refused: %s:%u, %s", peerAddress.c_str(), peerPort, refusalText(result));
    QELWU_TRACE(1, "session from %s:%u refused, detail[%u]", peerAddress.c_str(), peerPort, result);
    finishConnection(false);
    return false;
  }
  unit.log("Session opened: %s, %s", record.sessionName,
           user.empty() ? "without credentials" : ("user " + user).c_str());
  return true;
}

void Session::serve() {
  bool peerGone = false;
  bool eofSeen = false;
  for (;;) {
    if (closing()) break;
    QueueItem item;
    // One item is taken per pass, so the close flag is looked at between any two calls. Queued
    // items go ahead of received frames.
    if (popItem(&item)) {
      dispatch(item);
      continue;
    }
    Frame frame;
    const FrameReader::Result r = reader.next(&frame);
    if (r == FrameReader::kFrame) {
      // A message with an empty payload is not delivered; it ends the session like a frame type
      // that is not allowed. A CLOSE from the peer ends it too, without a trace.
      if (frame.type == kFrameMessage && !frame.payload.empty()) {
        deliver(QELWI_MSG_RECV, frame.payload.data(), static_cast<uint16_t>(frame.payload.size()),
                0);
        continue;
      }
      if (frame.type != kFrameClose)
        QELWU_TRACE(1, "%s: frame type %u not allowed in a session, dropped", record.sessionName,
                    frame.type);
      peerGone = true;
      break;
    }
    if (r == FrameReader::kBad) {
      QELWU_TRACE(1, "%s: malformed frame, connection dropped", record.sessionName);
      peerGone = true;
      break;
    }
    // The end of the stream counts only when the reader has no whole frame left, so messages that
    // arrived just before it are still delivered.
    if (eofSeen) {
      peerGone = true;
      break;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int n = poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      peerGone = true;
      break;
    }
    if (p[1].revents & POLLIN) wake_.clear();
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const int got = receiveAvailable(fd_, reader);
      if (got == kIoEof) eofSeen = true;
      if (got == kIoError) {
        peerGone = true;
        break;
      }
    }
  }
  {
    qelsys::MutexLock lock(mu_);
    closeRequested_ = true;  // no post or time-out is taken from now on
    // Items still waiting are dropped here, unlike in controlLoop, which delivers them.
    queue_.clear();
  }
  finishConnection(peerGone);
}

void Session::finishConnection(bool peerGone) {
  int fd;
  {
    qelsys::MutexLock lock(sendMu_);
    fd = fd_;
    // Taking fd_ under sendMu_ waits for a send in progress and makes later ones fail, so nobody
    // writes to a descriptor number that has been closed and used again.
    fd_ = -1;
    if (fd >= 0 && !peerGone && record.sessionHandle != 0) {
      const std::vector<uint8_t> closeFrame = buildFrame(kFrameClose, nullptr, 0);
      writeAll(fd, closeFrame.data(), closeFrame.size(), kSendSeconds * 1000);
    }
  }
  // Closed outside the lock, so a sender does not have to wait through the linger time.
  closeGracefully(fd, peerGone ? 0 : kLingerMs);
}

}  // namespace qelwu
