// qelwuinst.cpp - the instance services (QELWINST) and session control (QELWIDSC).
#include <new>

#include "qelwuimpl.h"
#include "qelwuunit.h"

using qelwu::Unit;

extern "C" {

// Hands out a pointer into the session object, not a copy. The reference held here ends with the
// call, so the record must not be used after the unit has let go of the session.
QELWU_API int qelwiGetInstanceData(QelwHInst instance, QelwInstance** record) {
  QELWU_TRACE(3, "qelwiGetInstanceData, hInst[%d]", instance);
  return qelwu::guarded("qelwiGetInstanceData", [&]() -> int {
    if (record == nullptr) return QELWU_RC_INVALID_ARG;
    auto s = Unit::get().findInstance(instance);
    if (!s) return QELWU_RC_BAD_HANDLE;
    *record = &s->record;
    return QELWU_RC_OK;
  });
}

QELWU_API int qelwiSetWorkAreaPtr(QelwHInst instance, void* pointer) {
  QELWU_TRACE(3, "qelwiSetWorkAreaPtr, hInst[%d]", instance);
  return qelwu::guarded("qelwiSetWorkAreaPtr", [&]() -> int {
    auto s = Unit::get().findInstance(instance);
    if (!s) return QELWU_RC_BAD_HANDLE;
    // Only the pointer is stored, in the same record that qelwiGetInstanceData hands out. What it
    // points to stays the caller's to keep and free.
    s->record.workAreaPtr = pointer;
    return QELWU_RC_OK;
  });
}

QELWU_API int qelwiSetTimer(QelwHSession session, int seconds) {
  QELWU_TRACE(3, "qelwiSetTimer, hSession[%d], seconds[%d]", session, seconds);
  return qelwu::guarded("qelwiSetTimer", [&]() -> int {
    if (seconds < 0) return QELWU_RC_INVALID_ARG;
    auto s = Unit::get().findSession(session);
    if (!s) return QELWU_RC_BAD_HANDLE;
    // Arming comes first because the generation it returns has to travel with the deadline to the
    // unit's schedule.
    const uint64_t generation = s->armTimer();
    // The cast comes before the multiplication, as 2147484 seconds in milliseconds no longer fit
    // 32 bits. 0 seconds is allowed and is due at once.
    Unit::get().scheduleTimer(s, qelwu::nowMs() + static_cast<int64_t>(seconds) * 1000, generation);
    return QELWU_RC_OK;
  });
}

QELWU_API int qelwiStopTimer(QelwHSession session) {
  QELWU_TRACE(3, "qelwiStopTimer, hSession[%d]", session);
  return qelwu::guarded("qelwiStopTimer", [&]() -> int {
    auto s = Unit::get().findSession(session);
    if (!s) return QELWU_RC_BAD_HANDLE;
    s->stopTimer();
    // The timer is held in two places, so stopping it takes both calls: one on the session, one on
    // the unit's schedule. s keeps the raw pointer valid during the second.
    Unit::get().cancelTimer(s.get());
    return QELWU_RC_OK;
  });
}

QELWU_API int qelwiSetAttribute(QelwHSession session, const void* entry, int length) {
  QELWU_TRACE(3, "qelwiSetAttribute, hSession[%d], length[%d]", session, length);
  return qelwu::guarded("qelwiSetAttribute", [&]() -> int {
    // The length selects the action: 12 sets the attribute from entry, 0 clears it and entry may
    // be null. Any other length is refused.
    const bool keep = length == 12;
    if ((keep && entry == nullptr) || (!keep && length != 0)) return QELWU_RC_INVALID_ARG;
    auto s = Unit::get().findSession(session);
    if (!s) return QELWU_RC_BAD_HANDLE;
    s->setAttribute(entry, keep);
    return QELWU_RC_OK;
  });
}

QELWU_API int qelwiGetSessionCount(void) {
  try {
    return Unit::get().sessionCount();
  } catch (...) {
    return 1;  // unknown: a pause must not take it for "no session left"
  }
}

QELWU_API int qelwiPutMSGtoSessionControl(QelwHInst target, int event, const uint8_t* text,
                                          uint16_t length, int argument) {
  QELWU_TRACE(3, "qelwiPutMSGtoSessionControl, hInst[%d], event[%d], length[%u], arg[%d]", target,
              event, length, argument);
  return qelwu::guarded("qelwiPutMSGtoSessionControl", [&]() -> int {
    if (text == nullptr && length > 0) return QELWU_RC_INVALID_ARG;
    qelwu::QueueItem item;
    item.kind = qelwu::QueueItem::kPost;
    item.event = event;
    // Kept apart from the text itself, so that a null pointer and an empty text (non-null, length
    // 0) stay distinguishable in the queue.
    item.hasText = text != nullptr;
    // The bytes are copied into the item, so the caller may reuse its buffer as soon as the call
    // returns.
    if (text != nullptr) item.text.assign(text, text + length);
    item.argument = argument;
    return Unit::get().post(target, std::move(item));
  });
}

}  // extern "C"
