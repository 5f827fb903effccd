// qelwuapi.cpp - the exports of the unit's server side (qelwu, qelwslmc). Each traces the call,
// catches everything and maps memory exhaustion to 105.
#include <new>

#include "qelwuacc.h"
#include "qelwuimpl.h"
#include "qelwuunit.h"

using qelwu::Unit;

extern "C" {

QELWU_API int qelwuInitFU(QelwSessionProc proc, const uint8_t* fudr,
                          const QelwEndpointList* endpoints, QelwMessageCallback callback) {
  (void)fudr;  // the record to publish comes with qelwsStartFU
  QELWU_TRACE(2, "qelwuInitFU");
  return qelwu::guarded("qelwuInitFU",
                 [&]() -> int { return Unit::get().init(proc, endpoints, callback); });
}

QELWU_API int qelwuTermFU(void) {
  QELWU_TRACE(2, "qelwuTermFU");
  return qelwu::guarded("qelwuTermFU", []() -> int { return Unit::get().term(); });
}

QELWU_API int qelwsStartFU(const uint8_t* fudr, uint16_t length, uint32_t* preferedFUHandle) {
  QELWU_TRACE(2, "qelwsStartFU, length[%u]", length);
  return qelwu::guarded("qelwsStartFU",
                 [&]() -> int { return Unit::get().start(fudr, length, preferedFUHandle); });
}

QELWU_API int qelwsStopFU(void) {
  QELWU_TRACE(2, "qelwsStopFU");
  return qelwu::guarded("qelwsStopFU", []() -> int { return Unit::get().stop(); });
}

// Arguments are judged before the handle, so an empty buffer for an unknown session gives
// QELWU_RC_INVALID_ARG.
QELWU_API int qelwsSendSLM(QelwHSession session, const uint8_t* buffer, uint16_t length) {
  QELWU_TRACE(2, "qelwsSendSLM, hSession[%d], length[%u]", session, length);
  return qelwu::guarded("qelwsSendSLM", [&]() -> int {
    if (buffer == nullptr || length == 0) return QELWU_RC_INVALID_ARG;
    // The shared pointer keeps the session object alive during the send, even if the unit drops it
    // meanwhile.
    auto s = Unit::get().findSession(session);
    // A control session has no client to send to, so its handle is answered like an unknown one.
    // Unit::createClient turns such a session away as a parent too.
    if (!s || s->role == qelwu::Session::Role::kControl) return QELWU_RC_BAD_HANDLE;
    return s->send(buffer, length) == qelwu::kIoOk ? QELWU_RC_OK : QELWU_RC_IO;
  });
}

// Unlike qelwsSendSLM this accepts a control session as well. QELWU_RC_OK says that the close was
// requested, not that the session has ended.
QELWU_API int qelwsCloseSession(QelwHSession session) {
  QELWU_TRACE(2, "qelwsCloseSession, hSession[%d]", session);
  return qelwu::guarded("qelwsCloseSession", [&]() -> int {
    auto s = Unit::get().findSession(session);
    if (!s) return QELWU_RC_BAD_HANDLE;
    s->requestClose();
    return QELWU_RC_OK;
  });
}

// Null for userId or password is allowed and goes into the OPEN as an empty string. Neither of
// them is traced.
QELWU_API int qelwsCreateClient(QelwHSession session, const QelwSLMID* slmid, int32_t hFU,
                                const char* userId, const char* password) {
  QELWU_TRACE(2, "qelwsCreateClient, hSession[%d], hFU[%d]", session, hFU);
  const int rc = qelwu::guarded("qelwsCreateClient", [&]() -> int {
    return Unit::get().createClient(session, slmid, hFU, userId, password);
  });
  // A failure of the call itself still has to read as "open error" to the caller.
  if (rc == QELWU_RC_NO_MEMORY || rc == QELWU_RC_IO) return QELWU_RC_CREATE_CLIENT + 3;
  return rc;
}

QELWU_API int qelwuAccountAdd(const char* user, const char* password) {
  QELWU_TRACE(2, "qelwuAccountAdd");
  return qelwu::guarded("qelwuAccountAdd", [&]() -> int {
    // This has to come before the call, since building a std::string or string_view from a null
    // pointer is undefined.
    if (user == nullptr || password == nullptr) return QELWU_RC_INVALID_ARG;
    // The iteration count is left to the default, 200000.
    return qelwu::addAccount(user, password);
  });
}

QELWU_API int qelwuAccountRemove(const char* user) {
  QELWU_TRACE(2, "qelwuAccountRemove");
  return qelwu::guarded("qelwuAccountRemove", [&]() -> int {
    if (user == nullptr) return QELWU_RC_INVALID_ARG;
    return qelwu::removeAccount(user);
  });
}

QELWU_API int qelwuAccountCheck(const char* user, const char* password) {
  QELWU_TRACE(2, "qelwuAccountCheck");
  return qelwu::guarded("qelwuAccountCheck", [&]() -> int {
    if (user == nullptr || password == nullptr) return QELWU_RC_INVALID_ARG;
    // An unknown user, a wrong password and an unusable record all give the same code, so the
    // caller cannot tell them apart.
    return qelwu::checkAccount(user, password) ? QELWU_RC_OK : QELWU_RC_BAD_HANDLE;
  });
}

}  // extern "C"
