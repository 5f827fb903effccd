// qelwvtestutil.cpp - fixtures and independent readers of the image library's tests.
#include "qelwvtestutil.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <tiffio.h>

namespace qelwvtest {

namespace {

// Stores the low 16 bits of x at offset at, low byte first on any host: 0x1234 becomes 34 12. The
// vector is not grown, so the caller must have sized it to hold both bytes.
void put16(std::vector<std::uint8_t>& v, std::size_t at, unsigned x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}
// The top byte is widened to unsigned before the shift, since as a plain int a value of 0x80 or
// more would run into the sign bit. The caller checks the length first, as readBmp does.
std::uint32_t get32(const std::vector<std::uint8_t>& v, std::size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<std::uint32_t>(v[at + 3]) << 24);
}
unsigned get16(const std::vector<std::uint8_t>& v, std::size_t at) { return v[at] | (v[at + 1] << 8); }

// The row number is the pixel index that the TIFF and PCX writers store. They find it by comparing
// exact colour bytes, so the four colours must stay distinct.
const std::uint8_t kPalette[4][3] = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 240, 90}};

// Red alone decides, because bilevel patterns set the three channels alike; 127 counts as black,
// 128 as white.
bool isBlack(const Image& img, int x, int y) { return img.at(x, y)[0] < 128; }

}  // namespace

void paletteColor(int i, std::uint8_t rgb[3]) { std::memcpy(rgb, kPalette[i], 3); }

// Each pixel depends on its position and the seed alone, so a test can build the same page again
// to compare. For Palette the seed must not be negative, or the remainder could index before the
// table.
Image pattern(Kind kind, int width, int height, int seed) {
  Image img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img.at(x, y);
      switch (kind) {
        case Kind::Bilevel: {
          // With seed 0 the diagonal already meets the first test, since x + 2x is a multiple of
          // 3. With seed 1 it adds pixels: (0,0) gives 1, yet is black.
          const bool black = (x + 2 * y + seed) % 3 == 0 || x == y;
          p[0] = p[1] = p[2] = black ? 0 : 255;
          break;
        }
        case Kind::Gray:
          // The cast wraps modulo 256: x = 10, y = 5, seed = 0 gives 315, stored as 59.
          p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 17 + y * 29 + seed * 40);
          break;
        case Kind::Palette:
          // Halving x makes pairs of equal pixels, so row 0 with seed 0 has the indexes 0 0 1 1 2
          // 2 3 3 0.
          paletteColor((x / 2 + y + seed) % 4, p);
          break;
        case Kind::Rgb:
          // The channels use different factors, so a swap of red and blue shows up: (1,0) with
          // seed 0 is 37, 13, 105.
          p[0] = static_cast<std::uint8_t>(x * 37 + y * 11 + seed * 50);
          p[1] = static_cast<std::uint8_t>(x * 13 + y * 51);
          p[2] = static_cast<std::uint8_t>(x * 5 + y * 7 + 100 + seed);
          break;
      }
    }
  }
  return img;
}

int maxDiff(const Image& a, const Image& b) {
  // Comparing the byte counts too keeps b.rgb[i] in range below. The result -1 lies under any
  // tolerance, so a caller testing for "at most n" must rule it out separately.
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const int d = std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
    if (d > worst) worst = d;
  }
  return worst;
}

