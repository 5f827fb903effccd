// qelwucli.cpp - the client side: open a session to a unit, exchange messages, query a unit's
// capability. One connection per QelwucConnection; qelwucAbort ends a pending wait from
// another thread by shutting the socket down.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qelwuwire.h"
#include "qelwuimpl.h"
#include "qelwusock.h"

// One reader serves the handshake answer and every later receive, so it has to live as long as the
// connection does.
struct QelwucConnection {
  int fd = -1;
  qelwu::FrameReader reader;
  // Atomic because qelwucAbort sets it from another thread while qelwucReceive may be waiting.
  std::atomic<bool> aborted{false};
  // Set by qelwucReceive once the conversation is over. Later sends and receives then fail at
  // once, and closing writes no CLOSE frame.
  bool closedByPeer = false;
};

namespace {

void setDetail(int* detail, int value) {
  if (detail != nullptr) *detail = value;
}

// A wait in seconds as milliseconds; the longest ones are cut to what an int holds.
int millisecondsOf(int seconds) {
  // INT32_MAX / 1000 is 2147483, and 2147483 * 1000 still fits an int. From 2147484 on the product
  // would overflow, so INT32_MAX is used.
  return seconds > INT32_MAX / 1000 ? INT32_MAX : seconds * 1000;
}

// Connects; 0 or the client result code (detail set).
int open(const char* host, uint16_t port, int timeoutSeconds, int* fd, int* detail) {
  int err = 0;
  // A timeout keeps its own result code, and every other failure to connect reads as "no unit".
  // The error number goes to detail in both cases.
  const int rc = qelwu::connectTcp(host, port, millisecondsOf(timeoutSeconds), fd, &err);
  if (rc == qelwu::kIoTimeout) {
    setDetail(detail, err);
    return QELWUC_RC_TIMEOUT;
  }
  if (rc != qelwu::kIoOk) {
    setDetail(detail, err);
    return QELWUC_RC_NO_UNIT;
  }
  return 0;
}

// Waits for one frame of the handshake; maps the failures.
int handshakeFrame(int fd, qelwu::FrameReader& reader, qelwu::Frame* frame, int timeoutSeconds,
                   int* detail) {
  // The deadline is a point in time, so it covers the whole frame however many reads that takes.
  // Multiplying by 1000LL works in 64 bits, so no cut as in millisecondsOf is needed.
  const int rc = qelwu::readFrame(fd, reader, frame, qelwu::nowMs() + timeoutSeconds * 1000LL, -1);
  // A timeout or an early end leaves detail at the 0 the caller set. Only an unreadable frame sets
  // a detail here.
  if (rc == qelwu::kIoTimeout) return QELWUC_RC_TIMEOUT;
  if (rc == qelwu::kIoEof) return QELWUC_RC_CLOSED;
  if (rc != qelwu::kIoOk) {
    setDetail(detail, QELWUC_DETAIL_PROTOCOL);
    return QELWUC_RC_SLM;
  }
  return 0;
}

}  // namespace

