// qelwvbmp.cpp - the device-independent bitmap (BMP) codec.
//
// Reads uncompressed bitmaps with a 40-, 52-, 56-, 108- or 124-byte info header and 1, 4, 8,
// 24 or 32 bits a pixel. The colour table and all pixel rows must lie inside the file; a pixel
// index beyond the colour table is refused. Writes the three kinds of the raster with the
// pixels directly after the colour table (the print cabinet reads them from there).
#include <cmath>
#include <cstring>

#include "qelwv.h"
#include "qelwvcodec.h"
#include "qelwvle.h"

namespace qelwv {
namespace {

// Turns the bytes of a bitmap into a raster and a raster into the bytes of a bitmap. Probing and
// decoding both start with parseHeader, which fills a BmpHeader and proves that the colour table
// and all rows lie inside the file, so the pixel loop only has to check palette indices. The
// raster kind is settled there from the colour table, so both report the same kind. Encoding uses
// no BmpHeader and writes a 40-byte info header with the rows stored bottom-up.
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

// Holds meaningful values only after parseHeader returned QELWV_OK. The two "At" fields are
// offsets from the start of the file, stride includes the padding of a stored row, and
// paletteCount stays 0 for 24 and 32 bits.
struct BmpHeader {
  int width = 0;
  int height = 0;  // rows, always positive
  bool topDown = false;
  int bits = 0;
  std::size_t paletteAt = 0;
  unsigned paletteCount = 0;
  std::size_t pixelsAt = 0;
  std::size_t stride = 0;
  int xdpi = 0;
  int ydpi = 0;
  PixelKind kind = PixelKind::Rgb;
};

// Rounds to the nearest whole number: 2835 pixels per metre give 72.009, so 72. Anything outside 1
// to 100000 becomes 0, no resolution.
int dpiOfPpm(std::int32_t ppm) {
  if (ppm <= 0) return 0;
  const long dpi = std::lround(ppm * 0.0254);
  return dpi >= 1 && dpi <= 100000 ? static_cast<int>(dpi) : 0;
}

// 300 dpi become 11811 pixels per metre, which dpiOfPpm turns back into 300.
std::uint32_t ppmOfDpi(int dpi) {
  return dpi > 0 ? static_cast<std::uint32_t>(std::lround(dpi / 0.0254)) : 0;
}

// Does no bounds check: i must be below h.paletteCount.
const std::uint8_t* paletteEntry(Bytes f, const BmpHeader& h, unsigned i) {
  return f.data() + h.paletteAt + 4u * i;  // blue, green, red, reserved
}

int parseHeader(Bytes f, BmpHeader& h) {
  const std::size_t n = f.size();
  // 18 bytes are just enough to read the info header size at offset 14.
  if (n < kFileHeader + 4) return QELWV_RC_BADDATA;
  const std::uint8_t* p = f.data();
  if (p[0] != 'B' || p[1] != 'M') return QELWV_RC_BADDATA;
  const std::uint32_t pixelsAt = le32(p + 10);
  const std::uint32_t infoSize = le32(p + 14);
  if (infoSize == 12 || infoSize == 64) return QELWV_RC_UNSUPPORTED;  // OS/2 headers
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    return QELWV_RC_BADDATA;
  // The smallest accepted info header has 40 bytes, so from here on the fields up to offset 49 can
  // be read.
  if (n < kFileHeader + infoSize) return QELWV_RC_BADDATA;
  const std::int32_t width = static_cast<std::int32_t>(le32(p + 18));
  const std::int32_t height = static_cast<std::int32_t>(le32(p + 22));
  const unsigned planes = le16(p + 26);
  const unsigned bits = le16(p + 28);
  const std::uint32_t compression = le32(p + 30);
  const std::uint32_t colorsUsed = le32(p + 46);
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return QELWV_RC_BADDATA;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return bits == 16 ? QELWV_RC_UNSUPPORTED : QELWV_RC_BADDATA;
  }
  if (compression != 0) return QELWV_RC_UNSUPPORTED;  // run-length, bit fields, embedded
  h.width = width;
  h.topDown = height < 0;
  h.height = height < 0 ? -height : height;
  h.bits = static_cast<int>(bits);
  // The size check comes first, so that the products below cannot overflow.
  if (int rc = checkSize(PixelKind::Bilevel, h.width, h.height); rc != QELWV_OK) return rc;
  h.paletteAt = kFileHeader + infoSize;
  if (bits <= 8) {
    const unsigned max = 1u << bits;
    if (colorsUsed > max) return QELWV_RC_BADDATA;
    // A count of 0 stands for a full table, for example 16 entries at 4 bits.
    h.paletteCount = colorsUsed != 0 ? colorsUsed : max;
  }
  const std::size_t paletteEnd = h.paletteAt + 4u * h.paletteCount;
  if (paletteEnd > n) return QELWV_RC_BADDATA;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, 32
  // bytes.
  h.stride = ((static_cast<std::size_t>(h.width) * bits + 31) / 32) * 4;
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(h.stride) * h.height;
  // pixelsAt > n must be tested before n - pixelsAt, which would otherwise wrap round. A gap
  // between the colour table and the pixels is allowed.
  if (pixelsAt < paletteEnd || pixelsAt > n || pixelBytes > n - pixelsAt) return QELWV_RC_BADDATA;
  h.pixelsAt = pixelsAt;
  h.xdpi = dpiOfPpm(static_cast<std::int32_t>(le32(p + 38)));
  h.ydpi = dpiOfPpm(static_cast<std::int32_t>(le32(p + 42)));
  h.kind = PixelKind::Rgb;
  if (bits <= 8) {
    bool gray = true;
    // Looks at the whole table, whether or not a pixel uses the entry, and stops at the first
    // coloured one.
    for (unsigned i = 0; i < h.paletteCount && gray; ++i) {
      const std::uint8_t* c = paletteEntry(f, h, i);
      gray = c[0] == c[1] && c[1] == c[2];
    }
    if (gray) h.kind = PixelKind::Gray;
    // Only a table of exactly pure black and pure white, in either order, makes a bilevel raster.
    // Two other greys stay Gray, and two colours stay Rgb.
    if (bits == 1 && h.paletteCount == 2) {
      const std::uint8_t* c0 = paletteEntry(f, h, 0);
      const std::uint8_t* c1 = paletteEntry(f, h, 1);
      const bool bw = gray && ((c0[0] == 0 && c1[0] == 255) || (c0[0] == 255 && c1[0] == 0));
      if (bw) h.kind = PixelKind::Bilevel;
    }
  }
  // The earlier check assumed Bilevel because the kind was still unknown; this one applies the
  // limits to the real kind.
  return checkSize(h.kind, h.width, h.height);
}

}  // namespace

