// qelwqsto.h - the export layer of a cabinet's stores over the frame: opening a store block,
// and running one continuing step (descriptor or data) on it, with the handle rules every local
// cabinet shares. The cabinet supplies the bodies; each runs with the block's step mutex held.
#pragma once

#include "qeldf.h"
#include "qelwl.h"
#include "qelwqblk.h"
#include "qelwqfrm.h"

namespace qelwq {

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