std::string tmpPath(const std::string& name) {
  const char* dir = std::getenv("QEL_TEST_TMP");
  return std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/" + name;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check after the write also covers a failed open, because the stream then stays in its
  // failed state.
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // The buffer iterator takes the bytes raw, white space included. A file that cannot be opened
  // gives an empty vector, not an exception.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Each image becomes one TIFF directory: its tags are set first, then its rows are written, then
// the directory is closed. The one kind and compression apply to all pages.
void writeTiff(const std::string& path, const std::vector<Image>& pages, Kind kind,
               int compression, float xdpi, float ydpi) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("TIFFOpen");
  int pageNo = 0;
  for (const Image& img : pages) {
    // Uncompressed bilevel pages store black as 0 bits, compressed ones as 1 bits. The photometric
    // tag and the bit packing below both follow this flag and must agree, or the page reads back
    // inverted.
    const bool minIsBlack = compression == COMPRESSION_NONE;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, pageNo++, static_cast<int>(pages.size()));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, xdpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, ydpi);
    // libtiff's JPEG codec needs a strip height that is a multiple of its block row, which 16
    // meets. Otherwise 3 rows a strip split even small pages: 10 rows make 4 strips.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, compression == COMPRESSION_JPEG ? 16 : 3);
    std::size_t rowBytes = 0;
    switch (kind) {
      case Kind::Bilevel:
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
        rowBytes = (img.width + 7) / 8;
        break;
      case Kind::Gray:
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        rowBytes = img.width;
        break;
      case Kind::Palette: {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // An 8-bit palette image needs 256 entries a channel; those from 4 on stay black. libtiff
        // copies the arrays, so they may go out of scope before the directory is written.
        std::vector<std::uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 4; ++i) {
          // TIFF colour maps are 16 bits deep, and 257 repeats the byte in both halves: 200
          // becomes 51400 (0xC8C8) and 255 would become 65535.
          r[i] = kPalette[i][0] * 257;
          g[i] = kPalette[i][1] * 257;
          b[i] = kPalette[i][2] * 257;
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        rowBytes = img.width;
        break;
      }
      case Kind::Rgb:
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        rowBytes = img.width * 3;
        break;
    }
    // This tag belongs to the JPEG codec and is known only once the compression tag has been set.
    if (compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < img.height; ++y) {
      // The bilevel case only sets bits, so bits of the previous row would remain without this.
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t* p = img.at(x, y);
        switch (kind) {
          case Kind::Bilevel:
            // The leftmost pixel is the highest bit: x = 10 is mask 0x20 in byte 1. A bit is set
            // for white when 0 means black, and for black when 0 means white.
            if (isBlack(img, x, y) != minIsBlack) row[x / 8] |= 0x80 >> (x % 8);
            break;
          case Kind::Gray: row[x] = p[0]; break;
          case Kind::Palette:
            // A pixel that matches no palette colour keeps index 0.
            for (int i = 0; i < 4; ++i)
              if (std::memcmp(p, kPalette[i], 3) == 0) row[x] = static_cast<std::uint8_t>(i);
            break;
          case Kind::Rgb: std::memcpy(&row[3 * x], p, 3); break;
        }
      }
      if (TIFFWriteScanline(t, row.data(), y, 0) < 0) throw std::runtime_error("TIFFWriteScanline");
    }
    // Closing a directory also starts an empty one, which is why the loop sets all tags again for
    // the next page.
    if (!TIFFWriteDirectory(t)) throw std::runtime_error("TIFFWriteDirectory");
  }
  TIFFClose(t);
}

std::vector<Image> readTiff(const std::string& path) {
  std::vector<Image> pages;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return pages;
  // TIFFOpen has already loaded the first directory, so the loop reads before it advances.
  do {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
    // The top-left orientation gives the row order that Image uses; libtiff's plain RGBA reader
    // starts at the bottom. A page that fails to decode ends the loop, and the pages before it are
    // still returned, so callers should check the count.
    if (!TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 1)) break;
    Image img{static_cast<int>(w), static_cast<int>(h), std::vector<std::uint8_t>(rgba.size() * 3)};
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      img.rgb[3 * i] = TIFFGetR(rgba[i]);
      img.rgb[3 * i + 1] = TIFFGetG(rgba[i]);
      img.rgb[3 * i + 2] = TIFFGetB(rgba[i]);
    }
    pages.push_back(std::move(img));
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return pages;
}

std::vector<std::uint8_t> tinyTiff(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t rowBytes = (width + 7) / 8;
  // The header takes 8 bytes, the entry count 2, eight entries 96 and the link to a next directory
  // 4, so the pixels start at 110. That link stays 0, which ends the chain. A 9 by 2 image has 2
  // bytes a row and 114 bytes in all.
  const std::size_t entries = 8, dataAt = 8 + 2 + 12 * entries + 4;
  std::vector<std::uint8_t> v(dataAt + static_cast<std::size_t>(rowBytes) * height, 0);
  v[0] = 'I'; v[1] = 'I'; v[2] = 42; v[3] = 0;
  put32(v, 4, 8);
  put16(v, 8, entries);
  // TIFF requires the entries in ascending tag order. A single strip holds the whole image, so its
  // row count is the height, and the zero pixel bytes mean white under photometric 0.
  const std::uint32_t tags[entries][3] = {  // tag, type (3 short, 4 long), value
      {256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 1}, {262, 3, 0},
      {273, 4, static_cast<std::uint32_t>(dataAt)}, {278, 4, height}, {279, 4, rowBytes * height}};
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = 10 + 12 * i;
    put16(v, at, tags[i][0]);
    put16(v, at + 2, tags[i][1]);
    put32(v, at + 4, 1);
    // A short value fills the first two bytes of the four-byte field; the other two stay 0.
    if (tags[i][1] == 3) put16(v, at + 8, tags[i][2]);
    else put32(v, at + 8, tags[i][2]);
  }
  return v;
}

