// qelwvtestutil.h - fixtures of the image library's tests, written independently of the
// library's own encoders (TIFF through libtiff directly, BMP, PCX, DCX and PDF by hand), and
// independent readers of its outputs.
#ifndef QELWVTESTUTIL_H
#define QELWVTESTUTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace qelwvtest {

// An expected page: red, green, blue a pixel, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint8_t* at(int x, int y) { return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
  const std::uint8_t* at(int x, int y) const {
    return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
  }
};

enum class Kind { Bilevel, Gray, Palette, Rgb };

// Deterministic patterns; seed makes the pages of one file differ. Palette pages use four
// colours, bilevel pages black and white, grey pages grey.
Image pattern(Kind kind, int width, int height, int seed = 0);
// The colour of index i of the four-colour palette.
void paletteColor(int i, std::uint8_t rgb[3]);

// Largest difference of any channel; -1 when the sizes differ.
int maxDiff(const Image& a, const Image& b);

std::string tmpPath(const std::string& name);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::string& path);

// A TIFF of the pages through libtiff with the given compression (COMPRESSION_ values) and
// resolution. Palette pages are 8-bit palette images.
void writeTiff(const std::string& path, const std::vector<Image>& pages, Kind kind,
               int compression, float xdpi = 200, float ydpi = 200);
// Every page of a TIFF through libtiff's RGBA reader.
std::vector<Image> readTiff(const std::string& path);
// A minimal hand-made 1-bit uncompressed TIFF of that size (all white), for size limits.
std::vector<std::uint8_t> tinyTiff(std::uint32_t width, std::uint32_t height);

// A BMP: bits 1, 4, 8 (palette of the image's colours), 24 or 32; bottom-up unless topDown.
std::vector<std::uint8_t> makeBmp(const Image& img, int bits, bool topDown = false,
                                  int xppm = 0, int yppm = 0);
struct Bmp {
  Image image;
  int bits = 0;
  int xppm = 0;
  int yppm = 0;
};
// Reads a BMP as the print cabinet does: pixels directly after the colour table.
bool readBmp(const std::vector<std::uint8_t>& file, Bmp& out);

// A PCX: Bilevel as 1 bit in 1 plane, Rgb as 3 planes of 8 bits, Palette and Gray as 8 bits with
// the 256-colour palette at the end.
std::vector<std::uint8_t> makePcx(const Image& img, Kind kind, int xdpi = 200, int ydpi = 200);
// A 16-colour PCX (1 bit in 4 planes, the colours in the header) of a Palette image.
std::vector<std::uint8_t> makeEgaPcx(const Image& img);
// A DCX of the PCX pages.
std::vector<std::uint8_t> makeDcx(const std::vector<std::vector<std::uint8_t>>& pages);

// A PDF with the given pages' sizes in points, each with a black square of side/2 points in its
// lower left corner.
std::vector<std::uint8_t> makePdf(const std::vector<std::pair<int, int>>& pageSizes);

// A JPEG through libjpeg at quality 95 (grey for Gray, colour otherwise), with a resolution.
std::vector<std::uint8_t> makeJpeg(const Image& img, bool gray, int dpi = 150);
Image readJpeg(const std::vector<std::uint8_t>& file);

}  // namespace qelwvtest

#endif
