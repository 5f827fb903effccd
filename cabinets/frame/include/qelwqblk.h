// qelwqblk.h - opening a cabinet's control block and finding it again, with the answers and
// traces every local cabinet gives: 105 "memory allocation error" when the block cannot be
// allocated, 101 "add control block failed" when no handle is free (or the cabinet is not
// started), 805 "unknown data handle" when a handle names no open block of the kind asked for.
// Each body runs with the block's step mutex held (QelwqFrame).
#pragma once

#include <memory>
#include <new>

#include "qeldf.h"
#include "qelwl.h"
#include "qelwqfrm.h"

namespace qelwq {

// Allocates a Block, registers it and runs fn(block). fn's result, or 105 / 101 (fn not run).
template <class Block, class Fn>
int openBlock(QelwqFrame& frame, const char* module, const char* signature, Fn&& fn) {
  std::shared_ptr<Block> block(new (std::nothrow) Block());
  if (!block) {
    QELWL_TRACE(module, __LINE__, signature, QELWL_LEVEL_FAILURE, "memory allocation error");
    return QELDF_RC_NO_MEMORY;
  }
  bool ran = false;
  const int rc = frame.withNewBlock(block, [&](Block& b) -> int {
    ran = true;
    return fn(b);
  });
  if (!ran) {
    QELWL_TRACE(module, __LINE__, signature, QELWL_LEVEL_FAILURE, "add control block failed");
  }
  return rc;
}

// Runs fn(block) on the open Block of the handle. fn's result, or 101 (not started) / 805.
template <class Block, class Fn>
int onBlock(QelwqFrame& frame, const char* module, const char* signature, int handle, Fn&& fn) {
  bool ran = false;
  const int rc = frame.withBlock<Block>(handle, [&](Block& b) -> int {
    ran = true;
    return fn(b);
  });
  if (!ran) QELWL_TRACE(module, __LINE__, signature, QELWL_LEVEL_FAILURE, "unknown data handle");
  return rc;
}

// qelDfAbortHandle over the frame: free(block) lets go of what the cabinet's block holds and
// answers whether the block is one of this cabinet's kinds; such a block's handle is then
// released. A block of another kind is left alone. 0, or 101 / 805 as onBlock.
template <class Free>
int abortBlock(QelwqFrame& frame, const char* module, const char* signature, int handle,
               Free&& free) {
  return onBlock<QelwqSCB>(frame, module, signature, handle, [&](QelwqSCB& b) -> int {
    if (free(b)) frame.release(b);
    return QELDF_RC_OK;
  });
}

}  // namespace qelwq
