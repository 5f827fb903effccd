// qelxsbuf.cpp - the records and lists handed to callers. Each is one allocation; the library
// remembers what it handed out, so that qelxsFreeBuffer refuses a pointer it never returned
// (or one freed already) instead of corrupting the heap.
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "qelxsimpl.h"

namespace qelxs {
namespace {

struct Issued {
  std::mutex m;
  std::unordered_set<void*> buffers;  // guarded by m
};

Issued& issued() {
  static Issued* i = new Issued;  // never destroyed: callers may free after main() returned
  return *i;
}

}  // namespace

void* allocBuffer(size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) return nullptr;
  try {
    Issued& i = issued();
    std::lock_guard<std::mutex> lk(i.m);
    i.buffers.insert(p);
  } catch (const std::bad_alloc&) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void releaseBuffer(void* buffer) {
  if (!buffer) return;
  Issued& i = issued();
  {
    std::lock_guard<std::mutex> lk(i.m);
    i.buffers.erase(buffer);
  }
  std::free(buffer);
}

}  // namespace qelxs

extern "C" QELXS_API int qelxsFreeBuffer(void* buffer) {
  if (!buffer) return QELXS_RC_OK;
  qelxs::Issued& i = qelxs::issued();
  {
    std::lock_guard<std::mutex> lk(i.m);
    if (i.buffers.erase(buffer) == 0) {
      QELXS_TRACE(1, "qelxsFreeBuffer(%p): not a buffer of this library", buffer);
      return QELXS_RC_INVALID_ARG;
    }
  }
  std::free(buffer);
  return QELXS_RC_OK;
}
