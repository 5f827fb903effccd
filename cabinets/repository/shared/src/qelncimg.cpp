// qelncimg.cpp - the image calls of the repository store.
#include "qelncimg.h"

#include <atomic>

namespace qelnc {

namespace {
const QelncImageOps kLibrary{qelwvGetPageNum, qelwvGetImageInfo, qelwvImageConv,
                             qelwvAppFileTiff, bmp_to_jpeg,       jpeg_to_bmp};
std::atomic<const QelncImageOps*> gOps{&kLibrary};
}  // namespace

const QelncImageOps& imageOps() { return *gOps.load(); }
void setImageOps(const QelncImageOps* ops) { gOps.store(ops != nullptr ? ops : &kLibrary); }
const QelncImageOps& libraryImageOps() { return kLibrary; }

}  // namespace qelnc
