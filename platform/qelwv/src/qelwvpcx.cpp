// qelwvpcx.cpp - the PCX decoder (the page format of DCX files too).
//
// The 128-byte header is checked against the file before anything is allocated: the sizes, the
// bytes a plane row, and whether the run-length data could at all fill the image (two bytes of
// a run give at most 63). Rows are decoded one at a time; data that end early are refused.
// In a black-and-white image a set bit is white, as PCX writers store it.
#include <cstring>

#include "qelwv.h"
#include "qelwvcodec.h"
#include "qelwvle.h"

namespace qelwv {
namespace {

constexpr std::size_t kHeader = 128;
constexpr std::size_t kVgaPalette = 769;  // 0x0C and 256 x red, green, blue at the end

struct PcxHeader {
  int width = 0;
  int height = 0;
  int bits = 0;
  int planes = 0;
  std::size_t lineBytes = 0;
  int xdpi = 0;
  int ydpi = 0;
  const std::uint8_t* palette = nullptr;  // red, green, blue triples, or null for grey
  std::size_t dataEnd = 0;
  PixelKind kind = PixelKind::Rgb;
};

bool grayPalette(const std::uint8_t* palette, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* c = palette + 3 * i;
    if (c[0] != c[1] || c[1] != c[2]) return false;
  }
  return true;
}

int parseHeader(Bytes f, PcxHeader& h) {
  const std::size_t n = f.size();
  if (n < kHeader) return QELWV_RC_BADDATA;
  const std::uint8_t* p = f.data();
  if (p[0] != 0x0A || p[2] != 1) return QELWV_RC_BADDATA;
  const unsigned version = p[1];
  if (version != 0 && (version < 2 || version > 5)) return QELWV_RC_BADDATA;
  h.bits = p[3];
  h.planes = p[65];
  const int xmin = le16(p + 4), ymin = le16(p + 6), xmax = le16(p + 8), ymax = le16(p + 10);
  if (xmax < xmin || ymax < ymin) return QELWV_RC_BADDATA;
  h.width = xmax - xmin + 1;
  h.height = ymax - ymin + 1;
  h.xdpi = le16(p + 12);
  h.ydpi = le16(p + 14);
  h.lineBytes = le16(p + 66);
  if (h.bits == 1 && h.planes == 1) {
    h.kind = PixelKind::Bilevel;
  } else if (h.bits == 1 && h.planes == 4) {
    h.palette = p + 16;
    h.kind = grayPalette(h.palette, 16) ? PixelKind::Gray : PixelKind::Rgb;
  } else if (h.bits == 8 && h.planes == 1) {
    h.kind = PixelKind::Gray;
    if (version == 5 && n >= kHeader + kVgaPalette && p[n - kVgaPalette] == 0x0C) {
      h.palette = p + n - kVgaPalette + 1;
      if (!grayPalette(h.palette, 256)) h.kind = PixelKind::Rgb;
    }
  } else if (h.bits == 8 && h.planes == 3) {
    h.kind = PixelKind::Rgb;
  } else if ((h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8) && h.planes >= 1 &&
             h.planes <= 4) {
    return QELWV_RC_UNSUPPORTED;
  } else {
    return QELWV_RC_BADDATA;
  }
  if (int rc = checkSize(h.kind, h.width, h.height); rc != QELWV_OK) return rc;
  if (h.lineBytes < (static_cast<std::size_t>(h.width) * h.bits + 7) / 8) return QELWV_RC_BADDATA;
  h.dataEnd = (h.bits == 8 && h.planes == 1 && h.palette != nullptr) ? n - kVgaPalette : n;
  const std::uint64_t total = static_cast<std::uint64_t>(h.lineBytes) * h.planes * h.height;
  if (total > (h.dataEnd - kHeader) * 32ull) return QELWV_RC_BADDATA;
  return QELWV_OK;
}

// Run-length decoding across rows: a byte with its two high bits set repeats the next byte
// (its low six bits) times; any other byte stands for itself.
class RunDecoder {
 public:
  RunDecoder(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool fill(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      if (runLeft_ > 0) {
        const std::size_t take = runLeft_ < count - done ? runLeft_ : count - done;
        std::memset(out + done, runValue_, take);
        done += take;
        runLeft_ -= take;
        continue;
      }
      if (p_ == end_) return false;
      const std::uint8_t c = *p_++;
      if ((c & 0xC0) == 0xC0) {
        if (p_ == end_) return false;
        runLeft_ = c & 0x3F;
        runValue_ = *p_++;
      } else {
        out[done++] = c;
      }
    }
    return true;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::size_t runLeft_ = 0;
  std::uint8_t runValue_ = 0;
};

}  // namespace

int pcxProbe(Bytes file, PageInfo& info) {
  PcxHeader h;
  if (int rc = parseHeader(file, h); rc != QELWV_OK) return rc;
  info = PageInfo{h.width, h.height, h.xdpi, h.ydpi, h.kind};
  return QELWV_OK;
}

int pcxDecode(Bytes file, Raster& out) {
  PcxHeader h;
  if (int rc = parseHeader(file, h); rc != QELWV_OK) return rc;
  if (int rc = allocate(out, h.kind, h.width, h.height); rc != QELWV_OK) return rc;
  out.xdpi = h.xdpi;
  out.ydpi = h.ydpi;
  std::vector<std::uint8_t> line(h.lineBytes * static_cast<std::size_t>(h.planes));
  RunDecoder rle(file.data() + kHeader, h.dataEnd - kHeader);
  for (int y = 0; y < h.height; ++y) {
    if (!rle.fill(line.data(), line.size())) return QELWV_RC_BADDATA;
    std::uint8_t* dst = out.row(y);
    if (h.bits == 1 && h.planes == 1) {
      for (std::size_t i = 0; i < out.stride; ++i) dst[i] = static_cast<std::uint8_t>(~line[i]);
      if (h.width % 8 != 0) dst[out.stride - 1] &= static_cast<std::uint8_t>(0xFF00u >> (h.width % 8));
    } else if (h.bits == 8 && h.planes == 3) {
      for (int x = 0; x < h.width; ++x) {
        dst[3 * x] = line[x];
        dst[3 * x + 1] = line[h.lineBytes + x];
        dst[3 * x + 2] = line[2 * h.lineBytes + x];
      }
    } else {
      for (int x = 0; x < h.width; ++x) {
        unsigned index;
        if (h.bits == 8) {
          index = line[x];
        } else {
          index = 0;
          for (int plane = 0; plane < 4; ++plane) {
            const unsigned bit = (line[plane * h.lineBytes + x / 8] >> (7 - x % 8)) & 1;
            index |= bit << plane;
          }
        }
        const std::uint8_t* c = h.palette != nullptr ? h.palette + 3 * index : nullptr;
        if (h.kind == PixelKind::Gray) {
          dst[x] = c != nullptr ? c[0] : static_cast<std::uint8_t>(index);
        } else {
          dst[3 * x] = c[0];
          dst[3 * x + 1] = c[1];
          dst[3 * x + 2] = c[2];
        }
      }
    }
  }
  return QELWV_OK;
}

}  // namespace qelwv
