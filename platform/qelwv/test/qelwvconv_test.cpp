// qelwvconvtest.cpp - page counts, image information and every conversion kind, checked
// against fixtures written without the library's own encoders.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qelwv.h"
#include "qelwvtestutil.h"

using namespace qelwvtest;

namespace {

std::string fixture(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = tmpPath(name);
  writeFile(path, bytes);
  return path;
}

// The bitmap that kind 1 makes of page of source.
Bmp toBitmap(const std::string& source, int page, const QelwvThumbParam* param = nullptr) {
  const std::string out = tmpPath("out.bmp");
  EXPECT_EQ(qelwvImageConv(source.c_str(), nullptr, page, out.c_str(), 0, QELWV_KIND_BITMAP, param), 0)
      << source << " page " << page;
  Bmp bmp;
  EXPECT_TRUE(readBmp(readFile(out), bmp)) << "not a bitmap the print cabinet can read";
  return bmp;
}

// The pages of the TIFF that kind makes of page of source.
std::vector<Image> toTiff(const std::string& source, int page, int kind) {
  const std::string out = tmpPath("out.tif");
  EXPECT_EQ(qelwvImageConv(source.c_str(), nullptr, page, out.c_str(), 0, kind, nullptr), 0)
      << source << " page " << page << " kind " << kind;
  return readTiff(out);
}

int pageNum(const std::string& path) {
  int count = -1;
  const int rc = qelwvGetPageNum(path.c_str(), &count);
  return rc == 0 ? count : -rc;
}

}  // namespace

