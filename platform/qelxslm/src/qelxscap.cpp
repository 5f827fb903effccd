// qelxscap.cpp - capability queries: of the local manager, of a manager named by its SLMID or
// by host name (which adds it to the Peers directory), and the search over the local manager
// and every known peer.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "qelxsimpl.h"

static_assert(sizeof(QelxsSearchEntry) == 148, "search entry is 148 bytes");
static_assert(offsetof(QelxsCapability, hFU) == 16, "capability hFU at 16");
static_assert(offsetof(QelxsCapability, name) == 32, "capability name at 32");
static_assert(offsetof(QelxsCapability, ManufacturerProductName) == 160,
              "capability product name at 160");

namespace qelxs {
namespace {

SLMID toSlmid(const QelwSLMID& w) {
  SLMID s;
  std::memcpy(s.bytes, w.bytes, sizeof s.bytes);
  return s;
}

// Resolves a host name or dotted address to a dotted IPv4 address.
int resolveHost(const std::string& host, std::string* address, int* detail) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int e = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (e != 0 || !res) {
    QELXS_TRACE(1, "host %s not resolved: %s", host.c_str(), gai_strerror(e));
    setDetail(detail, 0);
    return QELXS_RC_NO_UNIT;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
  freeaddrinfo(res);
  *address = text;
  return QELXS_RC_OK;
}

// "name" or "name:port"; the port defaults to the manager's usual one.
int splitHostPort(const char* text, std::string* host, uint16_t* port) {
  std::string t = text;
  *port = kDefaultPort;
  size_t colon = t.rfind(':');
  if (colon != std::string::npos) {
    std::string digits = t.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return QELXS_RC_INVALID_ARG;
    long p = std::strtol(digits.c_str(), nullptr, 10);
    if (p < 1 || p > 65535) return QELXS_RC_INVALID_ARG;
    *port = (uint16_t)p;
    t.resize(colon);
  }
  if (t.empty()) return QELXS_RC_INVALID_ARG;
  *host = t;
  return QELXS_RC_OK;
}

void copyText(char* to, size_t size, const char* from) {
  std::strncpy(to, from, size - 1);
  to[size - 1] = 0;
}

// Asks the manager at address:port through req; *cap is the layer's record (qelwucFreeBuffer).
// *ended tells a failure because the request was ended (qelxsForceClose) from one of the
// manager.
int ask(Request& req, const std::string& address, uint16_t port, QelwucCapability** cap,
        int* detail, bool* ended) {
  int rc = req.queryCapability(address.c_str(), port, cap, detail);
  if (rc != 0)
    QELXS_TRACE(1, "capability of %s:%u not had: rc=%d", address.c_str(), port, rc);
  if (ended) *ended = rc != 0 && req.aborted();
  return rc;
}

bool isLocalEndpoint(const std::string& address, uint16_t port) {
  char local[16] = {};
  uint16_t localPort = 0;
  if (qelwucLocalEndpoint(local, &localPort) != 0) return false;
  return address == local && port == localPort;
}

int capability(Request& req, const char* host, const SLMID& slm, QelxsCapability** record,
               int* detail, bool* ended = nullptr) {
  std::string address;
  uint16_t port = 0;
  SLMID reached = slm;
  bool byHost = false;
  std::string hostName;
  int rc = 0;
  if (!isZero(slm) || !host || !*host) {
    rc = endpointOf(slm, &address, &port, detail);
  } else {
    rc = splitHostPort(host, &hostName, &port);
    if (rc == 0) rc = resolveHost(hostName, &address, detail);
    if (rc == 0) {
      QelwSLMID w{};
      if (qelwucMakeSLMID(address.c_str(), port, &w) != 0) rc = QELXS_RC_INVALID_ARG;
      reached = toSlmid(w);
      byHost = true;
    }
  }
  if (rc != 0) return rc;
  QelwucCapability* cap = nullptr;
  rc = ask(req, address, port, &cap, detail, ended);
  if (rc != 0) return rc;
  uint32_t fudrLength = cap->fudr ? cap->fudrLength : 0;
  auto* r = static_cast<QelxsCapability*>(allocBuffer(sizeof(QelxsCapability) + fudrLength));
  if (!r) {
    qelwucFreeBuffer(cap);
    return QELXS_RC_NO_MEMORY;
  }
  r->slmId = reached;
  r->hFU = cap->hFU;
  copyText(r->name, sizeof r->name, cap->name);
  copyText(r->ManufacturerProductName, sizeof r->ManufacturerProductName,
           cap->manufacturerProductName);
  r->fudrLength = (int32_t)fudrLength;
  if (fudrLength) {
    auto* bytes = reinterpret_cast<uint8_t*>(r + 1);
    std::memcpy(bytes, cap->fudr, fudrLength);
    r->fudr = bytes;
  }
  qelwucFreeBuffer(cap);
  if (byHost && !isLocalEndpoint(address, port)) {
    // A manager found by its host name becomes known to this machine's directory.
    int prc = qelwucPeerAdd(address.c_str(), port, hostName.c_str());
    if (prc != 0) QELXS_TRACE(1, "peer %s:%u not recorded: rc=%d", address.c_str(), port, prc);
  }
  *record = r;
  return QELXS_RC_OK;
}

// One manager's answer in a search.
struct Answer {
  int rc = QELXS_RC_NO_UNIT;
  QelxsCapability* cap = nullptr;  // the record when rc is 0 (releaseBuffer)
  bool forceClosed = false;        // ended by qelxsForceClose, not by the search's time-out
};

// Asks every manager at once, each on a thread of its own, and waits one time-out for all of
// them together: one that has not answered by then is ended and left out.
std::vector<Answer> askAll(const std::vector<SLMID>& targets) {
  const size_t n = targets.size();
  std::vector<Answer> answers(n);
  std::vector<std::unique_ptr<Request>> requests;  // each one pending: qelxsForceClose ends it
  for (size_t i = 0; i < n; ++i) requests.push_back(std::make_unique<Request>());
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> done(n, false);  // guarded by m
  std::vector<bool> late(n, false);  // guarded by m: ended by the search's time-out
  auto askOne = [&](size_t i) {
    bool ended = false;
    int detail = 0;
    QelxsCapability* cap = nullptr;
    int rc;
    try {
      rc = capability(*requests[i], nullptr, targets[i], &cap, &detail, &ended);
    } catch (...) {
      rc = QELXS_RC_NO_MEMORY;  // left out, as a manager that does not answer
    }
    std::lock_guard<std::mutex> lk(m);
    answers[i].rc = rc;
    answers[i].cap = cap;
    answers[i].forceClosed = ended && !late[i];
    done[i] = true;
    cv.notify_all();
  };
  std::vector<std::thread> askers;
  for (size_t i = 0; i < n; ++i) {
    try {
      askers.emplace_back(askOne, i);
    } catch (const std::system_error&) {
      askOne(i);  // no thread to be had: asked here, in turn
    }
  }
  {
    std::unique_lock<std::mutex> lk(m);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds());
    cv.wait_until(lk, deadline,
                  [&] { return std::find(done.begin(), done.end(), false) == done.end(); });
    for (size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      late[i] = true;
      requests[i]->abort();
    }
  }
  for (std::thread& t : askers) t.join();
  return answers;
}

}  // namespace
}  // namespace qelxs

