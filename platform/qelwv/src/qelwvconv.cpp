// qelwvconv.cpp - conversions from a source file to an output file.
//
// The source page is decoded completely before the output file is opened, so a page that
// cannot be read leaves the caller's output file as it was; a failure after that leaves it
// empty (OutputFile).
#include "qelwvconv.h"

#include <climits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "qelwvcodec.h"
#include "qelwvfile.h"
#include "qelwvsrc.h"

namespace qelwv {

namespace {

// Carries one page from a source file to an output file: a Source decodes it into a Raster,
// resample changes its kind or size where asked, and an encoder produces the output. New files go
// through writeBytes or writeTiff, where commit comes last, so an earlier return leaves the
// OutputFile uncommitted. Appending is different: it opens the target without emptying it and cuts
// back a failed write itself. The page count and image info calls only read.
constexpr int kJpegQuality = 75;

// The weights add up to 1000 and the 500 rounds to nearest, so white gives 255 and cannot overflow
// the byte. Pure red gives (76245 + 500) / 1000 = 76.
std::uint8_t luma(const std::uint8_t rgb[3]) {
  return static_cast<std::uint8_t>((299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] + 500u) / 1000u);
}

int writeBytes(const char* output, const std::vector<std::uint8_t>& bytes) {
  OutputFile out;
  if (int rc = out.open(output); rc != QELWV_OK) return rc;
  if (int rc = out.write(bytes); rc != QELWV_OK) return rc;
  return out.commit();
}

int writeTiff(const char* output, const Raster& r) {
  OutputFile out;
  if (int rc = out.open(output); rc != QELWV_OK) return rc;
  // The file was just emptied by open, so the page is written as the first one. The descriptor
  // still belongs to out, which closes it in commit.
  if (int rc = tiffWrite(out.fd(), r, false); rc != QELWV_OK) return rc;
  return out.commit();
}

// The raster a thumbnail's parameters ask for.
int applyParam(const Raster& page, const QelwvThumbParam& p, Raster& out) {
  // Zero is accepted for sizes and resolutions and means "as in the page"; the only rotation
  // accepted is 0.
  if (p.width < 0 || p.height < 0 || p.xres < 0 || p.yres < 0 || p.rotation != 0)
    return QELWV_RC_BADARG;
  PixelKind kind = page.kind;
  if (p.color == QELWV_COLOR_GRAY) kind = PixelKind::Gray;
  else if (p.color == QELWV_COLOR_RGB) kind = PixelKind::Rgb;
  else if (p.color != QELWV_COLOR_KEEP) return QELWV_RC_BADARG;
  // Each side falls back on its own, so the proportions are not kept: a 1000 x 800 page with width
  // 100 and height 0 becomes 100 x 800.
  const int width = p.width > 0 ? p.width : page.width;
  const int height = p.height > 0 ? p.height : page.height;
  if (int rc = resample(page, width, height, kind, out); rc != QELWV_OK) return rc;
  // Replaces the resolution that resample copied. One that is not given stays the page's value and
  // is not scaled with the pixel size.
  out.xdpi = p.xres > 0 ? p.xres : page.xdpi;
  out.ydpi = p.yres > 0 ? p.yres : page.ydpi;
  return QELWV_OK;
}

}  // namespace

int resample(const Raster& src, int width, int height, PixelKind kind, Raster& out) {
  if (int rc = allocate(out, kind, width, height); rc != QELWV_OK) return rc;
  out.xdpi = src.xdpi;
  out.ydpi = src.ydpi;
  if (width == src.width && height == src.height && kind == src.kind) {
    // Copying the bytes whole relies on equal kind and size giving equal row layouts.
    out.data = src.data;
    return QELWV_OK;
  }
  const std::uint64_t sw = static_cast<std::uint64_t>(src.width);
  const std::uint64_t sh = static_cast<std::uint64_t>(src.height);
  for (int oy = 0; oy < height; ++oy) {
    // Output row oy covers source rows y0 up to but not including y1. Going from 10 rows to 4, row
    // 1 covers 10 / 4 = 2 to 20 / 4 = 5, so rows 2, 3 and 4. The products are formed in 64 bits so
    // that they cannot overflow an int.
    const int y0 = static_cast<int>(static_cast<std::uint64_t>(oy) * sh / height);
    int y1 = static_cast<int>(static_cast<std::uint64_t>(oy + 1) * sh / height);
    // When enlarging, the range can be empty: from 2 rows to 5, row 1 gives 0 to 0. Taking one row
    // repeats the source row, and keeps the divisor n above zero. y0 is below the source height,
    // so y1 stays inside it.
    if (y1 <= y0) y1 = y0 + 1;
    std::uint8_t* dst = out.row(oy);
    for (int ox = 0; ox < width; ++ox) {
      const int x0 = static_cast<int>(static_cast<std::uint64_t>(ox) * sw / width);
      int x1 = static_cast<int>(static_cast<std::uint64_t>(ox + 1) * sw / width);
      if (x1 <= x0) x1 = x0 + 1;
      std::uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          std::uint8_t c[3];
          pixelRgb(src, x, y, c);
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
        }
      }
      const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
      // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3, not 2.
      const std::uint8_t avg[3] = {static_cast<std::uint8_t>((sum[0] + n / 2) / n),
                                   static_cast<std::uint8_t>((sum[1] + n / 2) / n),
                                   static_cast<std::uint8_t>((sum[2] + n / 2) / n)};
      switch (kind) {
        case PixelKind::Bilevel:
          // An average of 127 turns black and 128 stays white.
          if (luma(avg) < 128) setBlack(out, ox, oy);
          break;
        case PixelKind::Gray:
          dst[ox] = luma(avg);
          break;
        case PixelKind::Rgb:
          dst[3 * ox] = avg[0];
          dst[3 * ox + 1] = avg[1];
          dst[3 * ox + 2] = avg[2];
          break;
      }
    }
  }
  return QELWV_OK;
}

