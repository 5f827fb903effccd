// qelprtpdf_test.cpp - jobs drawn into PDF files, read back with poppler: page boxes per page,
// the ink of 1-bit pages under both palette orders and both row orders, colour pages, a large
// 1-bit page kept a 1-bit image, and what end and abort leave behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qelprt.h"
#include "qelprtpdf.h"

namespace fs = std::filesystem;
using namespace qelprt;

namespace {

std::string scratch() {
  const char* d = std::getenv("QEL_TEST_TMP");
  return d != nullptr ? d : "/tmp";
}

// Stands in for a printer at 100 dpi. Points become pixels by 100/72 with the fraction cut off, so
// A4 at about 595.3 x 841.9 points gives 826 x 1169. The job calls this with its current settings,
// so the result follows reset().
DeviceCaps capsOf(const DevMode& dm) {
  DeviceCaps c;
  c.dpiX = c.dpiY = 100;
  double w = 0, h = 0;
  PdfJob::pageSize(dm, &w, &h);
  c.physicalWidth = static_cast<int>(w * 100 / 72);
  c.physicalHeight = static_cast<int>(h * 100 / 72);
  return c;
}

// A job into a new file; the finished PDF is copied to `kept` by its submit.
struct Fixture {
  std::string path, kept;
  int submits = 0;
  // Declared last so that it is destroyed first, while the strings and the counter its submit
  // callback uses still exist.
  std::unique_ptr<PdfJob> job;
  explicit Fixture(const DevMode& dm, const std::string& name) {
    path = scratch() + "/" + name + ".pdf";
    kept = scratch() + "/" + name + "-kept.pdf";
    // Leftovers of an earlier run must go first: O_EXCL refuses an existing job file, and
    // copy_file fails when its target exists.
    fs::remove(path);
    fs::remove(kept);
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    EXPECT_GE(fd, 0);
    // From here the job owns fd, so the fixture never closes it. The callback captures this, so a
    // Fixture must stay where it was built.
    job = std::make_unique<PdfJob>(dm, fd, path, capsOf, [this](const std::string& p) {
      ++submits;
      // The copy is needed because the job removes its own file after submitting; tests read the
      // PDF from kept.
      fs::copy_file(p, kept);
      return 0;
    });
  }
};

// A whole-page bitmap on one page of a new job; the rendered page at 20 dpi.
poppler::image renderOne(const Bitmap& b, const std::string& name) {
  Fixture f(makeDevMode("q"), name);
  EXPECT_EQ(f.job->startPage(), 0);
  const DeviceCaps c = f.job->caps();
  EXPECT_EQ(f.job->drawBitmap(b, Rect{0, 0, c.physicalWidth, c.physicalHeight}), 0);
  EXPECT_EQ(f.job->endPage(), 0);
  EXPECT_EQ(f.job->end(), 0);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(f.kept));
  if (!doc) {
    ADD_FAILURE() << "no PDF";
    // An empty image is not valid, so callers check is_valid() before they sample pixels.
    return {};
  }
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  poppler::page_renderer r;
  // At 20 dpi an A4 page is about 165 x 234 pixels, enough to sample the middle of each quadrant.
  return r.render_page(page.get(), 20, 20);
}

// Whether the pixel at the centre of the quadrant (qx, qy of 2 x 2) is dark.
bool dark(const poppler::image& img, int qx, int qy) {
  // Quadrant centres lie at 1/4 and 3/4 of each side: a width of 165 gives x = 41 and x = 123.
  // That keeps the samples away from the edges where two source pixels meet.
  const int x = img.width() * (2 * qx + 1) / 4, y = img.height() * (2 * qy + 1) / 4;
  const auto* px = reinterpret_cast<const uint8_t*>(img.const_data()) + y * img.bytes_per_row() + 4 * x;
  // Dark means the three colour bytes average below 128. Their order does not matter for the sum.
  return px[0] + px[1] + px[2] < 3 * 128;
}

}  // namespace

