// qelwgattr.cpp - the unit's global attributes and the selection of attributes for an answer.
#include <cstring>
#include <mutex>
#include <new>

#include "qelwg.h"
#include "qelwgglob.h"
#include "qelwl.h"
#include "qelwlguard.h"

namespace qelwg {
namespace {

// Builds the unit's list of four global attributes and filters attribute lists into a caller's
// buffer. The one value shared between threads is the time-out: the FUDR encoder stores it through
// setGlobalTimeout, and qelwgGetGlobalAttr copies it, under the same mutex, into a record that
// belongs to the calling thread. That list can then be passed to qelwgGetAttr, which takes no
// lock.
std::mutex mutex;
uint32_t timeout = QELWG_DEFAULT_TIMEOUT;  // guarded by mutex

constexpr int kGlobalCount = 4;

// The per-thread record qelwgGetGlobalAttr hands out.
struct GlobalList {
  qelwdAttribList list;
  qelwdAttribute entries[kGlobalCount];
};
thread_local GlobalList global;

}  // namespace

void setGlobalTimeout(uint32_t seconds) {
  std::lock_guard<std::mutex> lock(mutex);
  timeout = seconds;
}

uint32_t globalTimeout() {
  std::lock_guard<std::mutex> lock(mutex);
  return timeout;
}

}  // namespace qelwg

namespace {
constexpr const char* kModule = "qelwg";
// Memory, and an unexpected failure inside the library.
constexpr qelwl::GuardCodes kGuardCodes{QELWG_RC_NO_MEMORY, QELWG_RC_INTERNAL};
}  // namespace

extern "C" QELWG_API const qelwdAttribList* qelwgGetGlobalAttr(void) {
  try {
    qelwg::GlobalList& g = qelwg::global;
    // The entries are filled anew on each call, so a time-out encoded since the last call shows up
    // here, also through a pointer this thread got earlier.
    g.entries[0] = {QELWD_ATTR_DATA_TRANSFER_TIMEOUT, 0, qelwg::globalTimeout()};
    g.entries[1] = {QELWD_ATTR_MAX_DATA_SIZE, 0, QELWD_MAX_DATA};
    g.entries[2] = {QELWD_ATTR_MAX_LIST_RECORDS, 0, QELWD_MAX_LIST};
    g.entries[3] = {QELWD_ATTR_PROTOCOL_VERSION, 0, 1};
    g.list.Entries = g.entries;
    g.list.Count = qelwg::kGlobalCount;
    return &g.list;
  } catch (...) {
    return nullptr;
  }
}

extern "C" QELWG_API int qelwgGetAttr(const qelwdAttribRequest* request,
                                      const qelwdAttribList* list, void* buffer,
                                      size_t bufferSize) {
  QELWL_TRACE("qelwg", __LINE__, "qelwgGetAttr(request*,list*,void*,size_t)", QELWL_LEVEL_CALL,
              "qelwgGetAttr called");
  return qelwl::guard(kModule, __LINE__, "", kGuardCodes, [&]() -> int {
    if (!buffer) return QELWG_RC_BAD_ARGUMENT;
    int asked = request ? request->Count : 0;
    if (asked < 0 || asked > QELWD_MAX_ATTRIBUTES || (asked > 0 && !request->AttributeIDs))
      return QELWG_RC_BAD_ARGUMENT;
    for (int i = 0; i < asked; ++i) {
      uint32_t id = request->AttributeIDs[i];
      // An identifier inside the range that list does not contain is no error; it just adds no
      // entry to the result.
      if (id < 1 || id > QELWD_ATTR_MAX_ID) return QELWG_RC_BAD_ARGUMENT;
    }
    int have = list ? list->Count : 0;
    if (have < 0 || (have > 0 && !list->Entries)) return QELWG_RC_BAD_ARGUMENT;

    // Count first, so that nothing is written when the buffer is too small.
    auto wanted = [&](const qelwdAttribute& a) {
      if (asked == 0) return true;
      // Each list entry is tested once, so an identifier that is repeated in the request still
      // yields one entry.
      for (int i = 0; i < asked; ++i)
        if (request->AttributeIDs[i] == a.AttributeID) return true;
      return false;
    };
    int n = 0;
    for (int i = 0; i < have; ++i)
      if (wanted(list->Entries[i])) ++n;
    // The size needed follows from the matches, not from list->Count: two matches out of four need
    // the header and two entries.
    if (bufferSize < QELWG_ATTR_BUFFER_SIZE(n)) return QELWG_RC_BUFFER_TOO_SMALL;

    auto* out = static_cast<qelwdAttribList*>(buffer);
    auto* entries = reinterpret_cast<qelwdAttribute*>(static_cast<char*>(buffer) +
                                                      sizeof(qelwdAttribList));
    int k = 0;
    for (int i = 0; i < have; ++i) {
      if (wanted(list->Entries[i])) std::memmove(&entries[k++], &list->Entries[i], sizeof *entries);
    }
    // The header is written after the loop because list may itself start the buffer: the loop
    // still reads list->Entries, and k never passes i, so no unread entry is overwritten.
    out->Entries = entries;
    out->Count = k;
    return QELWG_RC_OK;
  });
}