int pageCount(const char* path, int& count) {
  Source src;
  if (int rc = src.open(path); rc != QELWV_OK) return rc;
  return src.pageCount(count);
}

// info is assigned only after a successful probe, so a failure leaves the caller's values alone.
int imageInfo(const char* path, int page, QelwvImageInfo& info) {
  Source src;
  if (int rc = src.open(path); rc != QELWV_OK) return rc;
  PageInfo p;
  if (int rc = src.probe(page, p); rc != QELWV_OK) return rc;
  info = QelwvImageInfo{p.width, p.height, p.xdpi, p.ydpi, colorBits(p.kind)};
  return QELWV_OK;
}

int convertPage(const char* source, int page, const char* output, int kind,
                const QelwvThumbParam* param) {
  // Tested before the source is opened, so an unknown kind touches no file.
  if (kind != QELWV_KIND_BITMAP && kind != QELWV_KIND_TIFF && kind != QELWV_KIND_COLOR_TIFF &&
      kind != QELWV_KIND_JPEG) {
    return QELWV_RC_BADARG;
  }
  // A thumbnail's page is an index from 0 (a negative one, or one that cannot be counted from 1,
  // names no page).
  const bool thumbnail = kind == QELWV_KIND_BITMAP && param != nullptr;
  // param matters only for the bitmap kind; in other cases page is passed on as given. The INT_MAX
  // test keeps page + 1 from overflowing.
  if (thumbnail) page = page >= 0 && page < INT_MAX ? page + 1 : 0;
  Source src;
  if (int rc = src.open(source); rc != QELWV_OK) return rc;
  Raster r;
  if (int rc = src.decode(page, r); rc != QELWV_OK) return rc;
  std::vector<std::uint8_t> bytes;
  switch (kind) {
    case QELWV_KIND_BITMAP: {
      if (thumbnail) {
        Raster scaled;
        if (int rc = applyParam(r, *param, scaled); rc != QELWV_OK) return rc;
        r = std::move(scaled);
      }
      bmpEncode(r, bytes);
      return writeBytes(output, bytes);
    }
    case QELWV_KIND_TIFF:
      return writeTiff(output, r);
    case QELWV_KIND_COLOR_TIFF: {
      Raster rgb;
      // The size stays the same, so only the kind changes; a page that is already Rgb is simply
      // copied.
      if (int rc = resample(r, r.width, r.height, PixelKind::Rgb, rgb); rc != QELWV_OK) return rc;
      return writeTiff(output, rgb);
    }
    // Only QELWV_KIND_JPEG can arrive here, since the check at the top refused unknown kinds.
    default:
      if (int rc = jpegEncode(r, kJpegQuality, bytes); rc != QELWV_OK) return rc;
      return writeBytes(output, bytes);
  }
}

// Adds only the first page of the TIFF named by page. That page is decoded before the target is
// opened, so an unreadable one neither creates nor changes the target.
int appendTiff(const char* target, const char* page) {
  Source src;
  if (int rc = src.open(page); rc != QELWV_OK) return rc;
  if (src.format() != Format::Tiff) return QELWV_RC_UNSUPPORTED;
  Raster r;
  if (int rc = src.decode(1, r); rc != QELWV_OK) return rc;
  OutputFile out;
  if (int rc = out.open(target, false); rc != QELWV_OK) return rc;
  struct stat st {};
  // The size before writing decides between a first page and an append, and is also the length a
  // failed write is cut back to.
  if (::fstat(out.fd(), &st) != 0) return QELWV_RC_FAILED;
  const bool append = st.st_size > 0;
  if (append) {
    int count = 0;
    // Makes sure that the existing content can be read as a TIFF before anything is added to it.
    if (tiffPageCount(out.fd(), count) != QELWV_OK) return QELWV_RC_BADDATA;
  }
  const int rc = tiffWrite(out.fd(), r, append);
  if (rc != QELWV_OK) {
    // Cut off whatever the failed write added, so the pages already there stay readable.
    (void)::ftruncate(out.fd(), st.st_size);
    return rc;
  }
  return out.commit();
}

int bmpToJpeg(const char* bmp, const char* jpeg, int quality) {
  // Refused before either file is opened.
  if (quality < 1 || quality > 100) return QELWV_RC_BADARG;
  Source src;
  if (int rc = src.open(bmp); rc != QELWV_OK) return rc;
  if (src.format() != Format::Bmp) return QELWV_RC_UNSUPPORTED;
  Raster r;
  if (int rc = src.decode(1, r); rc != QELWV_OK) return rc;
  std::vector<std::uint8_t> bytes;
  if (int rc = jpegEncode(r, quality, bytes); rc != QELWV_OK) return rc;
  return writeBytes(jpeg, bytes);
}

int jpegToBmp(const char* jpeg, const char* bmp) {
  Source src;
  if (int rc = src.open(jpeg); rc != QELWV_OK) return rc;
  if (src.format() != Format::Jpeg) return QELWV_RC_UNSUPPORTED;
  Raster r;
  if (int rc = src.decode(1, r); rc != QELWV_OK) return rc;
  std::vector<std::uint8_t> bytes;
  // Returns no result code; running out of memory shows as std::bad_alloc, before the output file
  // is opened.
  bmpEncode(r, bytes);
  return writeBytes(bmp, bytes);
}

}  // namespace qelwv
