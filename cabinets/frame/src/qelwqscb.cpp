// qelwqscb.cpp - the control-block table: an ordered map with a hint below which every handle
// is taken, so the lowest free handle is found without walking the whole table.
#include "qelwqscb.h"

#include <algorithm>

QelwqSCBTable::QelwqSCBTable(uint32_t maxHandle)
    : maxHandle_(std::clamp<uint32_t>(maxHandle, 1, kQelwqMaxHandle)) {}

uint32_t QelwqSCBTable::addControlBlock(std::shared_ptr<QelwqSCB> block) {
  if (!block) return 0;
  uint32_t candidate = lowestFree_;
  for (auto it = blocks_.lower_bound(candidate); it != blocks_.end() && it->first == candidate;
       ++it) {
    if (candidate == maxHandle_) return 0;
    ++candidate;
  }
  if (candidate > maxHandle_) return 0;
  block->handle = candidate;
  blocks_.emplace(candidate, std::move(block));
  lowestFree_ = candidate + 1;
  return candidate;
}

std::shared_ptr<QelwqSCB> QelwqSCBTable::findControlBlock(uint32_t handle) const {
  auto it = blocks_.find(handle);
  return it == blocks_.end() ? nullptr : it->second;
}

void QelwqSCBTable::removeControlBlock(uint32_t handle) {
  if (blocks_.erase(handle) != 0) lowestFree_ = std::min(lowestFree_, handle);
}

bool QelwqSCBTable::removeIfSame(uint32_t handle, const QelwqSCB* block) {
  auto it = blocks_.find(handle);
  if (it == blocks_.end() || it->second.get() != block) return false;
  blocks_.erase(it);
  lowestFree_ = std::min(lowestFree_, handle);
  return true;
}