// Every TIFF compression and kind the cabinets meet: page 2 of a two-page file through kinds 9,
// 15 and 1 gives exactly the pixels written (JPEG within a tolerance).
TEST(TiffPages, EveryCompressionAndKindConvertsPixelExact) {
  struct Case {
    const char* name;
    Kind kind;
    int compression;
  };
  const Case cases[] = {
      {"fax g3", Kind::Bilevel, COMPRESSION_CCITTFAX3},
      {"fax g4", Kind::Bilevel, COMPRESSION_CCITTFAX4},
      {"bilevel none min-is-black", Kind::Bilevel, COMPRESSION_NONE},
      {"bilevel packbits", Kind::Bilevel, COMPRESSION_PACKBITS},
      {"gray lzw", Kind::Gray, COMPRESSION_LZW},
      {"gray packbits", Kind::Gray, COMPRESSION_PACKBITS},
      {"palette none", Kind::Palette, COMPRESSION_NONE},
      {"palette lzw", Kind::Palette, COMPRESSION_LZW},
      {"rgb none", Kind::Rgb, COMPRESSION_NONE},
      {"rgb lzw", Kind::Rgb, COMPRESSION_LZW},
      {"rgb deflate", Kind::Rgb, COMPRESSION_ADOBE_DEFLATE},
      {"rgb jpeg", Kind::Rgb, COMPRESSION_JPEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool lossy = c.compression == COMPRESSION_JPEG;
    const Image p1 = lossy ? pattern(Kind::Gray, 33, 21, 0) : pattern(c.kind, 33, 21, 0);
    Image p2 = pattern(c.kind, 37, 19, 1);
    if (lossy) {  // a smooth page, so that the tolerance means something
      for (int y = 0; y < p2.height; ++y)
        for (int x = 0; x < p2.width; ++x) {
          std::uint8_t* p = p2.at(x, y);
          p[0] = static_cast<std::uint8_t>(x * 6);
          p[1] = static_cast<std::uint8_t>(y * 12);
          p[2] = 128;
        }
    }
    const int tolerance = lossy ? 12 : 0;
    const std::string src = tmpPath("src.tif");
    writeTiff(src, {p1, p2}, c.kind, c.compression);
    EXPECT_EQ(pageNum(src), 2);

    std::vector<Image> t9 = toTiff(src, 2, QELWV_KIND_TIFF);
    ASSERT_EQ(t9.size(), 1u);
    EXPECT_LE(maxDiff(t9[0], p2), tolerance);
    if (c.kind == Kind::Bilevel) {  // black and white stays 1-bit group 4 through kind 9
      TIFF* t = TIFFOpen(tmpPath("out.tif").c_str(), "r");
      ASSERT_NE(t, nullptr);
      std::uint16_t bits = 0, compression = 0;
      TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
      TIFFClose(t);
      EXPECT_EQ(bits, 1);
      EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    }
    std::vector<Image> t15 = toTiff(src, 2, QELWV_KIND_COLOR_TIFF);
    ASSERT_EQ(t15.size(), 1u);
    EXPECT_LE(maxDiff(t15[0], p2), tolerance);
    const Bmp bmp = toBitmap(src, 2);
    EXPECT_LE(maxDiff(bmp.image, p2), tolerance);
    EXPECT_EQ(bmp.bits, c.kind == Kind::Bilevel ? 1 : c.kind == Kind::Gray ? 8 : 24);

  }
}

// The other formats: page counts, and the page through kind 1 and kind 9.
TEST(OtherFormats, PagesOfEachFormatConvertPixelExact) {
  const Image mono = pattern(Kind::Bilevel, 29, 13, 0);
  const Image gray = pattern(Kind::Gray, 20, 11, 0);
  const Image pal = pattern(Kind::Palette, 18, 9, 0);
  const Image rgb = pattern(Kind::Rgb, 17, 12, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int pages;
    int page;
    const Image* expected;
  };
  const Case cases[] = {
      {"bmp 1-bit", makeBmp(mono, 1), 1, 1, &mono},
      {"bmp 4-bit", makeBmp(pal, 4), 1, 1, &pal},
      {"bmp 8-bit grey", makeBmp(gray, 8), 1, 1, &gray},
      {"bmp 24-bit", makeBmp(rgb, 24), 1, 1, &rgb},
      {"bmp 32-bit top-down", makeBmp(rgb, 32, true), 1, 1, &rgb},
      {"pcx mono", makePcx(mono, Kind::Bilevel), 1, 1, &mono},
      {"pcx grey", makePcx(gray, Kind::Gray), 1, 1, &gray},
      {"pcx palette", makePcx(pal, Kind::Palette), 1, 1, &pal},
      {"pcx 24-bit", makePcx(rgb, Kind::Rgb), 1, 1, &rgb},
      {"pcx 16 colours", makeEgaPcx(pal), 1, 1, &pal},
      {"dcx page 1", makeDcx({makePcx(mono, Kind::Bilevel), makePcx(rgb, Kind::Rgb)}), 2, 1, &mono},
      {"dcx page 2", makeDcx({makePcx(mono, Kind::Bilevel), makePcx(rgb, Kind::Rgb)}), 2, 2, &rgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = fixture("src.img", c.file);
    EXPECT_EQ(pageNum(src), c.pages);
    EXPECT_EQ(maxDiff(toBitmap(src, c.page).image, *c.expected), 0);
    const std::vector<Image> t = toTiff(src, c.page, QELWV_KIND_TIFF);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(maxDiff(t[0], *c.expected), 0);
  }
}

// A page stored bottom row first (orientation tag) reads top row first, black-and-white as
// well as grey.
TEST(TiffPages, BottomUpPagesReadTopRowFirst) {
  for (const Kind kind : {Kind::Bilevel, Kind::Gray}) {
    SCOPED_TRACE(kind == Kind::Bilevel ? "bilevel" : "grey");
    const Image img = pattern(kind, 21, 9, 0);
    const std::string src = tmpPath("bottomup.tif");
    TIFF* t = TIFFOpen(src.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const bool mono = kind == Kind::Bilevel;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, mono ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.height);
    std::vector<std::uint8_t> row(mono ? (img.width + 7) / 8 : img.width);
    for (int y = 0; y < img.height; ++y) {
      const int from = img.height - 1 - y;  // the file's first row is the page's last
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t v = img.at(x, from)[0];
        if (!mono) row[x] = v;
        else if (v >= 128) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(t));
    TIFFClose(t);
    EXPECT_EQ(maxDiff(toBitmap(src, 1).image, img), 0);
    const std::vector<Image> t9 = toTiff(src, 1, QELWV_KIND_TIFF);
    ASSERT_EQ(t9.size(), 1u);
    EXPECT_EQ(maxDiff(t9[0], img), 0);
  }
}

// JPEG pages: kind 15 and kind 1, within a tolerance; kind 15 finds a JPEG by its content even
// when the descriptor says BMP.
TEST(JpegPages, ConvertWithinToleranceWhateverTheDescriptorSays) {
  Image smooth = pattern(Kind::Rgb, 40, 24, 0);
  for (int y = 0; y < smooth.height; ++y)
    for (int x = 0; x < smooth.width; ++x) {
      std::uint8_t* p = smooth.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 6);
      p[1] = static_cast<std::uint8_t>(255 - y * 10);
      p[2] = 90;
    }
  const std::string src = fixture("page.jpg", makeJpeg(smooth, false, 150));
  EXPECT_EQ(pageNum(src), 1);
  const std::uint32_t bmpDescriptor[8] = {1012};
  const std::string out = tmpPath("out.tif");
  ASSERT_EQ(qelwvImageConv(src.c_str(), bmpDescriptor, 1, out.c_str(), 0, QELWV_KIND_COLOR_TIFF, nullptr), 0);
  const std::vector<Image> t = readTiff(out);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_LE(maxDiff(t[0], smooth), 10);
  const Bmp bmp = toBitmap(src, 1);
  EXPECT_LE(maxDiff(bmp.image, smooth), 10);
  EXPECT_EQ(bmp.bits, 24);
  QelwvImageInfo info{};
  ASSERT_EQ(qelwvGetImageInfo(src.c_str(), nullptr, 1, &info), 0);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.xres, 150);
  EXPECT_EQ(info.color, 24);
}