extern "C" {

// Connecting, writing the OPEN and waiting for the answer each get the full timeoutSeconds, so a
// value of 10 can add up to about 30 seconds. On success the connection belongs to the caller
// until qelwucClose or qelwucCloseCompleted.
QELWU_API int qelwucConnect(const char* host, uint16_t port, int32_t hFU, const char* user,
                            const char* password, int timeoutSeconds, QelwucConnection** connection,
                            int* detail) {
  QELWU_TRACE(2, "qelwucConnect, %s:%u, hFU[%d]", host ? host : "(null)", port, hFU);
  return qelwu::guarded("qelwucConnect", [&]() -> int {
    setDetail(detail, 0);
    if (host == nullptr || connection == nullptr || port == 0 || timeoutSeconds < 1)
      return QELWU_RC_INVALID_ARG;
    *connection = nullptr;
    qelwu::OpenRequest request;
    request.hFU = hFU;
    request.user = user != nullptr ? user : "";
    request.password = password != nullptr ? password : "";
    std::vector<uint8_t> frame;
    qelwu::WipeOnExit wipeFrame{frame};  // it carries the password
    if (!qelwu::buildOpen(request, &frame)) return QELWU_RC_INVALID_ARG;
    auto* c = new QelwucConnection();
    // From here on each step runs only while rc is 0, and all failures meet in the one cleanup at
    // the end.
    int rc = open(host, port, timeoutSeconds, &c->fd, detail);
    if (rc == 0 &&
        qelwu::writeAll(c->fd, frame.data(), frame.size(), millisecondsOf(timeoutSeconds)) !=
            qelwu::kIoOk)
      rc = QELWUC_RC_CLOSED;
    // The password is wiped as soon as the frame has been written or given up, not after the wait
    // for the answer. wipeFrame covers the exits before this point.
    qelwu::wipe(frame);
    qelwu::Frame answer;
    if (rc == 0) rc = handshakeFrame(c->fd, c->reader, &answer, timeoutSeconds, detail);
    qelwu::OpenResult result;
    if (rc == 0 && (answer.type != qelwu::kFrameOpenResult ||
                    !qelwu::parseOpenResult(answer.payload, &result))) {
      setDetail(detail, QELWUC_DETAIL_PROTOCOL);
      rc = QELWUC_RC_SLM;
    }
    // The unit's own refusal code is passed on in detail. A malformed answer gives the same
    // QELWUC_RC_SLM, so detail is what separates the two.
    if (rc == 0 && result.result != 0) {
      setDetail(detail, static_cast<int>(result.result));
      rc = QELWUC_RC_SLM;
    }
    if (rc != 0) {
      // The descriptor is still -1 when no connection came about.
      if (c->fd >= 0) close(c->fd);
      delete c;
      return rc;
    }
    *connection = c;
    return 0;
  });
}

QELWU_API int qelwucSend(QelwucConnection* connection, const uint8_t* message, uint32_t length) {
  return qelwu::guarded("qelwucSend", [&]() -> int {
    // Empty messages are refused because qelwucReceive takes a message frame without payload for
    // the end of the connection.
    if (connection == nullptr || message == nullptr || length == 0 || length > QELWU_MAX_MESSAGE)
      return QELWU_RC_INVALID_ARG;
    if (connection->aborted.load() || connection->closedByPeer) return QELWUC_RC_CLOSED;
    const std::vector<uint8_t> frame = qelwu::buildFrame(qelwu::kFrameMessage, message, length);
    // Running out of the 30 seconds counts as closed too: part of the frame may already be out, so
    // the stream could not be continued.
    if (qelwu::writeAll(connection->fd, frame.data(), frame.size(), qelwu::kSendSeconds * 1000) !=
        qelwu::kIoOk)
      return QELWUC_RC_CLOSED;
    return 0;
  });
}

QELWU_API int qelwucReceive(QelwucConnection* connection, int timeoutMs, uint8_t** message,
                            uint32_t* length) {
  return qelwu::guarded("qelwucReceive", [&]() -> int {
    if (connection == nullptr || message == nullptr || length == nullptr)
      return QELWU_RC_INVALID_ARG;
    *message = nullptr;
    *length = 0;
    if (connection->aborted.load() || connection->closedByPeer) return QELWUC_RC_CLOSED;
    // A negative timeoutMs is handed on as -1 in place of a point in time. 0 gives a deadline of
    // now.
    const int64_t deadline = timeoutMs < 0 ? -1 : qelwu::nowMs() + timeoutMs;
    qelwu::Frame frame;
    const int rc = qelwu::readFrame(connection->fd, connection->reader, &frame, deadline, -1);
    // Looked at before rc, because the shutdown in qelwucAbort ends the read in a way that would
    // otherwise pass for the peer's doing.
    if (connection->aborted.load()) return QELWUC_RC_CLOSED;
    if (rc == qelwu::kIoTimeout) return QELWUC_RC_TIMEOUT;
    // A timeout, handled above, leaves the connection usable. Everything caught here ends it for
    // good.
    if (rc != qelwu::kIoOk || frame.type != qelwu::kFrameMessage || frame.payload.empty()) {
      // CLOSE, the end of the connection, or a frame that has no place here.
      connection->closedByPeer = true;
      return QELWUC_RC_CLOSED;
    }
    // The message is copied to a malloc block that passes to the caller, independent of the
    // connection's life.
    auto* out = static_cast<uint8_t*>(std::malloc(frame.payload.size()));
    if (out == nullptr) return QELWU_RC_NO_MEMORY;
    std::memcpy(out, frame.payload.data(), frame.payload.size());
    *message = out;
    *length = static_cast<uint32_t>(frame.payload.size());
    return 0;
  });
}

// Frees the connection, so no other thread may still be using it. Exceptions are swallowed because
// the caller has no result to read, and the delete runs regardless.
QELWU_API void qelwucClose(QelwucConnection* connection) {
  if (connection == nullptr) return;
  try {
    if (!connection->closedByPeer && !connection->aborted.load()) {
      const std::vector<uint8_t> frame = qelwu::buildFrame(qelwu::kFrameClose, nullptr, 0);
      qelwu::writeAll(connection->fd, frame.data(), frame.size(), 1000);
    }
    // After an abort the socket is already shut down, so there is no close from the other side to
    // wait for. Otherwise the wait is kLingerMs.
    qelwu::closeGracefully(connection->fd, connection->aborted.load() ? 0 : qelwu::kLingerMs);
  } catch (...) {
  }
  delete connection;
}

// For use when the exchange is finished. It differs from qelwucClose in not waiting for the other
// side's close, though writing CLOSE may still take up to a second.
QELWU_API void qelwucCloseCompleted(QelwucConnection* connection) {
  if (connection == nullptr) return;
  try {
    if (!connection->closedByPeer && !connection->aborted.load()) {
      const std::vector<uint8_t> frame = qelwu::buildFrame(qelwu::kFrameClose, nullptr, 0);
      qelwu::writeAll(connection->fd, frame.data(), frame.size(), 1000);
    }
    // Nothing more is owed to either side: the write side is shut (the unit reads CLOSE and
    // the end) and the descriptor closed at once.
    qelwu::closeGracefully(connection->fd, 0);
  } catch (...) {
  }
  delete connection;
}

QELWU_API void qelwucAbort(QelwucConnection* connection) {
  if (connection == nullptr) return;
  // The flag is set before the shutdown so that a receive woken by it already sees the abort. The
  // descriptor stays open and the object alive, since the waiting thread still uses both. The
  // owner must still close the connection.
  connection->aborted.store(true);
  shutdown(connection->fd, SHUT_RDWR);
}

QELWU_API int qelwucQueryCapability(const char* host, uint16_t port, int timeoutSeconds,
                                    QelwucCapability** capability, int* detail) {
  QELWU_TRACE(2, "qelwucQueryCapability, %s:%u", host ? host : "(null)", port);
  return qelwu::guarded("qelwucQueryCapability", [&]() -> int {
    setDetail(detail, 0);
    if (host == nullptr || capability == nullptr || port == 0 || timeoutSeconds < 1)
      return QELWU_RC_INVALID_ARG;
    *capability = nullptr;
    int fd = -1;
    int rc = open(host, port, timeoutSeconds, &fd, detail);
    if (rc != 0) return rc;
    const std::vector<uint8_t> query = qelwu::buildCapabilityQuery();
    qelwu::FrameReader reader;
    qelwu::Frame frame;
    if (qelwu::writeAll(fd, query.data(), query.size(), millisecondsOf(timeoutSeconds)) !=
        qelwu::kIoOk)
      rc = QELWUC_RC_CLOSED;
    if (rc == 0) rc = handshakeFrame(fd, reader, &frame, timeoutSeconds, detail);
    qelwu::CapabilityAnswer answer;
    qelwu::OpenResult refused;
    // Only a refusal with a nonzero result is taken here. An OPEN result of 0 makes no sense as
    // answer to a query and falls to the protocol error below.
    if (rc == 0 && frame.type == qelwu::kFrameOpenResult &&
        qelwu::parseOpenResult(frame.payload, &refused) && refused.result != 0) {
      // A unit that takes no more connections says so before it reads the query, as to an
      // OPEN: the same detail as the other calls get.
      setDetail(detail, static_cast<int>(refused.result));
      rc = QELWUC_RC_SLM;
    } else if (rc == 0 && (frame.type != qelwu::kFrameCapabilityAnswer ||
                           !qelwu::parseCapabilityAnswer(frame.payload, &answer))) {
      setDetail(detail, QELWUC_DETAIL_PROTOCOL);
      rc = QELWUC_RC_SLM;
    }
    // Closed before rc is looked at, so success and failure both release the descriptor.
    close(fd);
    if (rc != 0) return rc;
    // One block: the record, then the FUDR bytes.
    auto* out = static_cast<QelwucCapability*>(
        std::calloc(1, sizeof(QelwucCapability) + answer.fudr.size()));
    if (out == nullptr) return QELWU_RC_NO_MEMORY;
    out->hFU = answer.hFU;
    // The lengths come from the parsed answer, so the fields of QelwucCapability must be at least
    // as large as what parseCapabilityAnswer lets through.
    std::memcpy(out->name, answer.name.data(), answer.name.size());
    std::memcpy(out->manufacturerProductName, answer.product.data(), answer.product.size());
    out->fudrLength = static_cast<uint32_t>(answer.fudr.size());
    // Points just behind the record in the same block, so freeing the record frees the bytes too.
    // It is not null even without a FUDR, so fudrLength is what tells.
    out->fudr = reinterpret_cast<uint8_t*>(out + 1);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for 0
    // bytes.
    if (!answer.fudr.empty()) std::memcpy(out->fudr, answer.fudr.data(), answer.fudr.size());
    *capability = out;
    return 0;
  });
}

}  // extern "C"
