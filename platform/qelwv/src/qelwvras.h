// qelwvras.h - the in-memory page every codec decodes into and encodes from.
//
// A Raster is one page: its size, its pixel kind, its resolution and its rows, top row first.
// Rows of a black-and-white page hold 1 bit a pixel, first pixel in the high bit, 1 = black;
// grey rows 1 byte a pixel (0 = black); colour rows 3 bytes a pixel (red, green, blue).
// Rasters are only made through allocate(), which enforces the size limits of qelwv.h.
#ifndef QELWVRAS_H
#define QELWVRAS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelwv {

enum class PixelKind { Bilevel, Gray, Rgb };

struct Raster {
  int width = 0;
  int height = 0;
  PixelKind kind = PixelKind::Rgb;
  int xdpi = 0;  // 0: the file gave no resolution
  int ydpi = 0;
  std::size_t stride = 0;  // bytes a row
  std::vector<std::uint8_t> data;

  std::uint8_t* row(int y) { return data.data() + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* row(int y) const {
    return data.data() + static_cast<std::size_t>(y) * stride;
  }
};

// Bytes a row of the kind, for a width already checked against the limits.
std::size_t rowBytes(PixelKind kind, int width);

// Checks width and height against the limits (1 to QELWV_MAX_DIMENSION each) and the bytes the
// raster would need (and extraBytesPerPixel more a pixel, for a decoder's working buffer)
// against QELWV_MAX_IMAGE_BYTES. Returns 0, QELWV_RC_BADDATA for a side below 1 or
// QELWV_RC_TOOLARGE.
int checkSize(PixelKind kind, int width, int height, unsigned extraBytesPerPixel = 0);

// Sizes out (checkSize first), zero-filled (white for black-and-white, black otherwise).
int allocate(Raster& out, PixelKind kind, int width, int height);

// Bits a pixel reported in QelwvImageInfo.color: 1, 8 or 24.
int colorBits(PixelKind kind);

// Pixel access, for conversions and tests; x and y within the raster.
inline bool isBlack(const Raster& r, int x, int y) {
  return (r.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void setBlack(Raster& r, int x, int y) {
  r.row(y)[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
}
// The pixel as red, green, blue.
void pixelRgb(const Raster& r, int x, int y, std::uint8_t rgb[3]);

}  // namespace qelwv

#endif
