// qelxsreq.cpp - one request's connection: opening the session, sending and receiving messages
// with the time-out, and running the layer's calls that cannot be interrupted (connect,
// capability exchange) on a helper thread, so that qelxsForceClose ends the wait at once.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "qelxsimpl.h"

namespace qelxs {
namespace {

// Runs work() on a helper thread and waits until it is done or the request is force-closed.
// A result that arrives after the request gave up is handed to discard() on the helper thread.
template <class R>
int runInterruptible(const std::shared_ptr<RequestState>& st, std::function<R()> work,
                     std::function<void(R&)> discard, R* out) {
  struct Job {
    bool done = false;       // guarded by st->m
    bool abandoned = false;  // guarded by st->m
    R result{};
  };
  {
    std::lock_guard<std::mutex> lk(st->m);
    if (st->aborted) return QELXS_RC_CLOSED;  // ended before it began: start nothing
  }
  auto job = std::make_shared<Job>();
  helperStarted();
  try {
    std::thread([st, job, work, discard] {
      R r = work();
      std::unique_lock<std::mutex> lk(st->m);
      if (job->abandoned) {
        lk.unlock();
        discard(r);
      } else {
        job->result = std::move(r);
        job->done = true;
        st->cv.notify_all();
      }
      if (lk.owns_lock()) lk.unlock();
      helperEnded();
    }).detach();
  } catch (const std::system_error&) {
    helperEnded();  // no thread to be had: run it here, uninterruptible
    *out = work();
    return QELXS_RC_OK;
  }
  std::unique_lock<std::mutex> lk(st->m);
  st->cv.wait(lk, [&] { return job->done || st->aborted; });
  if (!job->done) {
    job->abandoned = true;
    return QELXS_RC_CLOSED;
  }
  *out = std::move(job->result);
  return QELXS_RC_OK;
}

struct ConnectResult {
  int rc = 0;
  int detail = 0;
  QelwucConnection* conn = nullptr;
};

struct CapabilityResult {
  int rc = 0;
  int detail = 0;
  QelwucCapability* cap = nullptr;
};

// A unit at its limit of sessions, or of connections that have not opened yet (many threads of
// one client connecting at once), refuses a connection with detail 4 before anything is
// exchanged. The request then waits for room and tries again, within its time-out, as a device
// does, so the load alone never fails it. Runs attempt() (which runs one try through
// runInterruptible) until it is answered otherwise, the time-out is spent, or the request is
// force-closed; a refused try's result goes to discard().
template <class R>
int untilRoom(const std::shared_ptr<RequestState>& st, int timeoutSeconds,
              const std::function<int(R*)>& attempt, const std::function<void(R&)>& discard,
              R* out) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    const int rc = attempt(out);
    if (rc != 0 || out->rc == 0 || out->detail != QELXS_DETAIL_TOO_MANY_SESSIONS ||
        std::chrono::steady_clock::now() + pause >= giveUp)
      return rc;
    discard(*out);
    *out = R{};
    std::unique_lock<std::mutex> lk(st->m);
    if (st->cv.wait_for(lk, pause, [&] { return st->aborted; })) return QELXS_RC_CLOSED;
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

}  // namespace

int endpointOf(const SLMID& slm, std::string* address, uint16_t* port, int* detail) {
  char addr[16] = {};
  QelwSLMID wire;
  static_assert(sizeof wire.bytes == sizeof slm.bytes, "SLMID size");
  std::copy(std::begin(slm.bytes), std::end(slm.bytes), wire.bytes);
  int isLocal = 0;
  int rc = qelwucParseSLMID(&wire, &isLocal, addr, port);
  if (rc != 0) {
    setDetail(detail, QELXS_DETAIL_BAD_SLMID);
    return QELXS_RC_SLM;
  }
  if (isLocal) {
    rc = qelwucLocalEndpoint(addr, port);
    if (rc != 0) {
      setDetail(detail, QELXS_DETAIL_NOT_AVAILABLE);
      return QELXS_RC_SLM;
    }
  }
  addr[sizeof addr - 1] = 0;
  *address = addr;
  return QELXS_RC_OK;
}

Request::Request() : state_(std::make_shared<RequestState>()) { addPending(state_); }

Request::~Request() {
  close();
  removePending(state_);
}

bool Request::aborted() {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->aborted;
}

void Request::abort() {
  std::lock_guard<std::mutex> lk(state_->m);
  state_->aborted = true;
  if (state_->conn) qelwucAbort(state_->conn);
  state_->cv.notify_all();
}

void Request::close() {
  QelwucConnection* c = nullptr;
  {
    std::lock_guard<std::mutex> lk(state_->m);
    c = state_->conn;
    state_->conn = nullptr;
  }
  if (c) qelwucClose(c);
}

void Request::closeCompleted() {
  QelwucConnection* c = nullptr;
  {
    std::lock_guard<std::mutex> lk(state_->m);
    c = state_->conn;
    state_->conn = nullptr;
  }
  if (c) qelwucCloseCompleted(c);
}

int Request::open(const SLMID& slm, int hFU, const char* user, const char* password,
                  int* detail) {
  std::string address;
  uint16_t port = 0;
  int rc = endpointOf(slm, &address, &port, detail);
  if (rc != 0) return rc;
  // The texts are copied: the helper thread may outlive this call.
  std::string u = user ? user : "";
  Secret p(password);
  int timeout = timeoutSeconds();
  ConnectResult result;
  const std::function<void(ConnectResult&)> discard = [](ConnectResult& r) {
    qelwucClose(r.conn);
  };
  rc = untilRoom<ConnectResult>(
      state_, timeout,
      [&](ConnectResult* out) {
        return runInterruptible<ConnectResult>(
            state_,
            [address, port, hFU, u, p, timeout] {
              ConnectResult r;
              r.rc = qelwucConnect(address.c_str(), port, hFU, u.c_str(), p.c_str(), timeout,
                                   &r.conn, &r.detail);
              return r;
            },
            discard, out);
      },
      discard, &result);
  if (rc != 0) return rc;
  if (result.rc != 0) {
    qelwucClose(result.conn);
    setDetail(detail, result.detail);
    QELXS_TRACE(1, "session to %s:%u (hFU %d) not opened: rc=%d detail=%d", address.c_str(),
                port, hFU, result.rc, result.detail);
    return mapLayerResult(result.rc);
  }
  std::lock_guard<std::mutex> lk(state_->m);
  if (state_->aborted) {
    qelwucClose(result.conn);
    return QELXS_RC_CLOSED;
  }
  state_->conn = result.conn;
  return QELXS_RC_OK;
}

int Request::send(int encodeRc, const uint8_t* message, int length, int* detail) {
  if (encodeRc == QELWD_RC_NO_MEMORY) return QELXS_RC_NO_MEMORY;
  if (encodeRc != 0) {  // a value of the request that the message cannot carry
    QELXS_TRACE(1, "request not encoded: rc=%d", encodeRc);
    setDetail(detail, encodeRc);
    return QELXS_RC_INVALID_ARG;
  }
  if (aborted()) return QELXS_RC_CLOSED;
  QelwucConnection* c = state_->conn;  // only this thread changes it
  int rc = qelwucSend(c, message, (uint32_t)length);
  if (rc != 0) {
    QELXS_TRACE(1, "send failed: rc=%d", rc);
    return mapLayerResult(rc);
  }
  return QELXS_RC_OK;
}

int Request::receive(Message* out, int* detail, int timeoutMs) {
  out->tag = -1;
  out->body = nullptr;
  if (aborted()) return QELXS_RC_CLOSED;
  QelwucConnection* c = state_->conn;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  if (timeoutMs <= 0) timeoutMs = timeoutSeconds() * 1000;
  int rc = qelwucReceive(c, timeoutMs, &buffer, &length);
  if (rc != 0) {
    QELXS_TRACE(1, "receive failed: rc=%d", rc);
    return mapLayerResult(rc);
  }
  int seq = 0;
  int drc = decoder_.qelwdDecodeCMD(buffer, (int)length, 0, &out->tag, &seq, &out->body);
  qelwucFreeBuffer(buffer);
  if (drc == QELWD_RC_NO_MEMORY) return QELXS_RC_NO_MEMORY;
  if (drc != 0) {
    QELXS_TRACE(1, "malformed message from the unit: rc=%d tag=%d", drc, out->tag);
    setDetail(detail, QELXS_DETAIL_PROTOCOL);
    return QELXS_RC_SLM;
  }
  if (out->tag == QELWD_TAG_NACK) {
    const auto* nack = static_cast<const qelwdNACK*>(out->body);
    nackText_.assign(nack->Text, (size_t)nack->TextLength);
  }
  return QELXS_RC_OK;
}

int Request::queryCapability(const char* host, uint16_t port, QelwucCapability** cap,
                             int* detail) {
  *cap = nullptr;
  std::string h = host;
  int timeout = timeoutSeconds();
  CapabilityResult result;
  const std::function<void(CapabilityResult&)> discard = [](CapabilityResult& r) {
    qelwucFreeBuffer(r.cap);
  };
  int rc = untilRoom<CapabilityResult>(
      state_, timeout,
      [&](CapabilityResult* out) {
        return runInterruptible<CapabilityResult>(
            state_,
            [h, port, timeout] {
              CapabilityResult r;
              r.rc = qelwucQueryCapability(h.c_str(), port, timeout, &r.cap, &r.detail);
              return r;
            },
            discard, out);
      },
      discard, &result);
  if (rc != 0) return rc;
  if (result.rc != 0) {
    qelwucFreeBuffer(result.cap);
    setDetail(detail, result.detail);
    return mapLayerResult(result.rc);
  }
  *cap = result.cap;
  return QELXS_RC_OK;
}

int unexpected(const Message& m, int* detail) {
  if (m.tag == QELWD_TAG_NACK) {
    const auto* nack = static_cast<const qelwdNACK*>(m.body);
    QELXS_TRACE(1, "NACK %d received: %s", nack->Code, nack->Text);
    setDetail(detail, nack->Code);
    return QELXS_RC_NACK;
  }
  QELXS_TRACE(1, "unexpected message %d from the unit", m.tag);
  setDetail(detail, QELXS_DETAIL_PROTOCOL);
  return QELXS_RC_SLM;
}

}  // namespace qelxs
