// qelwuimpl.h - what the session layer's own files share: the trace shorthand, the registry key
// and the fixed limits of the wire.
#pragma once

#include <cstdint>

#include "qelwl.h"
#include "qelwlguard.h"
#include "qelwu.h"

#define QELWU_TRACE(level, ...) QELWL_TRACE("qelwu", __LINE__, "", (level), __VA_ARGS__)

namespace qelwu {

// The shape of every export: the one guard of the libraries, with memory exhaustion as
// QELWU_RC_NO_MEMORY and any other exception as QELWU_RC_IO, so none crosses the library's edge.
template <typename F>
int guarded(const char* name, F&& body) {
  return qelwl::guard("qelwu", __LINE__, name, {QELWU_RC_NO_MEMORY, QELWU_RC_IO},
                      static_cast<F&&>(body));
}

inline constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
inline constexpr const char* kDocManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";
inline constexpr const char* kProductName = "Quarrix Varnok";
inline constexpr const char* kDefaultUnitName = "Varnok";
inline constexpr const char* kDefaultBind = "127.0.0.1";
inline constexpr uint16_t kDefaultPort = 11010;

inline constexpr int kSendSeconds = 30;  // one frame must be written within this time
inline constexpr int kLingerMs = 2000;   // wait for the other side's close after ours
// A child's connection and its OPEN exchange each take at most this long.
inline constexpr int kChildOpenSeconds = 10;
// Sessions opened by clients at once (each is a thread and a few descriptors).
inline constexpr int kMaxSessions = 256;
// Connections that have not opened a session yet, from all addresses together: a quarter of
// the session limit, and counted apart from it, so that connections that never open cannot
// take the place of sessions.
inline constexpr int kMaxOpening = 64;
// Of those, from one address: a client opens one connection per request, so this covers a busy
// client's threads, while one address alone never holds the whole pre-open limit.
inline constexpr int kMaxOpeningPerAddress = 16;

// NACK code for a child session whose source unit cannot be reached from here (the StoreDoc's
// DataSource is incorrect), and the base the other manager's refusal details are added to.
inline constexpr int kNackBadSource = 131;
inline constexpr int kNackSlmBase = 1000;

}  // namespace qelwu