int bmpProbe(Bytes file, PageInfo& info) {
  BmpHeader h;
  if (int rc = parseHeader(file, h); rc != QELWV_OK) return rc;
  info = PageInfo{h.width, h.height, h.xdpi, h.ydpi, h.kind};
  return QELWV_OK;
}

// Rows of out run from top to bottom whatever the order in the file. A bad palette index is found
// only in the pixel loop, so out may be partly filled when QELWV_RC_BADDATA is returned.
int bmpDecode(Bytes file, Raster& out) {
  BmpHeader h;
  if (int rc = parseHeader(file, h); rc != QELWV_OK) return rc;
  if (int rc = allocate(out, h.kind, h.width, h.height); rc != QELWV_OK) return rc;
  out.xdpi = h.xdpi;
  out.ydpi = h.ydpi;
  // For a black-and-white bitmap: does index 1 mean black?
  const bool oneIsBlack = h.kind == PixelKind::Bilevel && paletteEntry(file, h, 1)[0] == 0;
  for (int y = 0; y < h.height; ++y) {
    // With 3 rows stored bottom-up, output row 0 comes from stored row 2.
    const int srcRow = h.topDown ? y : h.height - 1 - y;
    const std::uint8_t* src = file.data() + h.pixelsAt + static_cast<std::size_t>(srcRow) * h.stride;
    std::uint8_t* dst = out.row(y);
    if (h.bits == 24 || h.bits == 32) {
      const int step = h.bits / 8;
      for (int x = 0; x < h.width; ++x) {
        // At 32 bits the fourth byte of each pixel is skipped.
        const std::uint8_t* s = src + static_cast<std::size_t>(x) * step;
        dst[3 * x] = s[2];
        dst[3 * x + 1] = s[1];
        dst[3 * x + 2] = s[0];
      }
      continue;
    }
    const unsigned mask = (1u << h.bits) - 1;
    for (int x = 0; x < h.width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x) * h.bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and is
      // shifted by 4, the high half of byte 1; x = 3 starts at bit 12 and is shifted by 0, the low
      // half.
      const unsigned index = (src[bit / 8] >> (8 - h.bits - bit % 8)) & mask;
      if (index >= h.paletteCount) return QELWV_RC_BADDATA;
      const std::uint8_t* c = paletteEntry(file, h, index);
      switch (h.kind) {
        case PixelKind::Bilevel:
          // Only black pixels are written; the others keep what allocate put there.
          if ((index == 1) == oneIsBlack) setBlack(out, x, y);
          break;
        case PixelKind::Gray:
          dst[x] = c[0];
          break;
        case PixelKind::Rgb:
          dst[3 * x] = c[2];
          dst[3 * x + 1] = c[1];
          dst[3 * x + 2] = c[0];
          break;
      }
    }
  }
  return QELWV_OK;
}

