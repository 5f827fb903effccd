// qelxsimpl.h - what the client library's own files share: the trace shorthand, the life cycle
// and time-out, the pending-request table that qelxsForceClose walks, one request's connection
// and message exchange, and the buffers handed out to callers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "qelwd.h"
#include "qelwl.h"
#include "qelwlguard.h"
#include "qelwu.h"
#include "qelxslm.h"

#define QELXS_TRACE(level, ...) QELWL_TRACE("qelxslm", __LINE__, "", (level), __VA_ARGS__)

namespace qelxs {

// The sequence number of every command: one connection carries one command.
inline constexpr int kCommandSeq = 1;
// A list answer with more entries than this is refused as a protocol error: no folder holds
// that many in practice (a system folder could in principle number up to INT32_MAX), and the
// bound keeps what a misbehaving unit can make a client hold to a few hundred MB (an entry
// carries at most 2 KB of texts).
inline constexpr int kMaxListEntries = 100000;
inline constexpr uint16_t kDefaultPort = 11010;

// ---- Life cycle (qelxslm.cpp) -----------------------------------------------------------
bool initialized();
int timeoutSeconds();
// The test hook that qelxsTestSetRegisterHook installs (see qelxshook.h).
void setRegisterHook(void (*hook)(void));

// The "local" or "a.b.c.d:port" text of an SLMID for trace lines.
std::string slmText(const SLMID& slm);
bool isZero(const SLMID& slm);

// Maps a result of the session layer's client side to the library's codes.
int mapLayerResult(int rc);

// A copy of a password that wipes its bytes when it goes, so that no copy (a lambda's capture,
// a std::function's, a thread's) is left in freed memory. It copies and never moves: a
// moved-from short text would keep its bytes where nothing wipes them.
class Secret {
 public:
  explicit Secret(const char* text) : text_(text != nullptr ? text : "") {}
  Secret(const Secret& other) : text_(other.text_) {}
  Secret& operator=(const Secret&) = delete;
  ~Secret() { explicit_bzero(text_.data(), text_.size()); }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// ---- One request (qelxsreq.cpp) ---------------------------------------------------------

// The state of one pending request that qelxsForceClose reaches. Shared with helper threads.
struct RequestState {
  std::mutex m;
  std::condition_variable cv;
  bool aborted = false;                 // guarded by m
  QelwucConnection* conn = nullptr;     // guarded by m
};

// Registers and unregisters pending requests (qelxslm.cpp).
void addPending(const std::shared_ptr<RequestState>& state);
void removePending(const std::shared_ptr<RequestState>& state);
// Helper threads still running a blocking layer call for an abandoned or live request.
void helperStarted();
void helperEnded();

// One decoded message of the unit: tag and body stay valid until the next receive.
struct Message {
  int tag = -1;
  void* body = nullptr;
};

// One request: at most one connection, one command exchange. Not shared between threads;
// qelxsForceClose reaches it through its RequestState.
class Request {
 public:
  Request();
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Connects to the unit hFU behind slm and opens the session.
  int open(const SLMID& slm, int hFU, const char* user, const char* password, int* detail);
  // Sends an encoded message (an encoder's result: rc, buffer, length).
  int send(int encodeRc, const uint8_t* message, int length, int* detail);
  // Waits (time-out, or timeoutMs when it is above 0) for the next message and decodes it. A
  // message that does not decode gives QELXS_RC_SLM with QELXS_DETAIL_PROTOCOL.
  int receive(Message* out, int* detail, int timeoutMs = 0);
  // The text of the last NACK received ("" when none came or it had none).
  const std::string& nackText() const { return nackText_; }
  // A capability exchange with host:port that qelxsForceClose can end.
  int queryCapability(const char* host, uint16_t port, QelwucCapability** cap, int* detail);
  // Ends the connection (also done by the destructor).
  void close();
  // Ends the connection of a complete exchange without waiting for the unit's own close: a
  // store's final ACK leaves the unit delivering the document before it closes its side.
  void closeCompleted();
  // From another thread: ends this request at once, as qelxsForceClose ends every request.
  void abort();
  // True once qelxsForceClose (or the last qelxsTerminateD) ended this request.
  bool aborted();

 private:
  std::shared_ptr<RequestState> state_;
  qelwdDecoderForDocFUCMD decoder_;
  std::string nackText_;
};

// Answer handling shared by the commands: a NACK gives 10003 with its code, anything that is
// not `expected` gives 10000 with QELXS_DETAIL_PROTOCOL.
int unexpected(const Message& m, int* detail);

// The endpoint of an SLMID: the local manager for the zero one.
int endpointOf(const SLMID& slm, std::string* address, uint16_t* port, int* detail);

// Copies text into buffer (size 1 or more), zero-terminated, cut on a UTF-8 character boundary
// to fit (qelxstxt.cpp).
void copyTextCut(const std::string& text, char* buffer, int size);

// ---- Buffers handed to callers (qelxsbuf.cpp) ---------------------------------------------
// Allocates size zeroed bytes that qelxsFreeBuffer accepts; null when memory ran out.
void* allocBuffer(size_t size);
void releaseBuffer(void* buffer);

// ---- Export shape --------------------------------------------------------------------------
// Sets *detail when the pointer is given.
inline void setDetail(int* detail, int value) {
  if (detail) *detail = value;
}

}  // namespace qelxs

// Every export runs its body under the one guard of the libraries: std::bad_alloc becomes 105,
// any other exception 10000 (a failure inside the library), both traced.
#define QELXS_GUARD_BEGIN(name) \
  return qelwl::guard("qelxslm", __LINE__, (name), {QELXS_RC_NO_MEMORY, QELXS_RC_SLM}, [&]() -> int {
#define QELXS_GUARD_END });
