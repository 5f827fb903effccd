// qelwqblk.h - opening a cabinet's control block, finding it again and running the steps of a
// store or retrieve on it, with the handle rules every local cabinet shares (the cabinet
// supplies the bodies) and the answers and traces every local cabinet gives: 105 "memory allocation error" when the block cannot be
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

// ---- Steps on a block: the export layer of stores and retrieves ------------------------

// A block a cabinet opens with a first step (a store, a retrieve): allocates a Block (105
// "memory allocation error"), registers it (101 "add control block failed"), runs body(block).
// Body result 0: *handle = the new handle, 0. Any other result: trace "<what> failed rc = %d",
// cleanup(block), release the handle and return the result (*handle untouched). A body that
// throws is cleaned up and released the same way before the exception goes on to the guard.
template <class Block, class Body, class Cleanup>
int openStep(QelwqFrame& frame, const char* module, const char* signature, const char* what,
             int* handle, Body&& body, Cleanup&& cleanup) {
  if (handle == nullptr) return QELDF_RC_NO_HANDLE;
  return openBlock<Block>(frame, module, signature, [&](Block& b) -> int {
    int r = QELDF_RC_OK;
    try {
      r = body(b);
    } catch (...) {
      cleanup(b);
      frame.release(b);
      throw;
    }
    if (r == QELDF_RC_OK) {
      *handle = static_cast<int>(b.handle);
      return QELDF_RC_OK;
    }
    QELWL_TRACE(module, __LINE__, signature, QELWL_LEVEL_FAILURE, "%s failed rc = %d", what, r);
    cleanup(b);
    frame.release(b);
    return r;
  });
}

// qelDfStoreDoc: openStep with "StoreDoc".
template <class Block, class Body, class Cleanup>
int openStore(QelwqFrame& frame, const char* module, const char* signature, int* handle,
              Body&& body, Cleanup&& cleanup) {
  return openStep<Block>(frame, module, signature, "StoreDoc", handle, body, cleanup);
}

// What a continuing step does with its handle when the body fails.
enum class OnFailure { Release, Keep };

// qelDfStoreDDD / qelDfStoreData: looks the block up (805 "unknown data handle"; 101 before
// start and after stop) and runs body(block). 0: 0 (more follows). 4 (complete): release,
// return 0. Other: trace "<what> failed rc = %d"; with OnFailure::Release cleanup(block) and
// release the handle; return the result. A body that throws counts as a failure: with
// OnFailure::Release it is cleaned up and released before the exception goes on.
template <class Block, class Body, class Cleanup>
int storeStep(QelwqFrame& frame, const char* module, const char* signature, const char* what,
              int handle, OnFailure onFailure, Body&& body, Cleanup&& cleanup) {
  return onBlock<Block>(frame, module, signature, handle, [&](Block& b) -> int {
    int r = QELDF_RC_OK;
    try {
      r = body(b);
    } catch (...) {
      if (onFailure == OnFailure::Release) {
        cleanup(b);
        frame.release(b);
      }
      throw;
    }
    if (r == QELDF_RC_OK) return QELDF_RC_OK;
    if (r == QELDF_RC_FINISHED) {
      cleanup(b);
      frame.release(b);
      return QELDF_RC_OK;
    }
    QELWL_TRACE(module, __LINE__, signature, QELWL_LEVEL_FAILURE, "%s failed rc = %d", what, r);
    if (onFailure == OnFailure::Release) {
      cleanup(b);
      frame.release(b);
    }
    return r;
  });
}

}  // namespace qelwq
