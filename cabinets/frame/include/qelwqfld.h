// qelwqfld.h - the paged walk over a snapshot of a cabinet's folder descriptions, as the file
// and print cabinets answer qelDfGetFolderDescription.
//
// The first call of a walk takes the snapshot; every call hands out min(capacity, left)
// descriptions. A capacity of 0 hands out none and leaves the walk where it was (it neither
// advances nor ends it), so a later call with room still gets every description.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qeldf.h"
#include "qelwqfrm.h"
#include "qelwqscb.h"

inline constexpr uint32_t kQelwqKindStore = 1;
inline constexpr uint32_t kQelwqKindListFolder = 2;

struct QelwqSCBListFolder : QelwqSCB {
  QelwqSCBListFolder() : QelwqSCB(kQelwqKindListFolder) {}
  std::vector<QelDfFolderDescription> snapshot;
  size_t total = 0;
  size_t delivered = 0;
};

namespace qelwq {

// How one cabinet runs the walk.
struct FolderWalk {
  const char* module;               // trace source name of the paging body
  int negativeCountRc;              // the answer to a negative capacity (101 or 102)
  // The descriptions of the running folder list, taken with the cabinet's state guarded.
  std::function<std::vector<QelDfFolderDescription>()> takeSnapshot;
};

// The paging body: 0 more descriptions follow, 4 these were the last, or a failure code.
int folderPage(const FolderWalk& walk, QelwqSCBListFolder* block, bool first, int* count,
               QelDfFolderDescription* out);

// The whole export qelDfGetFolderDescription over the frame: *handle 0 opens a walk, any other
// value continues one. Result 0 with *handle the walk's handle (more follow) or -1 (the last
// descriptions); a failure of the body releases the walk and sets *handle 0; opening or
// looking up the walk (105, 101, 805) leaves *handle as it was.
int getFolderDescription(QelwqFrame& frame, const FolderWalk& walk, const char* exportModule,
                         int* handle, int* count, QelDfFolderDescription* out);

}  // namespace qelwq