// PDF pages are rendered at 200 dpi: a 72 x 36 point page is 200 x 100 pixels with its black
// square of 18 points (50 pixels) at the lower left.
TEST(PdfPages, CountedAndRenderedToBitmap) {
  const std::string src = fixture("doc.pdf", makePdf({{72, 72}, {72, 36}}));
  EXPECT_EQ(pageNum(src), 2);
  QelwvImageInfo info{};
  ASSERT_EQ(qelwvGetImageInfo(src.c_str(), nullptr, 2, &info), 0);
  EXPECT_EQ(info.width, 200);
  EXPECT_EQ(info.height, 100);
  EXPECT_EQ(info.xres, 200);
  EXPECT_EQ(qelwvGetImageInfo(src.c_str(), nullptr, 3, &info), QELWV_RC_NOIMAGE);
  const Bmp bmp = toBitmap(src, 2);
  ASSERT_EQ(bmp.image.width, 200);
  ASSERT_EQ(bmp.image.height, 100);
  EXPECT_EQ(bmp.image.at(10, 90)[0], 0);     // inside the square
  EXPECT_EQ(bmp.image.at(10, 10)[0], 255);   // above it
  EXPECT_EQ(bmp.image.at(150, 90)[0], 255);  // right of it
}

// The resolution of the page reaches the bitmap's header (fax pages are 204 x 98 dpi) and is
// reported back by the information of the bitmap, which the print cabinet sizes pages by; a
// page without a resolution gets the default one.
TEST(Resolution, KeptThroughBitmapAndReportedBack) {
  const std::string fax = tmpPath("fax.tif");
  writeTiff(fax, {pattern(Kind::Bilevel, 64, 16, 0), pattern(Kind::Bilevel, 40, 8, 1)}, Kind::Bilevel,
            COMPRESSION_CCITTFAX3, 204, 98);
  QelwvImageInfo info{};
  ASSERT_EQ(qelwvGetImageInfo(fax.c_str(), nullptr, 2, &info), 0);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 8);
  EXPECT_EQ(info.xres, 204);
  EXPECT_EQ(info.yres, 98);
  EXPECT_EQ(info.color, 1);
  EXPECT_EQ(qelwvGetImageInfo(fax.c_str(), nullptr, 3, &info), QELWV_RC_NOIMAGE);

  const std::string out = tmpPath("page2.bmp");
  ASSERT_EQ(qelwvImageConv(fax.c_str(), nullptr, 2, out.c_str(), 0, QELWV_KIND_BITMAP, nullptr), 0);
  Bmp bmp;
  ASSERT_TRUE(readBmp(readFile(out), bmp));
  EXPECT_NEAR(bmp.xppm * 0.0254, 204, 0.02);
  EXPECT_NEAR(bmp.yppm * 0.0254, 98, 0.02);
  // The converted file holds only that page, and describes it under the page's own number.
  info = {};
  ASSERT_EQ(qelwvGetImageInfo(out.c_str(), nullptr, 2, &info), 0);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.xres, 204);
  EXPECT_EQ(info.yres, 98);
  EXPECT_EQ(pageNum(out), 1);

  const std::string bare = fixture("bare.bmp", makeBmp(pattern(Kind::Rgb, 5, 5), 24));
  ASSERT_EQ(qelwvGetImageInfo(bare.c_str(), nullptr, 1, &info), 0);
  EXPECT_EQ(info.xres, QELWV_DEFAULT_DPI);
  EXPECT_EQ(info.yres, QELWV_DEFAULT_DPI);
}