// For 8 bits or fewer, a first pass numbers the colours in order of appearance and a second writes
// those numbers. For 24 and 32 bits the palette stays empty and the pixels start at byte 54.
std::vector<std::uint8_t> makeBmp(const Image& img, int bits, bool topDown, int xppm, int yppm) {
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<int> index(static_cast<std::size_t>(img.width) * img.height);
  if (bits <= 8) {
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t* p = img.at(x, y);
        std::size_t i = 0;
        while (i < palette.size() && std::memcmp(palette[i].data(), p, 3) != 0) ++i;
        if (i == palette.size()) palette.push_back({p[0], p[1], p[2]});
        index[static_cast<std::size_t>(y) * img.width + x] = static_cast<int>(i);
      }
    }
    // This also guarantees that each index fits its bit field when the rows are packed: 2 colours
    // at 1 bit, 16 at 4, 256 at 8.
    if (palette.size() > (1u << bits)) throw std::runtime_error("too many colours");
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  const std::size_t stride = ((static_cast<std::size_t>(img.width) * bits + 31) / 32) * 4;
  const std::size_t pixelsAt = 14 + 40 + 4 * palette.size();
  std::vector<std::uint8_t> v(pixelsAt + stride * img.height, 0);
  v[0] = 'B'; v[1] = 'M';
  put32(v, 2, static_cast<std::uint32_t>(v.size()));
  put32(v, 10, static_cast<std::uint32_t>(pixelsAt));
  put32(v, 14, 40);
  put32(v, 18, img.width);
  // A negative height marks rows stored top first; -10 is written as 0xFFFFFFF6.
  put32(v, 22, static_cast<std::uint32_t>(topDown ? -img.height : img.height));
  put16(v, 26, 1);
  put16(v, 28, bits);
  put32(v, 38, xppm);
  put32(v, 42, yppm);
  put32(v, 46, static_cast<std::uint32_t>(palette.size()));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    v[54 + 4 * i] = palette[i][2];
    v[54 + 4 * i + 1] = palette[i][1];
    v[54 + 4 * i + 2] = palette[i][0];
  }
  for (int y = 0; y < img.height; ++y) {
    std::uint8_t* row = v.data() + pixelsAt + stride * (topDown ? y : img.height - 1 - y);
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (bits == 24 || bits == 32) {
        std::uint8_t* q = row + x * (bits / 8);
        q[0] = p[2]; q[1] = p[1]; q[2] = p[0];
      } else {
        const int i = index[static_cast<std::size_t>(y) * img.width + x];
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        // Pixels fill a byte from the high bits down. At 4 bits, x = 2 is shifted by 4 and x = 3
        // by 0, both in byte 1. This needs a bit depth that divides 8.
        row[bit / 8] |= static_cast<std::uint8_t>(i << (8 - bits - bit % 8));
      }
    }
  }
  return v;
}

