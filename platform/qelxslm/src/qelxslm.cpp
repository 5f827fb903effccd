// qelxslm.cpp - the library's life cycle, its time-out, and the table of pending requests that
// qelxsForceClose and the last qelxsTerminateD end.
#include <atomic>
#include <cstdio>
#include <new>
#include <set>

#include "qelxsimpl.h"

namespace qelxs {
namespace {

struct Global {
  std::mutex m;
  std::condition_variable cv;                       // signalled when a request or helper ends
  int uses = 0;                                     // guarded by m: nested initialisations
  std::set<std::shared_ptr<RequestState>> pending;  // guarded by m
  int helpers = 0;                                  // guarded by m
};

Global& global() {
  static Global* g = new Global;  // never destroyed: helper threads may outlive main()
  return *g;
}

std::atomic<int> g_timeout{QELXS_DEFAULT_TIMEOUT};
std::atomic<void (*)(void)> g_registerHook{nullptr};

// Ends every request in the table at once. Called with g.m held.
void abortAllLocked(Global& g) {
  for (const auto& st : g.pending) {
    std::lock_guard<std::mutex> lk(st->m);
    st->aborted = true;
    if (st->conn) qelwucAbort(st->conn);
    st->cv.notify_all();
  }
}

}  // namespace

bool initialized() {
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  return g.uses > 0;
}

int timeoutSeconds() { return g_timeout.load(); }

void setRegisterHook(void (*hook)(void)) { g_registerHook.store(hook); }

// A request that passed the initialisation check while the last qelxsTerminateD ran (or before
// it) registers too late for that terminate to reach it: it is marked ended at once, as the
// terminate's force-close would have done, so no request runs once the library is terminated.
void addPending(const std::shared_ptr<RequestState>& state) {
  if (auto hook = g_registerHook.load()) hook();
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  if (g.uses == 0) {
    std::lock_guard<std::mutex> slk(state->m);
    state->aborted = true;
  }
  g.pending.insert(state);
}

void removePending(const std::shared_ptr<RequestState>& state) {
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  g.pending.erase(state);
  g.cv.notify_all();
}

void helperStarted() {
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  ++g.helpers;
}

void helperEnded() {
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  --g.helpers;
  g.cv.notify_all();
}

bool isZero(const SLMID& slm) {
  for (uint8_t b : slm.bytes)
    if (b != 0) return false;
  return true;
}

std::string slmText(const SLMID& slm) {
  if (isZero(slm)) return "local";
  char text[40];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", slm.bytes[1], slm.bytes[2], slm.bytes[3],
                slm.bytes[4], (unsigned)(slm.bytes[5] << 8 | slm.bytes[6]));
  return text;
}

int mapLayerResult(int rc) {
  switch (rc) {
    case QELWU_RC_OK:
      return QELXS_RC_OK;
    case QELWUC_RC_SLM:
    case QELWUC_RC_NO_UNIT:
    case QELWUC_RC_CLOSED:
    case QELWUC_RC_TIMEOUT:
      return rc;
    case QELWU_RC_NO_MEMORY:
      return QELXS_RC_NO_MEMORY;
    case QELWU_RC_INVALID_ARG:
      return QELXS_RC_INVALID_ARG;
    default:  // the connection failed underneath
      return QELXS_RC_CLOSED;
  }
}

}  // namespace qelxs

using namespace qelxs;

extern "C" QELXS_API int qelxsInitializeD(int* detail) {
  QELXS_GUARD_BEGIN("qelxsInitializeD")
  setDetail(detail, 0);
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  ++g.uses;
  QELXS_TRACE(2, "qelxsInitializeD() uses=%d", g.uses);
  return QELXS_RC_OK;
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsTerminateD(int* detail) {
  QELXS_GUARD_BEGIN("qelxsTerminateD")
  setDetail(detail, 0);
  Global& g = global();
  std::unique_lock<std::mutex> lk(g.m);
  if (g.uses == 0) {
    QELXS_TRACE(1, "qelxsTerminateD() without qelxsInitializeD");
    setDetail(detail, QELXS_DETAIL_NOT_INITIALIZED);
    return QELXS_RC_SLM;
  }
  if (--g.uses == 0) {
    abortAllLocked(g);
    g.cv.wait(lk, [&] { return g.pending.empty() && g.helpers == 0; });
  }
  QELXS_TRACE(2, "qelxsTerminateD() uses=%d", g.uses);
  return QELXS_RC_OK;
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsSetTimeOut(int seconds) {
  if (seconds < 1 || seconds > 86400) {
    QELXS_TRACE(1, "qelxsSetTimeOut(%d) refused", seconds);
    return QELXS_RC_INVALID_ARG;
  }
  g_timeout.store(seconds);
  QELXS_TRACE(2, "qelxsSetTimeOut(%d)", seconds);
  return QELXS_RC_OK;
}

extern "C" QELXS_API int qelxsForceClose(void) {
  QELXS_GUARD_BEGIN("qelxsForceClose")
  Global& g = global();
  std::lock_guard<std::mutex> lk(g.m);
  QELXS_TRACE(2, "qelxsForceClose() ends %zu pending requests", g.pending.size());
  abortAllLocked(g);
  return QELXS_RC_OK;
  QELXS_GUARD_END
}
