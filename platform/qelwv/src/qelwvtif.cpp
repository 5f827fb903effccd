// qelwvtif.cpp - the TIFF codec on libtiff.
//
// Reading takes any page libtiff can decode (fax group 3 and 4, PackBits, LZW, Deflate, JPEG,
// uncompressed; 1-bit, grey, palette, colour, stripped or tiled). Black-and-white stripped
// pages stored top row first are read row by row at 1 bit a pixel; every other page through
// libtiff's RGBA reader, whose buffer counts against the memory limit. libtiff's messages are
// swallowed per handle (nothing is written to stderr) and each of its allocations is capped.
//
// Writing: black-and-white pages as CCITT group 4 (min-is-white), grey and colour as LZW, with
// the resolution in dots per inch.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <tiffio.h>

#include "qelwv.h"
#include "qelwvcodec.h"

namespace qelwv {
namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class Tiff {
 public:
  // Opens a duplicate of fd, so that fd stays the caller's. mode as TIFFFdOpen's.
  Tiff(int fd, const char* mode) {
    // The duplicate shares the file position, and libtiff reads the header from wherever that is.
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) {
      ::close(dup);
      return;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(QELWV_MAX_IMAGE_BYTES));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    tif_ = TIFFFdOpenExt(dup, "qelwv", mode, opts);
    TIFFOpenOptionsFree(opts);
    if (tif_ == nullptr) ::close(dup);
  }
  Tiff(const Tiff&) = delete;
  Tiff& operator=(const Tiff&) = delete;
  ~Tiff() {
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  TIFF* get() const { return tif_; }
  // Flushes and closes now; false when the flush failed.
  bool close() {
    if (tif_ == nullptr) return false;
    const bool flushed = TIFFFlush(tif_) == 1;
    TIFFClose(tif_);
    tif_ = nullptr;
    return flushed;
  }

 private:
  TIFF* tif_ = nullptr;
};

int dpiOf(float res, std::uint16_t unit) {
  if (!(res > 0) || !std::isfinite(res)) return 0;
  double dpi = res;
  if (unit == RESUNIT_CENTIMETER) dpi = res * 2.54;
  else if (unit != RESUNIT_INCH) return 0;
  if (dpi < 0.5 || dpi > 100000) return 0;
  return static_cast<int>(std::lround(dpi));
}

struct Page {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  PageInfo info;
};

// Selects page (from 1) and reads what the page is.
int readPage(TIFF* t, int page, Page& p) {
  if (t == nullptr) return QELWV_RC_BADDATA;
  if (page < 1 || page > static_cast<int>(TIFFNumberOfDirectories(t))) return QELWV_RC_NOIMAGE;
  if (!TIFFSetDirectory(t, static_cast<tdir_t>(page - 1))) return QELWV_RC_BADDATA;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width) ||
      !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height)) {
    return QELWV_RC_BADDATA;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric)) {
    p.photometric = p.samples == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB;
  }
  if (p.width > QELWV_MAX_DIMENSION || p.height > QELWV_MAX_DIMENSION) return QELWV_RC_TOOLARGE;
  float xres = 0, yres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres)) xres = 0;
  if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres)) yres = 0;
  const bool gray = p.samples == 1 && (p.photometric == PHOTOMETRIC_MINISWHITE ||
                                       p.photometric == PHOTOMETRIC_MINISBLACK);
  PixelKind kind = PixelKind::Rgb;
  if (gray) kind = p.bits == 1 ? PixelKind::Bilevel : PixelKind::Gray;
  p.info = PageInfo{static_cast<int>(p.width), static_cast<int>(p.height), dpiOf(xres, unit),
                    dpiOf(yres, unit), kind};
  return checkSize(kind, p.info.width, p.info.height);
}

