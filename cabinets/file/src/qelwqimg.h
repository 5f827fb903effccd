// qelwqimg.h - the calls the store makes of the image library and of the file system's write,
// behind one seam so tests can make a chosen call fail. The defaults are the image library's
// own calls and write(2). Process-wide; a test sets its seam before it starts a store and
// restores the defaults (null) after.
#pragma once

#include <cstddef>

struct QelwqImageOps {
  int (*getPageNum)(const char* path, int* count);
  int (*imageConv)(const char* source, const void* dbd, int page, const char* output,
                   int reserved, int kind, const void* param);
  int (*appFileTiff)(const char* target, const char* page);
  int (*bmpToJpeg)(const char* bmp, const char* jpeg, int quality);
};

using QelwqWriteFn = long (*)(int fd, const void* data, size_t len);

namespace qelwq {

// The calls in use (the image library's unless a test replaced them).
const QelwqImageOps& imageOps();
// Replaces the calls; null restores the image library's.
void setImageOps(const QelwqImageOps* ops);
// The image library's own calls (a test's seam may forward to them).
const QelwqImageOps& libraryImageOps();

// write(2) or the test's replacement.
long writePage(int fd, const void* data, size_t len);
void setWriteFn(QelwqWriteFn fn);

}  // namespace qelwq
