// qelncimg.h - the calls the repository store makes of the image library, behind one seam so
// tests can make a chosen call fail. The defaults are the image library's own calls.
// Process-wide; a test sets its seam before it starts a store and restores the defaults (null)
// after.
#pragma once

#include "qelwv.h"

struct QelncImageOps {
  int (*getPageNum)(const char* path, int* count);
  int (*getImageInfo)(const char* path, const void* dbd, int page, QelwvImageInfo* info);
  int (*imageConv)(const char* source, const void* dbd, int page, const char* output,
                   int reserved, int kind, const QelwvThumbParam* param);
  int (*appFileTiff)(const char* target, const char* page);
  int (*bmpToJpeg)(const char* bmp, const char* jpeg, int quality);
  int (*jpegToBmp)(const char* jpeg, const char* bmp, int mode);
};

namespace qelnc {

// The calls in use (the image library's unless a test replaced them).
const QelncImageOps& imageOps();
// Replaces the calls; null restores the image library's.
void setImageOps(const QelncImageOps* ops);
// The image library's own calls (a test's seam may forward to them).
const QelncImageOps& libraryImageOps();

}  // namespace qelnc
