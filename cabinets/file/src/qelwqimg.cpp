// qelwqimg.cpp - the store's seam over the image library and write(2).
#include "qelwqimg.h"

#include <unistd.h>

#include <atomic>

#include "qelwv.h"

namespace qelwq {

namespace {

// Routes the store's image calls and page writes through two process-wide atomic pointers, which a
// test can swap. Setting a null image table stores the library's table again, while a null write
// function stays null and means write(2). This adapter only casts the untyped last parameter to
// the type the library call takes.
int conv(const char* source, const void* dbd, int page, const char* output, int reserved,
         int kind, const void* param) {
  return qelwvImageConv(source, dbd, page, output, reserved, kind,
                        static_cast<const QelwvThumbParam*>(param));
}

const QelwqImageOps kLibrary{qelwvGetPageNum, conv, qelwvAppFileTiff, bmp_to_jpeg};

std::atomic<const QelwqImageOps*> gOps{&kLibrary};
std::atomic<QelwqWriteFn> gWrite{nullptr};

}  // namespace

const QelwqImageOps& imageOps() { return *gOps.load(); }
void setImageOps(const QelwqImageOps* ops) { gOps.store(ops != nullptr ? ops : &kLibrary); }
const QelwqImageOps& libraryImageOps() { return kLibrary; }

// The pointer is loaded once, so the null check and the call see the same function.
long writePage(int fd, const void* data, size_t len) {
  const QelwqWriteFn fn = gWrite.load();
  return fn != nullptr ? fn(fd, data, len) : static_cast<long>(::write(fd, data, len));
}

void setWriteFn(QelwqWriteFn fn) { gWrite.store(fn); }

}  // namespace qelwq