TEST(PdfJob, EachPageHasTheBoxOfItsPaperAndOrientation) {
  Fixture f(makeDevMode("q"), "boxes");
  DevMode dm = makeDevMode("q");
  EXPECT_EQ(f.job->startPage(), 0);
  EXPECT_EQ(f.job->endPage(), 0);
  dm.dmPaperSize = kPaperA3;
  dm.dmOrientation = kLandscape;
  // New settings apply from the next startPage(), so the page already ended keeps its A4 box.
  f.job->reset(dm);
  EXPECT_EQ(f.job->startPage(), 0);
  EXPECT_EQ(f.job->endPage(), 0);
  dm.dmPaperSize = kPaperB5;
  // dm still carries landscape from the page before and has to be turned back.
  dm.dmOrientation = kPortrait;
  f.job->reset(dm);
  EXPECT_EQ(f.job->startPage(), 0);
  EXPECT_EQ(f.job->endPage(), 0);
  ASSERT_EQ(f.job->end(), 0);
  EXPECT_EQ(f.submits, 1);
  EXPECT_FALSE(fs::exists(f.path));  // the job's file goes once it is handed on
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(f.kept));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pages(), 3);
  // Points per millimetre: 72 points and 25.4 mm to the inch. A3 landscape thus expects about
  // 1190.6 x 841.9 points.
  const double mm = 72 / 25.4;
  const double boxes[3][2] = {{210 * mm, 297 * mm}, {420 * mm, 297 * mm}, {182 * mm, 257 * mm}};
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<poppler::page> p(doc->create_page(i));
    const poppler::rectf r = p->page_rect(poppler::media_box);
    EXPECT_NEAR(r.width(), boxes[i][0], 0.5) << i;
    EXPECT_NEAR(r.height(), boxes[i][1], 0.5) << i;
  }
}

TEST(PdfJob, OneBitPagesInkTheirDarkIndexInEitherPaletteAndRowOrder) {
  // 2 x 2 pixels; rows of one byte each (stride 4). Ink wanted: top-left and bottom-right.
  struct Case {
    const char* what;
    std::vector<uint32_t> palette;
    bool topDown;
    uint8_t firstRow, secondRow;  // the bits of the two stored rows
  };
  // The leftmost pixel is the high bit, so 0x80 is indexes 1, 0 and 0x40 is 0, 1. In the first
  // case the first stored row is the bottom one: 0x40 leaves its left pixel white and inks its
  // right one, and 0x80 above inks the top left. Swapping the palette or the row order swaps the
  // two bytes; swapping both restores them.
  const Case cases[] = {
      {"white 0, bottom-up", {0xFFFFFF, 0x000000}, false, 0x40, 0x80},
      {"black 0, bottom-up", {0x000000, 0xFFFFFF}, false, 0x80, 0x40},
      {"white 0, top-down", {0xFFFFFF, 0x000000}, true, 0x80, 0x40},
      {"black 0, top-down", {0x000000, 0xFFFFFF}, true, 0x40, 0x80},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t pixels[8] = {c.firstRow, 0, 0, 0, c.secondRow, 0, 0, 0};
    Bitmap b;
    b.width = b.height = 2;
    b.bitsPerPixel = 1;
    b.topDown = c.topDown;
    b.stride = 4;
    b.palette = c.palette;
    b.pixels = pixels;
    const poppler::image img = renderOne(b, "bits" + std::to_string(n++));
    ASSERT_TRUE(img.is_valid());
    EXPECT_TRUE(dark(img, 0, 0));
    EXPECT_FALSE(dark(img, 1, 0));
    EXPECT_FALSE(dark(img, 0, 1));
    EXPECT_TRUE(dark(img, 1, 1));
  }
}

TEST(PdfJob, ColourPagesKeepTheirColours) {
  // 24 bits, bottom-up: bottom row blue, white; top row red, black.
  const uint8_t pixels[16] = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0};
  Bitmap b;
  b.width = b.height = 2;
  b.bitsPerPixel = 24;
  // Two pixels of three bytes take 6 bytes, padded to 8. Each pixel is stored blue first, so FF 00
  // 00 is blue.
  b.stride = 8;
  b.pixels = pixels;
  const poppler::image img = renderOne(b, "colour");
  ASSERT_TRUE(img.is_valid());
  // Samples the same points as dark() but rebuilds the colour as 0xRRGGBB, leaving out the alpha
  // byte, for exact comparison.
  auto at = [&](int qx, int qy) {
    const int x = img.width() * (2 * qx + 1) / 4, y = img.height() * (2 * qy + 1) / 4;
    const auto* px =
        reinterpret_cast<const uint8_t*>(img.const_data()) + y * img.bytes_per_row() + 4 * x;
    return uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0];  // BGRA in memory
  };
  EXPECT_EQ(at(0, 0), 0xFF0000u);
  EXPECT_EQ(at(1, 0), 0x000000u);
  EXPECT_EQ(at(0, 1), 0x0000FFu);
  EXPECT_EQ(at(1, 1), 0xFFFFFFu);
}