using namespace qelxs;

extern "C" QELXS_API int qelxsMakeSLMID(const char* host, int port, SLMID* slmId) {
  QELXS_GUARD_BEGIN("qelxsMakeSLMID")
  if (!slmId || port < 0 || port > 65535) return QELXS_RC_INVALID_ARG;
  std::memset(slmId->bytes, 0, sizeof slmId->bytes);
  if (!host || !*host) return QELXS_RC_OK;
  if (port == 0) return QELXS_RC_INVALID_ARG;
  std::string address;
  int rc = resolveHost(host, &address, nullptr);
  if (rc != 0) return rc;
  QelwSLMID w{};
  if (qelwucMakeSLMID(address.c_str(), (uint16_t)port, &w) != 0) return QELXS_RC_INVALID_ARG;
  *slmId = toSlmid(w);
  return QELXS_RC_OK;
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsGetFUCapabilityD(const char* host, SLMID slmId, int fuType,
                                               int reserved, QelxsCapability** record,
                                               int* detail) {
  QELXS_GUARD_BEGIN("qelxsGetFUCapabilityD")
  setDetail(detail, 0);
  QELXS_TRACE(2, "qelxsGetFUCapabilityD(host=%s, slm=%s, %d) begin", host ? host : "(null)",
              slmText(slmId).c_str(), fuType);
  if (!record || fuType != QELXS_FU_DOC_STORAGE || reserved != 0) return QELXS_RC_INVALID_ARG;
  *record = nullptr;
  if (!initialized()) {
    setDetail(detail, QELXS_DETAIL_NOT_INITIALIZED);
    return QELXS_RC_SLM;
  }
  Request req;
  int rc = capability(req, host, slmId, record, detail);
  QELXS_TRACE(2, "qelxsGetFUCapabilityD() end rc=%d hFU=%d", rc, *record ? (*record)->hFU : 0);
  return rc;
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsSearchCapability(SLMID slmId, int fuType,
                                               QelxsSearchResult** result, int* detail) {
  QELXS_GUARD_BEGIN("qelxsSearchCapability")
  setDetail(detail, 0);
  QELXS_TRACE(2, "qelxsSearchCapability(slm=%s, %d) begin", slmText(slmId).c_str(), fuType);
  if (!result || fuType != QELXS_FU_DOC_STORAGE) return QELXS_RC_INVALID_ARG;
  *result = nullptr;
  if (!initialized()) {
    setDetail(detail, QELXS_DETAIL_NOT_INITIALIZED);
    return QELXS_RC_SLM;
  }
  // The managers asked: the one named, or the local one and every peer.
  std::vector<SLMID> targets{slmId};
  if (isZero(slmId)) {
    QelwucPeer* peers = nullptr;
    uint32_t count = 0;
    if (qelwucPeerList(&peers, &count) == 0) {
      for (uint32_t i = 0; i < count; ++i) {
        if (isLocalEndpoint(peers[i].address, peers[i].port)) continue;
        QelwSLMID w{};
        if (qelwucMakeSLMID(peers[i].address, peers[i].port, &w) == 0)
          targets.push_back(toSlmid(w));
      }
      qelwucFreeBuffer(peers);
    }
  }
  const std::vector<Answer> answers = askAll(targets);
  std::vector<QelxsSearchEntry> found;
  for (const Answer& a : answers) {
    if (a.forceClosed) {  // the whole search ends
      for (const Answer& other : answers) releaseBuffer(other.cap);
      return QELXS_RC_CLOSED;
    }
    if (a.rc != 0) continue;  // a manager that does not answer (or hangs up) is left out
    QelxsSearchEntry e{};
    e.slmId = a.cap->slmId;
    e.hFU = a.cap->hFU;
    copyText(e.name, sizeof e.name, a.cap->name);
    copyText(e.ManufacturerProductName, sizeof e.ManufacturerProductName,
             a.cap->ManufacturerProductName);
    found.push_back(e);
  }
  for (const Answer& a : answers) releaseBuffer(a.cap);
  if (found.empty()) {
    QELXS_TRACE(1, "qelxsSearchCapability() found no unit");
    return QELXS_RC_NO_UNIT;
  }
  size_t bytes = sizeof(QelxsSearchResult) + found.size() * sizeof(QelxsSearchEntry);
  auto* r = static_cast<QelxsSearchResult*>(allocBuffer(bytes));
  if (!r) return QELXS_RC_NO_MEMORY;
  r->count = (int32_t)found.size();
  r->entries = reinterpret_cast<QelxsSearchEntry*>(r + 1);
  std::memcpy(r->entries, found.data(), found.size() * sizeof(QelxsSearchEntry));
  *result = r;
  QELXS_TRACE(2, "qelxsSearchCapability() end: %d units", r->count);
  return QELXS_RC_OK;
  QELXS_GUARD_END
}