// Reads 1, 8 and 24 bits; the 4 and 32 bits that makeBmp can write are refused at the first pixel.
// After false, out may already be partly filled.
bool readBmp(const std::vector<std::uint8_t>& f, Bmp& out) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || get32(f, 14) != 40) return false;
  const int width = static_cast<int>(get32(f, 18));
  const int rawHeight = static_cast<int>(get32(f, 22));
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  const int bits = static_cast<int>(get16(f, 28));
  std::uint32_t colors = get32(f, 46);
  // A count of 0 stands for a full table: 256 colours at 8 bits, which puts the pixels at 54 +
  // 1024 = 1078.
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  // The position is computed from the colour count, and the offset field at byte 10 is not
  // consulted, so a file with a gap after the table would not read back correctly.
  const std::size_t pixelsAt = 54 + 4 * static_cast<std::size_t>(colors);
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (get32(f, 2) != f.size() || pixelsAt + stride * height > f.size()) return false;
  out.bits = bits;
  out.xppm = static_cast<int>(get32(f, 38));
  out.yppm = static_cast<int>(get32(f, 42));
  out.image = Image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = f.data() + pixelsAt + stride * (rawHeight < 0 ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = out.image.at(x, y);
      if (bits == 24) {
        p[0] = row[3 * x + 2]; p[1] = row[3 * x + 1]; p[2] = row[3 * x];
      } else if (bits == 1 || bits == 8) {
        const unsigned i = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
        // An index past the table would take pixel data for a colour.
        if (i >= colors) return false;
        const std::uint8_t* c = f.data() + 54 + 4 * i;
        p[0] = c[2]; p[1] = c[1]; p[2] = c[0];
      } else {
        return false;
      }
    }
  }
  return true;
}

namespace {
// Writes a run as a count byte, 0xC0 plus the length, and the value. Six bits limit a run to 63,
// so seventy bytes of 07 become FF 07 C7 07. A lone byte of 0xC0 or more also needs a count, or it
// would read as one: C5 becomes C1 C5.
void rleLine(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& line) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t run = 1;
    while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || line[i] >= 0xC0) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | run));
    }
    out.push_back(line[i]);
    i += run;
  }
}
}  // namespace

std::vector<std::uint8_t> makePcx(const Image& img, Kind kind, int xdpi, int ydpi) {
  const int bits = kind == Kind::Bilevel ? 1 : 8;
  const int planes = kind == Kind::Rgb ? 3 : 1;
  // The bytes of one plane's line are rounded up to an even number: 9 pixels at 1 bit take 2, 5
  // pixels at 8 bits take 6.
  const std::size_t lineBytes = ((static_cast<std::size_t>(img.width) * bits + 15) / 16) * 2;
  std::vector<std::uint8_t> v(128, 0);
  v[0] = 0x0A; v[1] = 5; v[2] = 1; v[3] = static_cast<std::uint8_t>(bits);
  // The header holds the last column and row, not the size: a width of 100 is stored as 99, with
  // the first corner left at 0,0.
  put16(v, 8, img.width - 1);
  put16(v, 10, img.height - 1);
  put16(v, 12, xdpi);
  put16(v, 14, ydpi);
  v[65] = static_cast<std::uint8_t>(planes);
  put16(v, 66, static_cast<unsigned>(lineBytes));
  put16(v, 68, 1);
  std::vector<std::uint8_t> palette(768, 0);
  for (int i = 0; i < 256; ++i) {
    if (kind == Kind::Gray) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<std::uint8_t>(i);
    else if (kind == Kind::Palette && i < 4) std::memcpy(&palette[3 * i], kPalette[i], 3);
  }
  for (int y = 0; y < img.height; ++y) {
    std::vector<std::uint8_t> line(lineBytes * planes, 0);
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      switch (kind) {
        case Kind::Bilevel:
          if (!isBlack(img, x, y)) line[x / 8] |= 0x80 >> (x % 8);  // a set bit is white
          break;
        case Kind::Gray: line[x] = p[0]; break;
        case Kind::Palette:
          for (int i = 0; i < 4; ++i)
            if (std::memcmp(p, kPalette[i], 3) == 0) line[x] = static_cast<std::uint8_t>(i);
          break;
        case Kind::Rgb:
          // The planes of a line follow each other whole: at 5 pixels wide, red starts at 0, green
          // at 6 and blue at 12.
          for (int c = 0; c < 3; ++c) line[c * lineBytes + x] = p[c];
          break;
      }
    }
    rleLine(v, line);
  }
  if (kind == Kind::Gray || kind == Kind::Palette) {
    // Readers look for this marker 769 bytes before the end of the file, so the palette is not
    // run-coded and nothing may follow it.
    v.push_back(0x0C);
    v.insert(v.end(), palette.begin(), palette.end());
  }
  return v;
}

