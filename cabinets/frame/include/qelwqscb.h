// qelwqscb.h - the control blocks of a local cabinet and the table that keys them by handle.
//
// Each open operation of a cabinet (a store, a retrieve, a list walk) is a control block in the
// table, keyed by its data handle. A new block gets the lowest handle not in use, counting from
// 1 up to the table's largest handle (kQelwqMaxHandle, so a handle never turns negative in the
// interface's int); 0 is never a handle and is the answer when none is free.
//
// QelwqSCBTable is not thread-safe: the cabinet guards it with its mutex (QelwqFrame does).
// Blocks are shared: a call that runs a step on a block keeps it alive even when another
// thread releases its handle meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "qelsysthread.h"

inline constexpr uint32_t kQelwqMaxHandle = 0x7FFFFFFF;

// The two words every block begins with, and the serialisation of the calls on one handle.
struct QelwqSCB {
  explicit QelwqSCB(uint32_t k) : kind(k) {}
  virtual ~QelwqSCB() = default;
  QelwqSCB(const QelwqSCB&) = delete;
  QelwqSCB& operator=(const QelwqSCB&) = delete;

  const uint32_t kind;  // per cabinet: store, retrieve, list walk ...
  uint32_t handle = 0;  // its key in the table; set when it is registered

  // Held while a call works on the block. released is guarded by it: set once, by the one
  // caller that releases the handle, so later calls on the block answer "unknown handle".
  // The frame holds it while the cabinet's callback runs (QelwqFrame::withBlock); the
  // compiler's lock analysis cannot follow a lock into a callback, so released carries no mark.
  qelsys::Mutex stepMutex;
  bool released = false;
};

class QelwqSCBTable {
 public:
  explicit QelwqSCBTable(uint32_t maxHandle = kQelwqMaxHandle);

  // Inserts the block under the lowest free handle, writes the handle into the block and
  // returns it; 0 (block not inserted) when every handle is in use.
  uint32_t addControlBlock(std::shared_ptr<QelwqSCB> block);
  // The block of the handle, or null.
  std::shared_ptr<QelwqSCB> findControlBlock(uint32_t handle) const;
  // Removes the handle (the table's share of its block goes); nothing when it is not a key.
  void removeControlBlock(uint32_t handle);
  // Removes the handle only while it still keys this very block (a released handle may have
  // been given to a new block since). True when it was removed.
  bool removeIfSame(uint32_t handle, const QelwqSCB* block);
  size_t size() const { return blocks_.size(); }

 private:
  const uint32_t maxHandle_;
  std::map<uint32_t, std::shared_ptr<QelwqSCB>> blocks_;
  uint32_t lowestFree_ = 1;  // every handle below it is in use
};