// Thumbnails: kind 1 with parameters takes the page's index from 0, scales by averaging,
// recolours, and writes the given resolution; bad parameters are refused.
TEST(Thumbnail, ScalesByAveragingAndRecolours) {
  Image gray{4, 2, std::vector<std::uint8_t>(4 * 2 * 3)};
  const std::uint8_t values[2][4] = {{0, 100, 200, 255}, {50, 150, 250, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = gray.at(x, y);
      p[0] = p[1] = p[2] = values[y][x];
    }
  const std::string src = tmpPath("gray.tif");
  writeTiff(src, {pattern(Kind::Gray, 9, 9), gray}, Kind::Gray, COMPRESSION_LZW, 300, 300);
  QelwvThumbParam half{0, 0, 2, 1, QELWV_COLOR_GRAY, 0};
  Bmp bmp = toBitmap(src, 1, &half);  // the second page
  ASSERT_EQ(bmp.image.width, 2);
  ASSERT_EQ(bmp.image.height, 1);
  EXPECT_EQ(bmp.bits, 8);
  EXPECT_EQ(bmp.image.at(0, 0)[0], 75);   // (0 + 100 + 50 + 150) / 4
  EXPECT_EQ(bmp.image.at(1, 0)[0], 240);  // (200 + 255 + 250 + 255) / 4
  EXPECT_NEAR(bmp.xppm * 0.0254, 300, 0.02);

  // A black-and-white page to a colour thumbnail of its own size, at a given resolution.
  const Image mono = pattern(Kind::Bilevel, 16, 8);
  const std::string fax = tmpPath("mono.tif");
  writeTiff(fax, {mono}, Kind::Bilevel, COMPRESSION_CCITTFAX4);
  QelwvThumbParam colour{96, 72, 0, 0, QELWV_COLOR_RGB, 0};
  bmp = toBitmap(fax, 0, &colour);
  EXPECT_EQ(bmp.bits, 24);
  EXPECT_EQ(maxDiff(bmp.image, mono), 0);
  EXPECT_NEAR(bmp.xppm * 0.0254, 96, 0.02);
  EXPECT_NEAR(bmp.yppm * 0.0254, 72, 0.02);

  const std::string out = tmpPath("thumb.bmp");
  for (QelwvThumbParam bad : {QelwvThumbParam{0, 0, -1, 1, 3, 0}, QelwvThumbParam{0, 0, 1, 1, 4, 0},
                              QelwvThumbParam{0, 0, 1, 1, 3, 90}, QelwvThumbParam{0, 0, 40000, 1, 3, 0}}) {
    const int rc = qelwvImageConv(src.c_str(), nullptr, 0, out.c_str(), 0, QELWV_KIND_BITMAP, &bad);
    EXPECT_TRUE(rc == QELWV_RC_BADARG || rc == QELWV_RC_TOOLARGE) << rc;
  }
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 2, out.c_str(), 0, QELWV_KIND_BITMAP, &half),
            QELWV_RC_NOIMAGE);  // index 2 of two pages
  // A file of one image is that image under every index (page 0 of a decoded JPEG).
  const std::string one = fixture("one.bmp", makeBmp(mono, 1));
  EXPECT_EQ(maxDiff(toBitmap(one, 0, &colour).image, mono), 0);
}