std::vector<std::uint8_t> makeEgaPcx(const Image& img) {
  const std::size_t lineBytes = ((static_cast<std::size_t>(img.width) + 15) / 16) * 2;
  std::vector<std::uint8_t> v(128, 0);
  v[0] = 0x0A; v[1] = 2; v[2] = 1; v[3] = 1;
  put16(v, 8, img.width - 1);
  put16(v, 10, img.height - 1);
  // The header palette starts at byte 16 with three bytes a colour; the other twelve of its
  // sixteen colours stay black.
  for (int i = 0; i < 4; ++i) std::memcpy(&v[16 + 3 * i], kPalette[i], 3);
  v[65] = 4;
  put16(v, 66, static_cast<unsigned>(lineBytes));
  for (int y = 0; y < img.height; ++y) {
    std::vector<std::uint8_t> line(lineBytes * 4, 0);
    for (int x = 0; x < img.width; ++x) {
      int index = 0;
      for (int i = 0; i < 4; ++i)
        if (std::memcmp(img.at(x, y), kPalette[i], 3) == 0) index = i;
      // Plane 0 carries the lowest bit of the index: index 3 sets its bit in planes 0 and 1.
      // Planes 2 and 3 stay empty, since no index exceeds 3.
      for (int plane = 0; plane < 4; ++plane)
        if ((index >> plane) & 1) line[plane * lineBytes + x / 8] |= 0x80 >> (x % 8);
    }
    rleLine(v, line);
  }
  return v;
}

std::vector<std::uint8_t> makeDcx(const std::vector<std::vector<std::uint8_t>>& pages) {
  // The offset table has one entry more than there are pages; the last stays 0 and ends the list.
  std::vector<std::uint8_t> v(4 + 4 * (pages.size() + 1), 0);
  put32(v, 0, 987654321u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The offset must be taken before the page is appended. With two pages the first starts at 16,
    // and if it has 100 bytes the second starts at 116.
    put32(v, 4 + 4 * i, static_cast<std::uint32_t>(v.size()));
    v.insert(v.end(), pages[i].begin(), pages[i].end());
  }
  return v;
}

std::vector<std::uint8_t> makePdf(const std::vector<std::pair<int, int>>& sizes) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Numbers an object by the order of the calls and notes its offset for the cross-reference
  // table. The references are written as fixed numbers, so the order must stay: catalog 1, page
  // tree 2, then page i as 3 + 2i and its content as 4 + 2i.
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  for (std::size_t i = 0; i < sizes.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    const int side = std::min(w, h) / 2;
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "] /Resources << >> /Contents " + std::to_string(4 + 2 * i) +
           " 0 R >>");
    const std::string content = "0 0 0 rg 0 0 " + std::to_string(side) + " " + std::to_string(side) + " re f";
    // The length counts the drawing commands alone, without the line break before endstream.
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes, because readers compute its position; the
    // space before the line break is part of that.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return std::vector<std::uint8_t>(pdf.begin(), pdf.end());
}

std::vector<std::uint8_t> makeJpeg(const Image& img, bool gray, int dpi) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space and reset the density, so this call must come
  // after the one and before the other.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  c.density_unit = 1;
  c.X_density = c.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(img.width * 3);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (gray) row[x] = img.at(x, y)[0];
      else std::memcpy(&row[3 * x], img.at(x, y), 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // libjpeg may replace the buffer while it grows and sets the final pointer and size on
  // finishing, so the copy is made after that. The buffer comes from malloc and is the caller's to
  // free.
  std::vector<std::uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

// The standard error manager ends the process on a fatal error, so a damaged file stops the test
// program instead of returning an image.
Image readJpeg(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), file.size());
  jpeg_read_header(&c, TRUE);
  // Reading the header sets a default output colour space, so the choice comes after it and before
  // decompression starts. Grey files thus also fill three channels.
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  Image img{static_cast<int>(c.output_width), static_cast<int>(c.output_height),
            std::vector<std::uint8_t>(static_cast<std::size_t>(c.output_width) * c.output_height * 3)};
  while (c.output_scanline < c.output_height) {
    // Rows are decoded straight into the image. The read call advances output_scanline, which
    // serves as the loop counter.
    JSAMPROW r = img.at(0, static_cast<int>(c.output_scanline));
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return img;
}

}  // namespace qelwvtest