TEST(PdfJob, AnA3PageAt600DpiOfOneBitStaysAOneBitImage) {
  // Noise does not compress: as a 1-bit image the page is about 8.7 MB; as colour it would be
  // three times that and more.
  const int w = 7016, h = 9921;
  // Rows are padded to whole 32-bit words: 7016 pixels need 877 bytes and take 880, so the bitmap
  // is 8,730,480 bytes.
  const size_t stride = ((w + 31) / 32) * 4;
  std::vector<uint8_t> pixels(stride * h);
  // The fixed seed gives the same noise, and so a comparable file size, on every run.
  std::mt19937 rng(7);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  DevMode dm = makeDevMode("q");
  dm.dmPaperSize = kPaperA3;
  Fixture f(dm, "a3");
  Bitmap b;
  b.width = w;
  b.height = h;
  b.bitsPerPixel = 1;
  b.stride = stride;
  b.palette = {0xFFFFFF, 0};
  b.pixels = pixels.data();
  ASSERT_EQ(f.job->startPage(), 0);
  const DeviceCaps c = f.job->caps();
  // The target is only 1169 x 1653 device pixels, far fewer than the bitmap has. Scaling down to
  // it would leave about 240 KB of 1-bit data, which the lower size bound below rules out.
  ASSERT_EQ(f.job->drawBitmap(b, Rect{0, 0, c.physicalWidth, c.physicalHeight}), 0);
  ASSERT_EQ(f.job->endPage(), 0);
  ASSERT_EQ(f.job->end(), 0);
  const auto size = fs::file_size(f.kept);
  EXPECT_GT(size, 8'000'000u);
  EXPECT_LT(size, 12'000'000u);
}

TEST(PdfJob, AbortAndDestructionRemoveTheFileAndSubmitNothing) {
  {
    Fixture f(makeDevMode("q"), "abort");
    ASSERT_EQ(f.job->startPage(), 0);
    f.job->abort();
    EXPECT_FALSE(fs::exists(f.path));
    // Ending an aborted job reports a failure and must not reach the submit callback.
    EXPECT_EQ(f.job->end(), 600);
    EXPECT_EQ(f.submits, 0);
  }
  std::string path;
  int submits = 0;
  {
    Fixture f(makeDevMode("q"), "dropped");
    path = f.path;
    ASSERT_EQ(f.job->startPage(), 0);
    // This resets the unique_ptr, not the job's settings: it destroys the job with a page still
    // open.
    f.job.reset();
    // Read after the destruction, so a submit made by the destructor would be counted.
    submits = f.submits;
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(submits, 0);
}

TEST(DevMode, OnlyOurRecordOfAKnownVersionIsRead) {
  const DevMode good = makeDevMode("office/duplex");
  DevMode out{};
  ASSERT_TRUE(readDevMode(&good, sizeof good, &out));
  EXPECT_EQ(deviceName(out), "office/duplex");
  EXPECT_EQ(paperOf(out).code, kPaperA4);
  struct Case {
    const char* what;
    void (*spoil)(DevMode&);
  };
  const Case cases[] = {
      {"magic", [](DevMode& d) { d.magic = 0x12345678; }},
      {"version", [](DevMode& d) { d.version = 2; }},
      {"size", [](DevMode& d) { d.size = 100; }},
      {"unterminated name", [](DevMode& d) { std::memset(d.dmDeviceName, 'x', sizeof d.dmDeviceName); }},
      {"orientation", [](DevMode& d) { d.dmOrientation = 3; }},
      {"copies", [](DevMode& d) { d.dmCopies = 0; }},
      {"resolution", [](DevMode& d) { d.dmPrintQuality = -5; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh good record, so a refusal can come only from the one field
    // spoiled.
    DevMode bad = good;
    c.spoil(bad);
    EXPECT_FALSE(readDevMode(&bad, sizeof bad, &out)) << c.what;
  }
  // The length must match exactly: one byte short is refused, and so are four extra bytes after an
  // intact record.
  EXPECT_FALSE(readDevMode(&good, sizeof good - 1, &out));
  std::vector<uint8_t> longer(sizeof good + 4);
  std::memcpy(longer.data(), &good, sizeof good);
  EXPECT_FALSE(readDevMode(longer.data(), longer.size(), &out));
}

TEST(DevMode, PapersByCodeAndByName) {
  Paper p{};
  ASSERT_TRUE(paperByName("jis_b4_257x364mm", &p));
  EXPECT_EQ(p.code, kPaperB4);
  ASSERT_TRUE(paperByName("na_executive_7.25x10.5in", &p));
  // A known name without a code of its own still yields its size, under the user code: 7.25 in x
  // 25.4 = 184.15 mm.
  EXPECT_EQ(p.code, kPaperUser);
  EXPECT_NEAR(p.widthMm, 184.15, 0.01);
  EXPECT_FALSE(paperByName("no such paper", &p));
  DevMode dm = makeDevMode("q");
  dm.dmPaperSize = kPaperUser;
  std::strcpy(dm.dmFormName, "na_letter_8.5x11in");
  // With the user code the form name decides, and a name that has its own code resolves to that
  // code.
  EXPECT_EQ(paperOf(dm).code, kPaperLetter);
}