// Kind 16: a colour TIFF page to JPEG.
TEST(KindJpeg, TiffPageToJpegWithinTolerance) {
  Image smooth = pattern(Kind::Rgb, 32, 16, 0);
  for (int y = 0; y < smooth.height; ++y)
    for (int x = 0; x < smooth.width; ++x) {
      std::uint8_t* p = smooth.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = 60;
      p[2] = static_cast<std::uint8_t>(y * 16);
    }
  const std::string src = tmpPath("colour.tif");
  writeTiff(src, {pattern(Kind::Bilevel, 8, 8), smooth}, Kind::Rgb, COMPRESSION_LZW, 150, 150);
  const std::string out = tmpPath("page.jpg");
  ASSERT_EQ(qelwvImageConv(src.c_str(), nullptr, 2, out.c_str(), 0, QELWV_KIND_JPEG, nullptr), 0);
  EXPECT_LE(maxDiff(readJpeg(readFile(out)), smooth), 16);
  QelwvImageInfo info{};
  ASSERT_EQ(qelwvGetImageInfo(out.c_str(), nullptr, 1, &info), 0);
  EXPECT_EQ(info.xres, 150);
}

// N appends to the empty file give an N-page TIFF whose pages read back; a failed append leaves
// the pages already there.
TEST(AppendTiff, NAppendsGiveAnNPageTiffThatReadsBack) {
  const std::string target = tmpPath("doc.tif");
  writeFile(target, {});  // the empty file made before the first append
  EXPECT_EQ(pageNum(target), -QELWV_RC_NOIMAGE);
  std::vector<Image> expected;
  for (int i = 0; i < 4; ++i) {
    const Image page = i % 2 == 0 ? pattern(Kind::Bilevel, 20 + i, 10, i) : pattern(Kind::Rgb, 12, 9 + i, i);
    const std::string src = tmpPath("page.tif");
    writeTiff(src, {page}, i % 2 == 0 ? Kind::Bilevel : Kind::Rgb,
              i % 2 == 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
    const std::string a = tmpPath("a.tif");
    ASSERT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, a.c_str(), 0,
                             i % 2 == 0 ? QELWV_KIND_TIFF : QELWV_KIND_COLOR_TIFF, nullptr), 0);
    ASSERT_EQ(qelwvAppFileTiff(target.c_str(), a.c_str()), 0) << "append " << i;
    expected.push_back(page);
    EXPECT_EQ(pageNum(target), i + 1);
  }
  const std::vector<Image> pages = readTiff(target);
  ASSERT_EQ(pages.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(maxDiff(pages[i], expected[i]), 0) << "page " << i + 1;

  // A page that is not a TIFF, or a malformed one, is refused and the document stays as it was.
  const std::vector<std::uint8_t> before = readFile(target);
  const std::string bmp = fixture("p.bmp", makeBmp(pattern(Kind::Rgb, 4, 4), 24));
  EXPECT_EQ(qelwvAppFileTiff(target.c_str(), bmp.c_str()), QELWV_RC_UNSUPPORTED);
  std::vector<std::uint8_t> cut = readFile(tmpPath("a.tif"));
  cut.resize(20);
  const std::string broken = fixture("broken.tif", cut);
  EXPECT_EQ(qelwvAppFileTiff(target.c_str(), broken.c_str()), QELWV_RC_BADDATA);
  EXPECT_EQ(readFile(target), before);

  // A target that is not a TIFF is not appended to.
  const std::string junk = fixture("junk.tif", {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
  EXPECT_EQ(qelwvAppFileTiff(junk.c_str(), tmpPath("a.tif").c_str()), QELWV_RC_BADDATA);
  EXPECT_EQ(readFile(junk).size(), 10u);
}

// bmp_to_jpeg at the qualities of pages and thumbnails, jpeg_to_bmp back, with the resolution.
TEST(BmpJpeg, RoundTripKeepsPixelsAndResolution) {
  Image smooth = pattern(Kind::Rgb, 24, 16, 0);
  for (int y = 0; y < smooth.height; ++y)
    for (int x = 0; x < smooth.width; ++x) {
      std::uint8_t* p = smooth.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 10);
      p[1] = static_cast<std::uint8_t>(y * 15);
      p[2] = 200;
    }
  const std::string bmp = fixture("in.bmp", makeBmp(smooth, 24, false, 11811, 11811));  // 300 dpi
  const std::string jpg = tmpPath("out.jpg");
  const std::string back = tmpPath("back.bmp");
  for (int quality : {75, 80}) {
    SCOPED_TRACE(quality);
    ASSERT_EQ(bmp_to_jpeg(bmp.c_str(), jpg.c_str(), quality), 0);
    EXPECT_LE(maxDiff(readJpeg(readFile(jpg)), smooth), 24);
    ASSERT_EQ(jpeg_to_bmp(jpg.c_str(), back.c_str(), 1), 0);
    Bmp out;
    ASSERT_TRUE(readBmp(readFile(back), out));
    EXPECT_LE(maxDiff(out.image, smooth), 24);
    EXPECT_NEAR(out.xppm * 0.0254, 300, 0.02);
  }
  // A black-and-white bitmap becomes a grey JPEG.
  const Image mono = pattern(Kind::Bilevel, 16, 16);
  const std::string monoBmp = fixture("mono.bmp", makeBmp(mono, 1));
  ASSERT_EQ(bmp_to_jpeg(monoBmp.c_str(), jpg.c_str(), 80), 0);
  QelwvImageInfo info{};
  ASSERT_EQ(qelwvGetImageInfo(jpg.c_str(), nullptr, 1, &info), 0);
  EXPECT_EQ(info.color, 8);

  EXPECT_EQ(bmp_to_jpeg(bmp.c_str(), jpg.c_str(), 0), QELWV_RC_BADARG);
  EXPECT_EQ(bmp_to_jpeg(bmp.c_str(), jpg.c_str(), 101), QELWV_RC_BADARG);
  EXPECT_EQ(jpeg_to_bmp(jpg.c_str(), back.c_str(), 2), QELWV_RC_BADARG);
  EXPECT_EQ(bmp_to_jpeg(jpg.c_str(), back.c_str(), 75), QELWV_RC_UNSUPPORTED);  // a JPEG is no BMP
  EXPECT_EQ(jpeg_to_bmp(bmp.c_str(), back.c_str(), 1), QELWV_RC_UNSUPPORTED);
  const std::string empty = fixture("empty.jpg", {});
  EXPECT_EQ(jpeg_to_bmp(empty.c_str(), back.c_str(), 1), QELWV_RC_NOIMAGE);
}
