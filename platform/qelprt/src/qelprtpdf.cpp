// qelprtpdf.cpp - print jobs drawn into PDF files with cairo.
#include "qelprtpdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "qelwl.h"

namespace qelprt {

namespace {

// Draws a job's pages with cairo into a PDF that is streamed to the job's file descriptor, then
// hands the finished file to a submit callable. Each page runs startPage, any number of drawBitmap
// calls, then endPage; startPage fixes the paper size and the dot measurements that its drawings
// use. Cairo's output comes back through PdfStream into writeOut, which records failures for
// endPage and end. Both end and abort finish in close(), which removes the file, and a null cr_
// marks a job that takes no more calls.
constexpr const char* kModule = "qelprt";
constexpr int kPrintFailed = 600;
constexpr int kNoMemory = 601;
// PDF lengths are in points, 72 to the inch: A4's 210 mm become about 595.3.
constexpr double kPointsPerMm = 72.0 / 25.4;

void rgb(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       (c & 0xFF) / 255.0);
}

// An index beyond the palette gives black instead of reading past its end. The top byte is masked
// off so that comparisons with 0xFFFFFF work.
uint32_t paletteAt(const Bitmap& b, unsigned index) {
  return index < b.palette.size() ? b.palette[index] & 0xFFFFFF : 0;
}

// Here y counts from the top of the picture. In a bottom-up bitmap of 100 rows, y 0 is stored row
// 99.
const uint8_t* rowOf(const Bitmap& b, int y) {
  const int r = b.topDown ? y : b.height - 1 - y;
  return b.pixels + static_cast<size_t>(r) * b.stride;
}

// A 1-bit bitmap as a 1-bit mask: set where the pixel's index is ink.
cairo_surface_t* inkMask(const Bitmap& b, unsigned ink) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, b.width, b.height);
  // A surface in an error state is returned as it is; drawBitmap checks the status and destroys it
  // in either case.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  // Cairo requires a flush before its pixels are touched directly, and mark_dirty afterwards so
  // that it notices the change.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* src = rowOf(b, y);
    uint32_t* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    std::memset(dst, 0, static_cast<size_t>(stride));
    for (int x = 0; x < b.width; ++x) {
      // The source keeps its leftmost pixel in the highest bit. Pixel 10 is in byte 1, shifted
      // right by 5; it goes to bit 10 of the first destination word.
      const unsigned bit = (src[x >> 3] >> (7 - (x & 7))) & 1u;
      // Cairo keeps A1 pixels in 32-bit words, the first pixel in the word's lowest bit on a
      // little-endian host.
      if (bit == ink) dst[x >> 5] |= 1u << (x & 31);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Any other depth as a colour image.
cairo_surface_t* colourImage(const Bitmap& b) {
  // Each RGB24 pixel is a 32-bit word with red, green and blue in its lower 24 bits, which is the
  // layout of the palette entries, so colours are stored without conversion.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.width, b.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* src = rowOf(b, y);
    uint32_t* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) {
      uint32_t c = 0;
      switch (b.bitsPerPixel) {
        case 4:
          // The left pixel of a pair is in the high half of the byte: 0x5A holds index 5, then
          // index 10.
          c = paletteAt(b, (src[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F);
          break;
        case 8:
          c = paletteAt(b, src[x]);
          break;
        case 24:
          // The bytes are stored blue first. Red and green are widened to 32 bits before they are
          // shifted into place.
          c = uint32_t{src[3 * x + 2]} << 16 | uint32_t{src[3 * x + 1]} << 8 | src[3 * x];
          break;
        case 32:
          c = uint32_t{src[4 * x + 2]} << 16 | uint32_t{src[4 * x + 1]} << 8 | src[4 * x];
          break;
        default:
          break;
      }
      dst[x] = c;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

// Cairo accepts only a plain function with a closure pointer, so this leads back to the job. The
// error status returned here stays with the surface, where end() finds it.
struct PdfStream {
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<PdfJob*>(closure)->writeOut(data, length) ? CAIRO_STATUS_SUCCESS
                                                                 : CAIRO_STATUS_WRITE_ERROR;
  }
};

void PdfJob::pageSize(const DevMode& dm, double* width, double* height) {
  const Paper p = paperOf(dm);
  double w = p.widthMm * kPointsPerMm, h = p.heightMm * kPointsPerMm;
  // Papers are stored in portrait, so swapping is enough: A4 landscape is about 841.9 by 595.3
  // points.
  if (dm.dmOrientation == kLandscape) std::swap(w, h);
  *width = w;
  *height = h;
}

PdfJob::PdfJob(const DevMode& dm, int fd, std::string path, CapsFn caps, SubmitFn submit)
    : dm_(dm), fd_(fd), path_(std::move(path)), caps_(std::move(caps)), submit_(std::move(submit)) {
  double w = 0, h = 0;
  pageSize(dm_, &w, &h);
  // The surface keeps this pointer for its writes, so the job must not move in memory while the
  // surface exists.
  surface_ = cairo_pdf_surface_create_for_stream(PdfStream::write, this, w, h);
  cairo_t* cr = cairo_create(surface_);
  // A context made on a failed surface carries the surface's error, so this one check covers both
  // objects.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    QELWL_TRACE(kModule, __LINE__, "PdfJob", QELWL_LEVEL_FAILURE, "PDF surface: %s",
                cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    abort();
    return;
  }
  cr_ = cr;
}

// After end() this finds nothing left to release. For a job dropped midway it discards the drawing
// and removes the file.
PdfJob::~PdfJob() { abort(); }

bool PdfJob::writeOut(const unsigned char* data, unsigned int length) {
  // While a job is being dropped, cairo's closing output is swallowed and reported as written.
  if (discard_) return true;
  while (length > 0) {
    // write may take only part of the data, so the loop goes on with the rest. An interrupted call
    // is repeated, while a result of 0 counts as a failure, since repeating it might never end.
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeFailed_ = true;
      return false;
    }
    data += n;
    length -= static_cast<unsigned>(n);
  }
  return true;
}



int PdfJob::startPage() {
  if (cr_ == nullptr || pageOpen_) return kPrintFailed;
  double w = 0, h = 0;
  pageSize(dm_, &w, &h);
  // Cairo wants the size set before anything is drawn on the page, so it belongs here and not in
  // drawBitmap.
  cairo_pdf_surface_set_size(surface_, w, h);
  // Measured once per page, so that all bitmaps on the page share the same resolution and offsets.
  pageCaps_ = caps_(dm_);
  pageOpen_ = true;
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? 0 : kPrintFailed;
}

int PdfJob::drawBitmap(const Bitmap& b, const Rect& dest) {
  static const char* sig = "PdfJob::drawBitmap";
  if (cr_ == nullptr || !pageOpen_) return kPrintFailed;
  if (b.width <= 0 || b.height <= 0 || b.pixels == nullptr) return kPrintFailed;
  if (dest.width <= 0 || dest.height <= 0) return 0;  // nothing to see
  // Points per printer dot: 72 / 300 = 0.24 at 300 dpi, which is also used when the resolution is
  // not positive.
  const double dx = pageCaps_.dpiX > 0 ? 72.0 / pageCaps_.dpiX : 72.0 / 300;
  const double dy = pageCaps_.dpiY > 0 ? 72.0 / pageCaps_.dpiY : 72.0 / 300;
  cairo_surface_t* image = nullptr;
  unsigned ink = 1;
  uint32_t inkColour = 0, paper = 0xFFFFFF;
  if (b.bitsPerPixel == 1) {
    // Paper stays white where the white index lies; the other index is the ink.
    const uint32_t p0 = paletteAt(b, 0), p1 = paletteAt(b, 1);
    // With the palette black, white the ink is index 0; with white, black it stays index 1. If
    // neither is white, index 1 is the ink and the colour of index 0 is painted beneath it.
    if (p1 == 0xFFFFFF && p0 != 0xFFFFFF) ink = 0;
    inkColour = paletteAt(b, ink);
    paper = paletteAt(b, 1 - ink);
    image = inkMask(b, ink);
  } else {
    image = colourImage(b);
  }
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    const bool memory = cairo_surface_status(image) == CAIRO_STATUS_NO_MEMORY;
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "image surface: %s",
                cairo_status_to_string(cairo_surface_status(image)));
    cairo_surface_destroy(image);
    return memory ? kNoMemory : kPrintFailed;
  }
  // Save and restore confine the shift, scale and clip to this bitmap; otherwise they would add up
  // from one drawing to the next.
  cairo_save(cr_);
  // The device's coordinates start at the printable area's top-left corner.
  cairo_translate(cr_, (pageCaps_.offsetX + dest.left) * dx, (pageCaps_.offsetY + dest.top) * dy);
  // From here one unit is one bitmap pixel. A bitmap 1240 wide drawn over 2480 dots at 300 dpi
  // gets 2480 * 0.24 / 1240 = 0.48 points per pixel.
  cairo_scale(cr_, dest.width * dx / b.width, dest.height * dy / b.height);
  cairo_rectangle(cr_, 0, 0, b.width, b.height);
  // cairo_paint fills everything inside the clip, so without it the paper colour would cover the
  // whole page.
  cairo_clip(cr_);
  if (b.bitsPerPixel == 1) {
    if (paper != 0xFFFFFF) {
      rgb(cr_, paper);
      cairo_paint(cr_);
    }
    rgb(cr_, inkColour);
    cairo_mask_surface(cr_, image, 0, 0);
  } else {
    cairo_set_source_surface(cr_, image, 0, 0);
    // The filter belongs to the source pattern, so it can be set only after the source has been
    // chosen. Nearest keeps pixel edges hard when the image is scaled.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
  cairo_surface_destroy(image);
  // An error stays with the context, so one check at the end covers every drawing call above.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "draw: %s",
                cairo_status_to_string(cairo_status(cr_)));
    return kPrintFailed;
  }
  return 0;
}

