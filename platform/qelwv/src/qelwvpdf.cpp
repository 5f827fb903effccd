// qelwvpdf.cpp - PDF pages through poppler: page counts, page sizes and pages rendered at
// QELWV_DEFAULT_DPI as colour rasters.
//
// The size of a rendered page is checked against the limits before it is rendered. Encrypted
// documents are not read. poppler's messages are swallowed.
#include <climits>
#include <cstring>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "qelwv.h"
#include "qelwvcodec.h"

namespace qelwv {
namespace {

void quiet(const std::string&, void*) {}

// Sets doc only through load_from_raw_data, which does not copy: the document goes on reading from
// f, so the file's bytes must outlive it. A refused document can still be left in doc; callers go
// by the return code.
int load(Bytes f, std::unique_ptr<poppler::document>& doc) {
  static std::once_flag once;
  // poppler's error function is global to the process, so it is set once, before the first
  // document is parsed, even when several threads load at the same time.
  std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
  // poppler takes the length as an int; a larger size would be narrowed by the cast below.
  if (f.size() > static_cast<std::size_t>(INT_MAX)) return QELWV_RC_TOOLARGE;
  doc.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(f.data()),
                                                  static_cast<int>(f.size())));
  if (!doc) return QELWV_RC_BADDATA;
  // A document that needs a password still loads as an object, so a null test alone would let it
  // through.
  if (doc->is_locked()) return QELWV_RC_UNSUPPORTED;
  if (doc->pages() < 1) return QELWV_RC_NOIMAGE;
  return QELWV_OK;
}

// A point is 1/72 inch: at 200 dots per inch, 612 points would give 612 * 200 / 72 = 1700 pixels.
// NaN, negative and huge sizes become INT_MAX, so that checkSize meets an oversized side instead
// of the result of an out-of-range conversion. A size that rounds to 0 is refused there as bad
// data.
int pixelsOf(double points) {
  const double px = points * QELWV_DEFAULT_DPI / 72.0;
  if (!std::isfinite(px) || px < 0 || px > 1e9) return INT_MAX;
  return static_cast<int>(std::lround(px));
}

// Shared by pdfProbe and pdfDecode, so both apply the same checks. The page refers to its
// document, so callers declare doc before p, which destroys p first. info is filled in before the
// size check and may hold a refused size.
int openPage(Bytes f, int page, std::unique_ptr<poppler::document>& doc,
             std::unique_ptr<poppler::page>& p, PageInfo& info) {
  if (int rc = load(f, doc); rc != QELWV_OK) return rc;
  if (page < 1 || page > doc->pages()) return QELWV_RC_NOIMAGE;
  // Pages count from 1 here and from 0 in poppler.
  p.reset(doc->create_page(page - 1));
  if (!p) return QELWV_RC_BADDATA;
  const poppler::rectf box = p->page_rect();
  int w = pixelsOf(box.width());
  int h = pixelsOf(box.height());
  const auto o = p->orientation();
  // These two orientations are quarter turns, so the page is rendered with its sides exchanged: a
  // box of 595 by 842 points comes out wider than high.
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
  info = PageInfo{w, h, QELWV_DEFAULT_DPI, QELWV_DEFAULT_DPI, PixelKind::Rgb};
  // The 4 extra bytes a pixel are poppler's 32-bit image, which exists beside the 3-byte raster
  // during pdfDecode: 7 bytes a pixel in all.
  return checkSize(PixelKind::Rgb, w, h, 4);
}

}  // namespace

int pdfPageCount(Bytes file, int& count) {
  std::unique_ptr<poppler::document> doc;
  if (int rc = load(file, doc); rc != QELWV_OK) return rc;
  count = doc->pages();
  return QELWV_OK;
}

int pdfProbe(Bytes file, int page, PageInfo& info) {
  std::unique_ptr<poppler::document> doc;
  std::unique_ptr<poppler::page> p;
  return openPage(file, page, doc, p, info);
}

int pdfDecode(Bytes file, int page, Raster& out) {
  std::unique_ptr<poppler::document> doc;
  std::unique_ptr<poppler::page> p;
  PageInfo info;
  if (int rc = openPage(file, page, doc, p, info); rc != QELWV_OK) return rc;
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  // Areas the page leaves unpainted come out white; the alpha byte is dropped below, so the
  // background has to be in the colours already.
  renderer.set_paper_color(0xFFFFFFFFu);
  const poppler::image img = renderer.render_page(p.get(), QELWV_DEFAULT_DPI, QELWV_DEFAULT_DPI);
  if (!img.is_valid() || img.format() != poppler::image::format_argb32) return QELWV_RC_BADDATA;
  // The raster takes the size of the image actually rendered, not that in info, so the loops below
  // stay inside both buffers even if the two were rounded differently.
  if (int rc = allocate(out, PixelKind::Rgb, img.width(), img.height()); rc != QELWV_OK) return rc;
  out.xdpi = out.ydpi = QELWV_DEFAULT_DPI;
  for (int y = 0; y < out.height; ++y) {
    // Rows are stepped by poppler's own row length, which need not equal 4 * width.
    const auto* src = reinterpret_cast<const std::uint8_t*>(img.const_data()) +
                      static_cast<std::size_t>(y) * img.bytes_per_row();
    std::uint8_t* dst = out.row(y);
    for (int x = 0; x < out.width; ++x) {
      // One native-endian 0xAARRGGBB word a pixel.
      std::uint32_t v;
      std::memcpy(&v, src + 4 * x, 4);
      // For v = 0xFF102030 the shifts store 0x10, 0x20 and 0x30; the casts cut off the higher
      // bits, alpha included.
      dst[3 * x] = static_cast<std::uint8_t>(v >> 16);
      dst[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      dst[3 * x + 2] = static_cast<std::uint8_t>(v);
    }
  }
  return QELWV_OK;
}

}  // namespace qelwv