int readBilevelRows(TIFF* t, const Page& p, Raster& out) {
  std::vector<std::uint8_t> line(out.stride);
  for (int y = 0; y < out.height; ++y) {
    if (TIFFReadScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
      return QELWV_RC_BADDATA;
    std::uint8_t* dst = out.row(y);
    for (std::size_t i = 0; i < out.stride; ++i) {
      dst[i] = p.photometric == PHOTOMETRIC_MINISBLACK ? static_cast<std::uint8_t>(~line[i])
                                                       : line[i];
    }
    if (out.width % 8 != 0) dst[out.stride - 1] &= static_cast<std::uint8_t>(0xFF00u >> (out.width % 8));
  }
  return QELWV_OK;
}

int readRgba(TIFF* t, Raster& out) {
  char message[1024];
  if (!TIFFRGBAImageOK(t, message)) return QELWV_RC_UNSUPPORTED;
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(out.width) * out.height);
  if (!TIFFReadRGBAImageOriented(t, static_cast<std::uint32_t>(out.width),
                                 static_cast<std::uint32_t>(out.height), rgba.data(),
                                 ORIENTATION_TOPLEFT, 1)) {
    return QELWV_RC_BADDATA;
  }
  for (int y = 0; y < out.height; ++y) {
    const std::uint32_t* src = rgba.data() + static_cast<std::size_t>(y) * out.width;
    std::uint8_t* dst = out.row(y);
    for (int x = 0; x < out.width; ++x) {
      const std::uint32_t v = src[x];
      switch (out.kind) {
        case PixelKind::Bilevel:
          if (TIFFGetR(v) < 128) setBlack(out, x, y);
          break;
        case PixelKind::Gray:
          dst[x] = static_cast<std::uint8_t>(TIFFGetR(v));
          break;
        case PixelKind::Rgb:
          dst[3 * x] = static_cast<std::uint8_t>(TIFFGetR(v));
          dst[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(v));
          dst[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(v));
          break;
      }
    }
  }
  return QELWV_OK;
}

}  // namespace

int tiffPageCount(int fd, int& count) {
  Tiff t(fd, "rm");
  if (t.get() == nullptr) return QELWV_RC_BADDATA;
  const tdir_t n = TIFFNumberOfDirectories(t.get());
  if (n == 0) return QELWV_RC_BADDATA;
  count = static_cast<int>(n);
  return QELWV_OK;
}

int tiffProbe(int fd, int page, PageInfo& info) {
  Tiff t(fd, "rm");
  Page p;
  if (int rc = readPage(t.get(), page, p); rc != QELWV_OK) return rc;
  info = p.info;
  return QELWV_OK;
}

int tiffDecode(int fd, int page, Raster& out) {
  Tiff t(fd, "rm");
  Page p;
  if (int rc = readPage(t.get(), page, p); rc != QELWV_OK) return rc;
  // Rows are taken as stored only when they are stored top row first, left to right; every
  // other orientation goes through the RGBA reader, which turns the page upright.
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
  const bool rows = p.info.kind == PixelKind::Bilevel && !TIFFIsTiled(t.get()) &&
                    orientation == ORIENTATION_TOPLEFT &&
                    TIFFScanlineSize64(t.get()) == (p.width + 7) / 8;
  if (!rows) {
    if (int rc = checkSize(p.info.kind, p.info.width, p.info.height, 4); rc != QELWV_OK) return rc;
  }
  if (int rc = allocate(out, p.info.kind, p.info.width, p.info.height); rc != QELWV_OK) return rc;
  out.xdpi = p.info.xdpi;
  out.ydpi = p.info.ydpi;
  return rows ? readBilevelRows(t.get(), p, out) : readRgba(t.get(), out);
}

int tiffWrite(int fd, const Raster& r, bool append) {
  Tiff t(fd, append ? "a" : "w");
  TIFF* tif = t.get();
  if (tif == nullptr) return append ? QELWV_RC_BADDATA : QELWV_RC_FAILED;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(r.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(r.height));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  switch (r.kind) {
    case PixelKind::Bilevel:
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(r.height));
      break;
    case PixelKind::Gray:
    case PixelKind::Rgb:
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.kind == PixelKind::Gray ? 1 : 3);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                   r.kind == PixelKind::Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
      break;
  }
  if (r.xdpi > 0 && r.ydpi > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(r.xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(r.ydpi));
  }
  std::vector<std::uint8_t> line(r.stride);
  for (int y = 0; y < r.height; ++y) {
    std::memcpy(line.data(), r.row(y), r.stride);  // libtiff may change the buffer it is given
    if (TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
      return QELWV_RC_FAILED;
  }
  if (!TIFFWriteDirectory(tif)) return QELWV_RC_FAILED;
  if (!t.close()) return QELWV_RC_FAILED;
  return QELWV_OK;
}

}  // namespace qelwv
