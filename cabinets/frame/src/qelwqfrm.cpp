// qelwqfrm.cpp - start, stop and the handle bookkeeping of the frame.
#include "qelwqfrm.h"

#include <new>

// Keeps one handle table behind a mutex, created by start and dropped by stop; without it, lookups
// and registrations fail. Blocks are held by shared pointer, so one that a caller has looked up
// outlives its removal from the table.
int QelwqFrame::start() {
  auto fresh = std::unique_ptr<QelwqSCBTable>(new (std::nothrow) QelwqSCBTable(maxHandle_));
  if (!fresh) return QELDF_RC_NO_MEMORY;
  qelsys::MutexLock guard(mutex_);
  // A second start keeps the existing table and its open handles, and the fresh one is discarded.
  if (!table_) table_ = std::move(fresh);
  return QELDF_RC_OK;
}

void QelwqFrame::stop() {
  std::unique_ptr<QelwqSCBTable> old;
  {
    qelsys::MutexLock guard(mutex_);
    old = std::move(table_);
  }
  // The table's shares of the blocks go here, outside the lock.
}

bool QelwqFrame::started() const {
  qelsys::MutexLock guard(mutex_);
  return table_ != nullptr;
}

size_t QelwqFrame::openCount() const {
  qelsys::MutexLock guard(mutex_);
  return table_ ? table_->size() : 0;
}

bool QelwqFrame::registerBlock(std::shared_ptr<QelwqSCB> block) {
  qelsys::MutexLock guard(mutex_);
  if (!table_) return false;
  return table_->addControlBlock(std::move(block)) != 0;
}

std::shared_ptr<QelwqSCB> QelwqFrame::lookup(int handle, int* rc) const {
  qelsys::MutexLock guard(mutex_);
  if (!table_) {
    *rc = QELDF_RC_NO_HANDLE;
    return nullptr;
  }
  // The sign is checked before the cast, since -1 would become 4294967295.
  std::shared_ptr<QelwqSCB> block =
      handle > 0 ? table_->findControlBlock(static_cast<uint32_t>(handle)) : nullptr;
  if (!block) *rc = QELDF_RC_UNKNOWN_HANDLE;
  return block;
}

void QelwqFrame::release(QelwqSCB& block) {
  if (block.released) return;
  block.released = true;
  qelsys::MutexLock guard(mutex_);
  // The handle may belong to a newer block by now, for example after a stop and start, so the
  // entry is removed only if it still holds this block.
  if (table_) table_->removeIfSame(block.handle, &block);
}
