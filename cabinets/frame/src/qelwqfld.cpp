// qelwqfld.cpp - the paged folder walk.
#include "qelwqfld.h"

#include <algorithm>
#include <memory>
#include <new>

#include "qelwl.h"

namespace qelwq {

namespace {
// Hands out a folder list in pages across several calls, with a frame handle standing for the walk
// in between. A call with handle 0 registers a new block and takes a snapshot; later calls find
// the block by handle and continue from its delivered count. The last page or a failure releases
// the block, and the caller's handle then holds an end marker instead.
const char* const kPageSig = "GetFolderDescription(QelwqSCBListFolder*,bool,int*,QelDfFolderDescription*)";
const char* const kExportSig = "qelDfGetFolderDescription(int*,int*,QelDfFolderDescription*)";
}  // namespace

int folderPage(const FolderWalk& walk, QelwqSCBListFolder* block, bool first, int* count,
               QelDfFolderDescription* out) {
  if (block == nullptr) {
    QELWL_TRACE(walk.module, __LINE__, kPageSig, QELWL_LEVEL_FAILURE, "control block not found");
    return QELDF_RC_NO_HANDLE;
  }
  if (*count < 0) {
    QELWL_TRACE(walk.module, __LINE__, kPageSig, QELWL_LEVEL_FAILURE,
                "invalid number of description");
    return walk.negativeCountRc;
  }
  // The list is taken once, so later pages cannot shift if the folders change during the walk.
  if (first) {
    try {
      block->snapshot = walk.takeSnapshot ? walk.takeSnapshot()
                                          : std::vector<QelDfFolderDescription>{};
    } catch (const std::bad_alloc&) {
      QELWL_TRACE(walk.module, __LINE__, kPageSig, QELWL_LEVEL_FAILURE,
                  "memory allocation error");
      return QELDF_RC_NO_MEMORY;
    }
    block->total = block->snapshot.size();
    block->delivered = 0;
  }
  const size_t left = block->total - block->delivered;
  // Five entries with capacity 2 give pages of 2, 2 and 1; capacity 0 delivers nothing and leaves
  // the position alone.
  const size_t n = std::min(static_cast<size_t>(*count), left);
  // A null buffer is accepted as long as nothing has to be copied.
  if (n > 0 && out == nullptr) {
    QELWL_TRACE(walk.module, __LINE__, kPageSig, QELWL_LEVEL_FAILURE,
                "invalid number of description");
    return walk.negativeCountRc;
  }
  std::copy_n(block->snapshot.begin() + static_cast<std::ptrdiff_t>(block->delivered), n, out);
  block->delivered += n;
  *count = static_cast<int>(n);
  // The end is reported with the last entries, so four entries at capacity 2 take two calls, with
  // no empty page after them. An empty list finishes on the first call.
  if (block->delivered == block->total) {
    block->snapshot.clear();
    block->snapshot.shrink_to_fit();
    return QELDF_RC_FINISHED;
  }
  return QELDF_RC_OK;
}

int getFolderDescription(QelwqFrame& frame, const FolderWalk& walk, const char* exportModule,
                         int* handle, int* count, QelDfFolderDescription* out) {
  if (handle == nullptr || count == nullptr) return QELDF_RC_NO_HANDLE;
  // Turns a page's result into the caller's view: FINISHED becomes OK, and only the handle tells
  // that the walk is over.
  auto finish = [&](QelwqSCBListFolder& block, int rc) -> int {
    if (rc == QELDF_RC_OK) {
      *handle = static_cast<int>(block.handle);
      return QELDF_RC_OK;
    }
    frame.release(block);
    if (rc == QELDF_RC_FINISHED) {
      *handle = QELDF_PAGE_LAST;
      return QELDF_RC_OK;
    }
    *handle = QELDF_PAGE_FAILED;
    return rc;
  };
  if (*handle == 0) {
    std::shared_ptr<QelwqSCBListFolder> block(new (std::nothrow) QelwqSCBListFolder());
    if (!block) {
      QELWL_TRACE(exportModule, __LINE__, kExportSig, QELWL_LEVEL_FAILURE,
                  "memory allocation error");
      return QELDF_RC_NO_MEMORY;
    }
    // Stays false when the frame refuses the block, which separates that case from a failing page;
    // the caller's handle is then unchanged.
    bool ran = false;
    const int rc = frame.withNewBlock(block, [&](QelwqSCBListFolder& b) -> int {
      ran = true;
      return finish(b, folderPage(walk, &b, true, count, out));
    });
    if (!ran) {
      QELWL_TRACE(exportModule, __LINE__, kExportSig, QELWL_LEVEL_FAILURE,
                  "add control block failed");
    }
    return rc;
  }
  bool ran = false;
  const int rc = frame.withBlock<QelwqSCBListFolder>(*handle, [&](QelwqSCBListFolder& b) -> int {
    ran = true;
    return finish(b, folderPage(walk, &b, false, count, out));
  });
  if (!ran) {
    QELWL_TRACE(exportModule, __LINE__, kExportSig, QELWL_LEVEL_FAILURE, "unknown data handle");
  }
  return rc;
}

}  // namespace qelwq