int PdfJob::endPage() {
  if (cr_ == nullptr || !pageOpen_) return kPrintFailed;
  cairo_show_page(cr_);
  pageOpen_ = false;
  // A failed write from any earlier point of the job makes this fail too, so the caller can stop
  // before drawing more pages.
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS && !writeFailed_ ? 0 : kPrintFailed;
}

int PdfJob::end() {
  static const char* sig = "PdfJob::end";
  if (cr_ == nullptr) return kPrintFailed;
  cairo_destroy(cr_);
  cr_ = nullptr;
  // Finishing writes the last parts of the PDF through writeOut, so the status and writeFailed_
  // mean something only after it. The status has to be read before the surface is destroyed.
  cairo_surface_finish(surface_);
  const cairo_status_t st = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  int rc = 0;
  // The file must be complete and synced before it is submitted. EINVAL from fsync is let through,
  // because it says that the descriptor does not support syncing, not that data was lost.
  if (st != CAIRO_STATUS_SUCCESS || writeFailed_) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "PDF not written: %s",
                cairo_status_to_string(st));
    rc = kPrintFailed;
  } else if (::fsync(fd_) != 0 && errno != EINVAL) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "PDF not written: %s",
                std::strerror(errno));
    rc = kPrintFailed;
  }
  // submit_ must be done with the file when it returns, because close() removes it straight
  // afterwards.
  if (rc == 0) rc = submit_(path_);
  close();
  return rc;
}

void PdfJob::abort() {
  // Set first, because destroying the surface below makes cairo write out the rest of the PDF.
  discard_ = true;
  if (cr_ != nullptr) cairo_destroy(cr_);
  cr_ = nullptr;
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  close();
}

// Resetting both members makes a second call harmless: a descriptor number or path that has since
// been reused is not touched. The leading :: is needed to reach the system call, since this
// method's name hides it.
void PdfJob::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace qelprt
