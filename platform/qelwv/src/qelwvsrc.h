// qelwvsrc.h - a source file of any format: its pages, their information and their rasters.
//
// The format comes from the file's content. TIFF pages are read through the file descriptor;
// every other format is read whole into memory first (up to QELWV_MAX_IMAGE_BYTES).
// A file of one image (BMP, JPEG, PCX) has that image on every page number. Rasters and
// information get QELWV_DEFAULT_DPI where the file gives no resolution.
#ifndef QELWVSRC_H
#define QELWVSRC_H

#include <cstdint>
#include <vector>

#include "qelwvcodec.h"
#include "qelwvfile.h"
#include "qelwvras.h"

namespace qelwv {

class Source {
 public:
  // QELWV_OK; QELWV_RC_OPEN, QELWV_RC_FAILED (read error), QELWV_RC_TOOLARGE,
  // QELWV_RC_NOIMAGE (empty file), QELWV_RC_UNSUPPORTED (a format not read here).
  int open(const char* path);
  Format format() const { return format_; }

  int pageCount(int& count);
  int probe(int page, PageInfo& info);
  int decode(int page, Raster& out);

 private:
  int dcxPage(int page, Bytes& pcx);

  InputFile file_;
  Format format_ = Format::Unknown;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace qelwv

#endif
