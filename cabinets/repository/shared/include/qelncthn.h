// qelncthn.h - the thumbnails of one page file of a repository document: each page that gets
// one is scaled by the folder's thumbScale into a bitmap, encoded as JPEG (quality 80) and
// handed to the cabinet's store callback with its part number, thumbnailPartBase plus the
// page's index within its repository document (so thumbnails of one document never share a
// number). A page gets one when thumbAll is set or its index is below thumbEndPage.
// Safe from any thread (temporary files of the store's own).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qelncstr.h"

namespace qelnc {

// Stores the JPEG at path as thumbnail part `part`; 0 or the cabinet's failure code.
using QelncThumbnailStore = std::function<int(const std::string& path, uint32_t part)>;

// The thumbnails of file, whose first page has index firstIndex in its document. 0; 230 when a
// temporary file cannot be made; 101 when a JPEG cannot be encoded or decoded; the image
// library's result when a page's information or scaling fails; the callback's failure.
int makeThumbnails(const QelncSCBStoreDoc& block, const QelncFileInfo& file, uint32_t firstIndex,
                   const QelncThumbnailStore& store);

}  // namespace qelnc
