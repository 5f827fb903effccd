// qelwvras.cpp - size checks, allocation and pixel access of the page raster.
#include "qelwvras.h"

#include "qelwv.h"

namespace qelwv {

std::size_t rowBytes(PixelKind kind, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  switch (kind) {
    // Rounds up to whole bytes: a width of 10 gives 17 / 8 = 2, leaving 6 unused bits at the end
    // of the row.
    case PixelKind::Bilevel: return (w + 7) / 8;
    case PixelKind::Gray: return w;
    case PixelKind::Rgb: return w * 3;
  }
  return w * 3;
}

int checkSize(PixelKind kind, int width, int height, unsigned extraBytesPerPixel) {
  if (width < 1 || height < 1) return QELWV_RC_BADDATA;
  // Both sides are bounded before they are multiplied, and the products are taken in 64 bits. For
  // colour at 1000 by 1000 with 4 extra bytes, bytes is 3,000,000 + 4,000,000.
  if (width > QELWV_MAX_DIMENSION || height > QELWV_MAX_DIMENSION) return QELWV_RC_TOOLARGE;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t bytes = rowBytes(kind, width) * static_cast<std::uint64_t>(height) +
                              pixels * extraBytesPerPixel;
  if (bytes > QELWV_MAX_IMAGE_BYTES) return QELWV_RC_TOOLARGE;
  return QELWV_OK;
}

// On refusal out is left untouched. The resolution is not set here, so decoders fill in xdpi and
// ydpi themselves.
int allocate(Raster& out, PixelKind kind, int width, int height) {
  if (int rc = checkSize(kind, width, height); rc != QELWV_OK) return rc;
  out.width = width;
  out.height = height;
  out.kind = kind;
  out.stride = rowBytes(kind, width);
  // assign also overwrites what a reused raster held. setBlack only turns bits on, so old black
  // pixels would otherwise remain.
  out.data.assign(out.stride * static_cast<std::size_t>(height), 0);
  return QELWV_OK;
}

int colorBits(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel: return 1;
    case PixelKind::Gray: return 8;
    case PixelKind::Rgb: return 24;
  }
  return 24;
}

// Widens every kind to three bytes, repeating the grey value. x and y are not checked.
void pixelRgb(const Raster& r, int x, int y, std::uint8_t rgb[3]) {
  switch (r.kind) {
    case PixelKind::Bilevel: {
      const std::uint8_t v = isBlack(r, x, y) ? 0 : 255;
      rgb[0] = rgb[1] = rgb[2] = v;
      return;
    }
    case PixelKind::Gray: {
      const std::uint8_t v = r.row(y)[x];
      rgb[0] = rgb[1] = rgb[2] = v;
      return;
    }
    case PixelKind::Rgb: {
      const std::uint8_t* p = r.row(y) + static_cast<std::size_t>(x) * 3;
      rgb[0] = p[0];
      rgb[1] = p[1];
      rgb[2] = p[2];
      return;
    }
  }
}

}  // namespace qelwv
