// qelwvconv.h - the conversions behind the exported calls: changing a raster's kind and size,
// and each conversion from a source file to an output file. All return result codes of qelwv.h
// and may throw std::bad_alloc.
#ifndef QELWVCONV_H
#define QELWVCONV_H

#include "qelwv.h"
#include "qelwvras.h"

namespace qelwv {

// out = src at width x height pixels and of kind; each output pixel is the average of the
// source pixels it covers (a plain copy when nothing changes). Black and white from the average
// by a threshold of 128.
int resample(const Raster& src, int width, int height, PixelKind kind, Raster& out);

int pageCount(const char* path, int& count);
int imageInfo(const char* path, int page, QelwvImageInfo& info);
int convertPage(const char* source, int page, const char* output, int kind,
                const QelwvThumbParam* param);
int appendTiff(const char* target, const char* page);
int bmpToJpeg(const char* bmp, const char* jpeg, int quality);
int jpegToBmp(const char* jpeg, const char* bmp);

}  // namespace qelwv

#endif