void bmpEncode(const Raster& r, std::vector<std::uint8_t>& out) {
  const int bits = r.kind == PixelKind::Bilevel ? 1 : r.kind == PixelKind::Gray ? 8 : 24;
  const unsigned colors = r.kind == PixelKind::Bilevel ? 2 : r.kind == PixelKind::Gray ? 256 : 0;
  const std::size_t stride = ((static_cast<std::size_t>(r.width) * bits + 31) / 32) * 4;
  const std::size_t pixelsAt = kFileHeader + kInfoHeader + 4u * colors;
  const std::size_t imageBytes = stride * static_cast<std::size_t>(r.height);
  // The zero fill supplies everything not written below: the compression field, the reserved
  // palette bytes and the row padding.
  out.assign(pixelsAt + imageBytes, 0);
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, static_cast<std::uint32_t>(out.size()));
  put32(p + 10, static_cast<std::uint32_t>(pixelsAt));
  put32(p + 14, kInfoHeader);
  put32(p + 18, static_cast<std::uint32_t>(r.width));
  // A positive height declares bottom-up rows, so it must agree with the row order in the loop
  // below.
  put32(p + 22, static_cast<std::uint32_t>(r.height));
  put16(p + 26, 1);
  put16(p + 28, static_cast<std::uint32_t>(bits));
  put32(p + 34, static_cast<std::uint32_t>(imageBytes));
  put32(p + 38, ppmOfDpi(r.xdpi));
  put32(p + 42, ppmOfDpi(r.ydpi));
  put32(p + 46, colors);
  std::uint8_t* palette = p + kFileHeader + kInfoHeader;
  if (r.kind == PixelKind::Bilevel) {
    std::memset(palette, 255, 3);  // index 0 white, index 1 black
  } else if (r.kind == PixelKind::Gray) {
    for (unsigned i = 0; i < 256; ++i) std::memset(palette + 4 * i, static_cast<int>(i), 3);
  }
  for (int y = 0; y < r.height; ++y) {
    std::uint8_t* dst = p + pixelsAt + static_cast<std::size_t>(r.height - 1 - y) * stride;
    const std::uint8_t* src = r.row(y);
    if (r.kind == PixelKind::Rgb) {
      for (int x = 0; x < r.width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    } else {
      // Bits are copied unchanged, so a set bit in a bilevel raster becomes index 1, black. The
      // raster's stride must not exceed the file's.
      std::memcpy(dst, src, r.stride);
      if (r.kind == PixelKind::Bilevel && r.width % 8 != 0) {
        // Clears the unused bits after the last pixel. For width 10, 0xFF00 >> 2 is 0x3FC0, whose
        // low byte 0xC0 keeps the two leftmost bits.
        dst[r.stride - 1] &= static_cast<std::uint8_t>(0xFF00u >> (r.width % 8));
      }
    }
  }
}

}  // namespace qelwv
