// qelwqfrm.h - the process-wide frame of one local cabinet: its mutex, its life between
// qelDfInitFIO and qelDfTermFIO, and its data handles.
//
// Every cabinet .so holds one QelwqFrame. The frame's mutex is the cabinet's mutex: it guards
// the table and whatever else the cabinet shares between calls (its settings, its folder list);
// the cabinet takes it through lock() for its own state. No frame method may be called while the
// caller holds lock(): each takes the mutex itself.
//
// Threads: safe from any thread. Calls on one handle are serialised by the block's step mutex;
// calls on different handles run in parallel, and no lock of the frame is held while a step
// runs, so a step may wait (for an application, a printer) without stopping other sessions.
// A handle is released exactly once: by the step that finishes or fails, or by an abort.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "qeldf.h"
#include "qelsysthread.h"
#include "qelwqscb.h"

class QelwqFrame {
 public:
  explicit QelwqFrame(uint32_t maxHandle = kQelwqMaxHandle) : maxHandle_(maxHandle) {}
  QelwqFrame(const QelwqFrame&) = delete;
  QelwqFrame& operator=(const QelwqFrame&) = delete;

  // The cabinet's mutex, for the cabinet's own shared state: mark that state
  // QEL_GUARDED_BY(frame.mutex()) and hold a qelsys::MutexLock on it.
  qelsys::Mutex& mutex() QEL_RETURN_CAPABILITY(mutex_) { return mutex_; }

  // qelDfInitFIO: creates the table. 0, or 105 when memory runs out. A second start while
  // started keeps the table and its handles.
  int start();
  // qelDfTermFIO: frees the table. Open blocks are not visited; each goes when the last call
  // working on it returns.
  void stop();
  bool started() const;
  // Number of open handles (0 when not started).
  size_t openCount() const;

  // Registers a new block and runs fn(block) with its step mutex held, so no other call sees
  // the handle before fn has run. 101 when the cabinet is not started or no handle is free
  // (fn is not run); otherwise fn's result. When fn throws, the handle is released before the
  // exception goes on: the caller never learnt it, so nobody else could release it.
  template <class Block, class Fn>
  int withNewBlock(const std::shared_ptr<Block>& block, Fn&& fn) QEL_EXCLUDES(mutex_) {
    qelsys::MutexLock step(block->stepMutex);
    if (!registerBlock(block)) return QELDF_RC_NO_HANDLE;
    try {
      return fn(*block);
    } catch (...) {
      release(*block);
      throw;
    }
  }

  // Runs fn(block) on the open block of the handle with its step mutex held. 101 when the
  // cabinet is not started, 805 when the handle is not open (never issued, already released,
  // or not a block of type Block); otherwise fn's result.
  template <class Block, class Fn>
  int withBlock(int handle, Fn&& fn) QEL_EXCLUDES(mutex_) {
    int rc = QELDF_RC_OK;
    std::shared_ptr<QelwqSCB> found = lookup(handle, &rc);
    if (!found) return rc;
    auto* block = dynamic_cast<Block*>(found.get());
    if (block == nullptr) return QELDF_RC_UNKNOWN_HANDLE;
    qelsys::MutexLock step(block->stepMutex);
    if (block->released) return QELDF_RC_UNKNOWN_HANDLE;
    return fn(*block);
  }

  // Releases the block's handle; the caller holds the block's step mutex (inside withBlock or
  // withNewBlock). Later calls on the handle answer 805 until a new block is given it.
  void release(QelwqSCB& block) QEL_EXCLUDES(mutex_);

 private:
  bool registerBlock(std::shared_ptr<QelwqSCB> block) QEL_EXCLUDES(mutex_);
  std::shared_ptr<QelwqSCB> lookup(int handle, int* rc) const QEL_EXCLUDES(mutex_);

  const uint32_t maxHandle_;
  mutable qelsys::Mutex mutex_;
  std::unique_ptr<QelwqSCBTable> table_ QEL_GUARDED_BY(mutex_);  // null while not started
};
