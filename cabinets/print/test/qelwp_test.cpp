// qelwp_test.cpp - the print cabinet's exports in this process, over a fake print backend: the
// stub answers, the paper choice and the destination rectangle as tables, and the store
// pipeline (pages in order, paper per page, 1-bit pages, malformed bitmaps, failures and aborts
// that print nothing, temporary files removed on every way out).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeldftest.h"
#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwpfake.h"
#include "qelwplst.h"
#include "qelwpopt.h"
#include "qelwpprt.h"
#include "qelwpstr.h"
#include "qelwqfixture.h"
#include "qelwv.h"

namespace fs = std::filesystem;
using qelwptest::jpegOf;
using qelwptest::makeBmp;
using qelwptest::tiffOf;

namespace {

// Drives the cabinet through its exported functions, with a fake backend that records jobs, pages
// and drawings in place of a printer. The fixture gives each test an empty registry tree and a
// temporary directory of its own. A test usually writes its folders with addFolder, starts the
// cabinet with qelDfInitFIO, and only then stores blocks through store(). It then compares the
// recorded jobs with what was sent and checks that the temporary directory is empty again. Paper
// choice and destination rectangle are called directly, as tables of cases without the fixture.
qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// A block as store() sends it: format goes into the descriptor, data follow in two pieces.
struct Block {
  uint32_t format;
  std::string data;
};

class PrintCabinet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Folders and settings live in the registry and would otherwise pass from one test to the
    // next.
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    temp_ = qeldftest::freshDir("temp");
    // Points the cabinet at the test's own directory, so whatever is found there later was left by
    // this test's stores.
    ASSERT_EQ(reg().setString(kQelwpPrintCabinetKey, "TempDirectory", temp_), qelreg::kOk);
    qelprt::setBackend(&fake_);
  }
  void TearDown() override {
    // The cabinet is shut down while the fake backend is still installed. The backend and the
    // write function are process-wide and are put back so that the next test starts without them.
    qelDfTermFIO();
    qelprt::setBackend(nullptr);
    qelwp::setWriteFn(nullptr);
  }
  // A printer folder on "office" with the given settings, written to the registry.
  void addFolder(uint32_t n, int autoPaper = 0, uint32_t sizes = kQelwpPaperAll, int mode = 2) {
    // The folder goes through a list of its own into the registry, so the cabinet knows it only if
    // qelDfInitFIO runs afterwards.
    QelwpFolderList list;
    list.initList();
    auto r = std::make_unique<QelwpFolderInfo>(n);
    r->PrinterName = "office";
    r->setSettings(qelprt::makeDevMode("office"));
    r->AutoPaperSize = autoPaper;
    r->PaperSizeList = sizes;
    r->PrintMode = mode;
    qeldf::setComment(r->FolderDesc, "Printer", 7);
    ASSERT_TRUE(list.addFolder(std::move(r)));
  }
  // Stores the blocks (store mode 1) into the folder; the first failing result, or 0.
  int store(int folder, const std::vector<Block>& blocks, int* handleOut = nullptr,
            bool stopBeforeLast = false) {
    int handle = 0;
    int rc = qelDfStoreDoc(folder, &handle, nullptr, 1, nullptr, 0, "o", 1, "c", 1);
    if (rc != 0) return rc;
    if (handleOut != nullptr) *handleOut = handle;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const bool last = i + 1 == blocks.size();
      qelwdDBD dbd{};
      dbd.DataFormatCode = blocks[i].format;
      // The descriptor goes first because the page file is named and later converted by its
      // format.
      if ((rc = qelDfStoreDDD(handle, nullptr, 0, &dbd)) != 0) return rc;
      const std::string& d = blocks[i].data;
      // Every block is cut in two, so its start and its end arrive in different calls and the page
      // file has to gather both.
      const size_t half = d.size() / 2;
      if ((rc = qelDfStoreData(handle, Flags{1, 0, 0}, d.data(), static_cast<int>(half),
                               nullptr)) != 0) {
        return rc;
      }
      // Leaves the last block half written and the handle open, as the abort test needs.
      if (last && stopBeforeLast) return 0;
      // Starts at -1 so that the 0 expected below can only come from the call.
      int docId = -1;
      rc = qelDfStoreData(handle, Flags{0, 1, last ? 1u : 0u}, d.data() + half,
                          static_cast<int>(d.size() - half), &docId);
      // The export answers 0 for the last piece as well; the body's QELDF_RC_FINISHED is not seen
      // at this level.
      if (rc != 0) return rc;
      if (last) EXPECT_EQ(docId, 0);
    }
    return 0;
  }
  // Holds only between stores: while a block is being collected, its page file lies here.
  bool tempEmpty() const { return fs::is_empty(temp_); }

  qelwptest::FakeBackend fake_;
  std::string temp_;
};

}  // namespace

// No folder is written here, so the answers for 5000 do not depend on a folder being there. The
// variables start with values unlike the expected ones, so a result that was not written shows up.
TEST_F(PrintCabinet, StubEntriesGiveTheirOwnAnswers) {
  ASSERT_EQ(qelDfInitFIO(), 0);
  int handle = 77, n = 0;
  EXPECT_EQ(qelDfCreateFolder("o", 1, "c", 1, &n, 0), 904);
  EXPECT_EQ(qelDfRetrieveDoc(5000, 1, 1, 0, &handle, 0), 901);
  EXPECT_EQ(handle, 77);  // untouched
  Flags f{};
  char buf[8];
  int len = 8, type = 0;
  EXPECT_EQ(qelDfRetrieveNext(1, &type, &f, buf, &len), 805);
  EXPECT_EQ(qelDfDeleteDoc(5000, 1), 901);
  EXPECT_EQ(qelDfChangeDocDesc(5000, 1, "o", 1, "c", 1), 901);
  EXPECT_EQ(qelDfDeleteFolder(5000), 903);
  EXPECT_EQ(qelDfGetModuleID(), 3);
  int count = 5;
  handle = 0;
  EXPECT_EQ(qelDfGetDocDescription(5000, &handle, &count, nullptr, -1), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(handle, -1);
  char title[64];
  EXPECT_EQ(qelDfGetModuleTitle(title, sizeof title), 0);
  EXPECT_STREQ(title, "Print Cabinet");
  QelDfFolderDescription out[2];
  handle = 0;
  count = -1;
  EXPECT_EQ(qelDfGetFolderDescription(&handle, &count, out), 102);
  EXPECT_EQ(qelDfAbortHandle(999), 805);
}

TEST(PaperChoice, FollowsTheSizesMarginsAndAllowedList) {
  struct Case {
    int w, h, margin;
    uint32_t allowed;
    int paper;
  };
  using namespace qelprt;
  // In the row 260 x 370 without A3, even B4 is too narrow (260 > 257), so B4 comes from the
  // fallback. In the last row 258 exceeds A4 and B4 is not allowed, which leaves A3.
  const Case cases[] = {
      {215, 292, 15, kQelwpPaperAll, kPaperA4},  // 200 x 277: A4, not A5 or B5
      {215, 292, 15, kQelwpPaperA5, kPaperA5},   // nothing fits: A5
      {215, 292, 15, 0, kPaperA5},               // an empty list always gives A5
      {148, 210, 0, kQelwpPaperAll, kPaperA5},   // exactly A5
      {149, 210, 0, kQelwpPaperAll, kPaperB5},
      {292, 215, 15, kQelwpPaperAll, kPaperA4},  // landscape sides count the same
      {400, 500, 15, kQelwpPaperAll, kPaperA3},  // only A3 takes it
      {400, 500, 15, kQelwpPaperA4 | kQelwpPaperB5, kPaperA4},  // the largest allowed
      {400, 500, 15, kQelwpPaperB5 | kQelwpPaperA5, kPaperB5},
      {260, 370, 0, kQelwpPaperAll & ~kQelwpPaperA3, kPaperB4},
      {10, 10, 15, kQelwpPaperB4, kPaperB4},     // smaller than the margin: fits everything
      {258, 300, 0, kQelwpPaperA3 | kQelwpPaperA4, kPaperA3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelwp::choosePaper(c.w, c.h, c.margin, c.allowed), c.paper)
        << c.w << "x" << c.h << " margin " << c.margin << " allowed " << c.allowed;
  }
}

// Shrinking by the height: 8000 dots against 3508 - 2 * 54 = 3400 give the factor 0.425, so 1000 x
// 8000 becomes 425 x 3400. Uneven resolution: 3937 pixels per metre are 100 dpi, so 100 pixels
// become 600 dots across and 300 down.
TEST(DestinationRect, OriginalSizeOrShrunkToThePrintableArea) {
  struct Case {
    const char* what;
    qelprt::DeviceCaps caps;
    qelwp::BitmapSize bmp;
    int mode;
    int w, h;
  };
  const int ppm200 = 7874;  // 200 dpi
  const Case cases[] = {
      {"original, 200 dpi on 600", {600, 600, 4960, 7016, 0, 0}, {1700, 2300, ppm200, ppm200}, 1,
       5100, 6900},
      {"original, cut at the page", {600, 600, 4960, 7016, 0, 0}, {3400, 2300, ppm200, ppm200}, 1,
       10200, 6900},
      {"fit, shrunk by the width", {600, 600, 4960, 7016, 100, 100}, {3400, 2300, ppm200, ppm200},
       2, 4760, 3220},
      {"fit, smaller stays", {300, 300, 2480, 3508, 50, 50}, {400, 300, ppm200, ppm200}, 2, 600,
       450},
      {"fit, shrunk by the height", {300, 300, 2480, 3508, 0, 54}, {1000, 8000, 11811, 11811}, 2,
       425, 3400},
      {"no resolution: one pixel a dot", {600, 600, 4960, 7016, 0, 0}, {1700, 2300, 0, 0}, 1,
       1700, 2300},
      {"uneven resolution", {600, 300, 4960, 3508, 0, 0}, {100, 100, 3937, 3937}, 1, 600, 300},
  };
  for (const Case& c : cases) {
    const qelprt::Rect r = qelwp::destinationRect(c.caps, c.bmp, c.mode);
    EXPECT_EQ(r.left, 0) << c.what;
    EXPECT_EQ(r.top, 0) << c.what;
    // One dot of tolerance, because the sizes are cut to whole dots and a metric density is not
    // exactly a round dpi.
    EXPECT_NEAR(r.width, c.w, 1) << c.what;
    EXPECT_NEAR(r.height, c.h, 1) << c.what;
  }
}

TEST_F(PrintCabinet, ATiffOfThreePagesPrintsThreePagesInOneJob) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  // Each page has a different width, so the drawings show which page came out where.
  ASSERT_EQ(store(5000, {{QELDF_FMT_TIF, qelwptest::tiffOfPages({100, 200, 300})}}), 0);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  const qelwptest::JobRecord& j = fake_.jobs[0];
  EXPECT_EQ(j.title, "Quarrix Varnok");
  EXPECT_EQ(j.printer, "office");
  EXPECT_TRUE(j.ended);
  ASSERT_EQ(j.pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const qelwptest::Page& p = j.pages[i];
    EXPECT_TRUE(p.ended);
    ASSERT_EQ(p.drawings.size(), 1u);
    EXPECT_EQ(p.drawings[0].bitsPerPixel, 1);
    EXPECT_EQ(p.drawings[0].width, 100 * static_cast<int>(i + 1));  // the pages in their order
  }
  EXPECT_TRUE(tempEmpty());
  EXPECT_EQ(qelDfAbortHandle(1), 805);  // released
}

// The first page measures 215 x 292 mm and reaches A4 only because the folder's margin is taken
// off. The second, 9921 x 7016 pixels at 600 dpi, is 419 x 297 mm, wider than high and too long
// for B4. Were a page's paper to stick, the small JPEG would not come out as A5.
TEST_F(PrintCabinet, EachBlockAndPageGetsItsOwnPaperWithAutomaticSelection) {
  addFolder(5000, 1);
  ASSERT_EQ(qelDfInitFIO(), 0);
  // A4 portrait at 200 dpi; an A3-sized landscape page at 600 dpi of 1 bit; a small JPEG.
  ASSERT_EQ(store(5000, {{QELDF_FMT_TIF, tiffOf(1700, 2300, 200)},
                         {QELDF_FMT_TIF, tiffOf(9921, 7016, 600)},
                         {QELDF_FMT_JPG, jpegOf(400, 300)}}),
            0);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  const auto& pages = fake_.jobs[0].pages;
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].settings.dmPaperSize, qelprt::kPaperA4);
  EXPECT_EQ(pages[0].settings.dmOrientation, qelprt::kPortrait);
  EXPECT_EQ(pages[1].settings.dmPaperSize, qelprt::kPaperA3);
  EXPECT_EQ(pages[1].settings.dmOrientation, qelprt::kLandscape);
  ASSERT_EQ(pages[1].drawings.size(), 1u);
  EXPECT_EQ(pages[1].drawings[0].bitsPerPixel, 1);  // stays a 1-bit image
  EXPECT_EQ(pages[1].drawings[0].width, 9921);
  EXPECT_EQ(pages[2].settings.dmPaperSize, qelprt::kPaperA5);
  EXPECT_EQ(pages[2].drawings[0].bitsPerPixel, 24);
  EXPECT_TRUE(fake_.jobs[0].ended);
  EXPECT_TRUE(tempEmpty());
}

TEST_F(PrintCabinet, OneBitBitmapsKeepTheirPaletteInEitherOrder) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  // White first and black first: a step that sorted or assumed the palette would turn one of the
  // two into a negative.
  for (const std::vector<uint32_t>& pal :
       {std::vector<uint32_t>{0xFFFFFF, 0}, std::vector<uint32_t>{0, 0xFFFFFF}}) {
    ASSERT_EQ(store(5000, {{QELDF_FMT_BMP, makeBmp(64, 32, 1, pal)}}), 0);
    const auto& d = fake_.jobs.back().pages.at(0).drawings.at(0);
    EXPECT_EQ(d.bitsPerPixel, 1);
    EXPECT_EQ(d.palette, pal);
    EXPECT_EQ(d.dest.width, 64 * 3);  // 100 dpi on 600 dpi, original size
  }
}

TEST_F(PrintCabinet, MalformedBitmapsAreNotDrawnAndFailWith600) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  // Overwrites four bytes at a header offset, lowest byte first, in a fresh good bitmap, so each
  // case has just one wrong field.
  auto spoil = [](size_t at, uint32_t v) {
    std::string b = makeBmp(64, 32, 1, {0xFFFFFF, 0});
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  struct Case {
    const char* what;
    std::string bmp;
  };
  // A row of 64 pixels at 1 bit takes 8 bytes, so a height of 4000 asks for 32000 bytes where 32
  // rows hold 256. A pixel offset of 20 falls before the end of the colour table at 62.
  const Case cases[] = {
      {"height beyond the data", spoil(22, 4000)},
      {"width beyond the data", spoil(18, 100000)},
      {"colour table beyond the file", spoil(46, 255)},
      {"header size beyond the file", spoil(14, 5000)},
      {"pixel offset beyond the file size", spoil(10, 100000)},
      {"pixel offset inside the header", spoil(10, 20)},
      {"compressed", spoil(30, 1)},
      {"cut short", makeBmp(64, 32, 1, {0xFFFFFF, 0}).substr(0, 100)},
      {"not a bitmap", std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store(5000, {{QELDF_FMT_BMP, c.bmp}}), 600);
    EXPECT_TRUE(fake_.jobs.back().aborted);
    EXPECT_FALSE(fake_.jobs.back().ended);
    // The page is started before its bitmap is examined, so a page may be on record; what matters
    // is that nothing was drawn on it.
    for (const auto& p : fake_.jobs.back().pages) EXPECT_TRUE(p.drawings.empty());
    EXPECT_TRUE(tempEmpty());
  }
  // A bitmap without pixel data: its page prints empty.
  std::string empty = makeBmp(64, 32, 1, {0xFFFFFF, 0});
  // 62 bytes are the two headers (14 + 40) and two colours of four bytes. The file size field is
  // set to the same 62, equal to the pixel offset, which is how printOnePage recognises a bitmap
  // without pixels.
  empty.resize(62);
  empty[2] = 62;
  empty[3] = empty[4] = empty[5] = 0;
  EXPECT_EQ(store(5000, {{QELDF_FMT_BMP, empty}}), 0);
  EXPECT_TRUE(fake_.jobs.back().ended);
  EXPECT_TRUE(fake_.jobs.back().pages.at(0).drawings.empty());
}

TEST_F(PrintCabinet, AFailureAbortsTheJobAndPrintsNothing) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  const std::string tiff = qelwqtest::threePageTiff();
  struct Case {
    const char* what;
    void (*arrange)(qelwptest::FakeBackend&);
  };
  const Case cases[] = {
      {"drawing page 2", [](qelwptest::FakeBackend& f) { f.failDraw = 2; }},
      {"starting page 2", [](qelwptest::FakeBackend& f) { f.failStartPage = 2; }},
      {"the printer refuses the job", [](qelwptest::FakeBackend& f) { f.failEnd = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake keeps its switches between cases, and arrange sets only one of them, so all are
    // cleared first.
    fake_.failDraw = fake_.failStartPage = 0;
    fake_.failEnd = false;
    c.arrange(fake_);
    EXPECT_EQ(store(5000, {{QELDF_FMT_TIF, tiff}}), 600);
    EXPECT_FALSE(fake_.jobs.back().ended);
    EXPECT_TRUE(tempEmpty());
  }
  // The image library's own codes stay inside: an unreadable TIFF block is 600.
  fake_.failEnd = false;
  // The three inputs fail at different steps: TIFF and XDW go to the page count first, while JPEG
  // counts as one page and goes straight to its conversion.
  EXPECT_EQ(store(5000, {{QELDF_FMT_TIF, "not a tiff at all"}}), 600);
  EXPECT_EQ(store(5000, {{QELDF_FMT_JPG, "not a jpeg"}}), 600);
  EXPECT_EQ(store(5000, {{QELDF_FMT_XDW, "xdw"}}), 600);
  EXPECT_TRUE(tempEmpty());
}

TEST_F(PrintCabinet, AbortHandleMidDocumentEndsTheJobWithoutPrinting) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  const std::string tiff = qelwqtest::threePageTiff();
  int handle = 0;
  // The first block is complete and drawn; of the second only half the data have arrived, so its
  // page file still exists when the abort comes.
  ASSERT_EQ(store(5000, {{QELDF_FMT_TIF, tiff}, {QELDF_FMT_TIF, tiff}}, &handle, true), 0);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  EXPECT_EQ(fake_.jobs[0].pages.size(), 3u);  // the first block printed into the job
  EXPECT_FALSE(tempEmpty());
  EXPECT_EQ(qelDfAbortHandle(handle), 0);
  EXPECT_TRUE(fake_.jobs[0].aborted);
  EXPECT_FALSE(fake_.jobs[0].ended);
  EXPECT_TRUE(tempEmpty());
  // The handle was released by the first abort, so a second one no longer finds it.
  EXPECT_EQ(qelDfAbortHandle(handle), 805);
}

TEST_F(PrintCabinet, StoreDocChecksModeFolderAndPrinter) {
  addFolder(5000);
  {
    // The block ends the life of this list before the cabinet starts and loads its own from the
    // registry.
    QelwpFolderList list;
    list.initList();
    auto r = std::make_unique<QelwpFolderInfo>(5001);
    r->PrinterName = "gone";
    ASSERT_TRUE(list.addFolder(std::move(r)));
    // No PrinterName: the device name of the settings names the printer.
    auto s = std::make_unique<QelwpFolderInfo>(5002);
    s->setSettings(qelprt::makeDevMode("office"));
    ASSERT_TRUE(list.addFolder(std::move(s)));
  }
  ASSERT_EQ(qelDfInitFIO(), 0);
  int handle = 0;
  // Each call reaches one check further: mode 3 fails before the folder is looked up, 4999 is an
  // unknown folder, and 5001 names a printer the backend does not have.
  EXPECT_EQ(qelDfStoreDoc(5000, &handle, nullptr, 3, nullptr, 0, nullptr, 0, nullptr, 0), 133);
  EXPECT_EQ(qelDfStoreDoc(4999, &handle, nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0), 902);
  EXPECT_EQ(qelDfStoreDoc(5001, &handle, nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0), 101);
  EXPECT_EQ(handle, 0);
  // All these checks come before startJob, so the fake has recorded no job.
  EXPECT_TRUE(fake_.jobs.empty());
  EXPECT_EQ(store(5002, {{QELDF_FMT_BMP, makeBmp(8, 8, 24, {})}}), 0);
  EXPECT_EQ(fake_.jobs.back().printer, "office");
  EXPECT_TRUE(tempEmpty());
}

namespace {
long failingWrite(int, const void*, size_t) {
  // Any code but EINTR will do here; with that one the store would try the write again without
  // end.
  errno = EIO;
  return -1;
}
// Really writes half the bytes, so the store sees a positive count that is too small rather than
// an error.
long shortWrite(int fd, const void* d, size_t n) {
  return ::write(fd, d, n > 1 ? n / 2 : n);
}
}  // namespace

TEST_F(PrintCabinet, AFailedWriteIs110AndAShortOne904) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  qelwp::setWriteFn(failingWrite);
  EXPECT_EQ(store(5000, {{QELDF_FMT_BMP, makeBmp(8, 8, 24, {})}}), 110);
  // The second store uses the same folder without a restart, so it also shows that the failed one
  // does not block the next.
  qelwp::setWriteFn(shortWrite);
  EXPECT_EQ(store(5000, {{QELDF_FMT_BMP, makeBmp(8, 8, 24, {})}}), 904);
  for (const auto& j : fake_.jobs) EXPECT_FALSE(j.ended);
  EXPECT_TRUE(tempEmpty());
}

TEST_F(PrintCabinet, ChangeFolderDescChangesWhatIsGivenAndPersistsIt) {
  addFolder(5000);
  ASSERT_EQ(qelDfChangeFolderDesc(5000, nullptr, 0, "New name", 8), 101);  // not started
  ASSERT_EQ(qelDfInitFIO(), 0);
  EXPECT_EQ(qelDfChangeFolderDesc(4999, nullptr, 0, "x", 1), 902);
  ASSERT_EQ(qelDfChangeFolderDesc(5000, nullptr, 0, "New name", 8), 0);
  // Six characters more than the 1024 that are kept, to show that a long owner is cut and not
  // refused.
  const std::string longOwner(1030, 'o');
  int handle = 0, count = 4;
  QelDfFolderDescription out[4];
  ASSERT_EQ(qelDfGetFolderDescription(&handle, &count, out), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(qeldf::comment(out[0]), "New name");
  EXPECT_EQ(qeldf::owner(out[0]), "");
  // A null comment leaves the stored one alone, as the check for "New name" below confirms.
  ASSERT_EQ(qelDfChangeFolderDesc(5000, longOwner.data(), 1030, nullptr, 0), 0);
  // A new list is loaded from the registry, so the checks see what was persisted and not what the
  // running cabinet holds in memory.
  QelwpFolderList loaded;
  loaded.initList();
  EXPECT_EQ(qeldf::comment(loaded.find(5000)->FolderDesc), "New name");
  EXPECT_EQ(qeldf::owner(loaded.find(5000)->FolderDesc), std::string(1024, 'o'));
}

TEST_F(PrintCabinet, DeleteModuleLeavesNoKeyAndConfigurationWithoutWindowsLeavesNoList) {
  addFolder(5000);
  addFolder(5001);
  // No application: nothing is shown, and the list it loaded is freed (the leak check sees it).
  EXPECT_EQ(qelDfConfigModule(0), 0);
  EXPECT_EQ(qelDfDeleteModule(), 0);
  // SetUp created the PrintCabinet key and addFolder the folder list, so both existed before the
  // module was deleted.
  EXPECT_NE(reg().openKey(kQelwpFolderListKey), qelreg::kOk);
  EXPECT_NE(reg().openKey(kQelwpPrintCabinetKey), qelreg::kOk);
  std::vector<std::string> left;
  // Looks one level higher, so that a leftover under some other name would be noticed too.
  reg().subkeys("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager", &left);
  EXPECT_TRUE(left.empty());
}

TEST_F(PrintCabinet, SettingsEntriesWorkWithoutInitOnListsOfTheirOwn) {
  addFolder(5000);
  const std::string file = qeldftest::scratch() + "/export.ini";
  int count = 0;
  ASSERT_EQ(qelDfSaveConfig(file.c_str(), &count), 0);
  EXPECT_EQ(count, 1);
  // With the list gone from the registry, the folder printed to below can only come from the
  // exported file.
  reg().deleteTree(kQelwpFolderListKey);
  ASSERT_EQ(qelDfLoadConfig(file.c_str(), &count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(qelDfInitFIO(), 0);
  EXPECT_EQ(store(5000, {{QELDF_FMT_BMP, makeBmp(8, 8, 24, {})}}), 0);
  // count still holds 1 from the load, so the 0 checked next shows that a failed export resets it.
  EXPECT_EQ(qelDfSaveConfig((qeldftest::scratch() + "/no/such/dir/x.ini").c_str(), &count), 904);
  EXPECT_EQ(count, 0);
}

TEST_F(PrintCabinet, PdfPagesPrintThroughThePageConversion) {
  addFolder(5000, 1);
  ASSERT_EQ(qelDfInitFIO(), 0);
  // PDF sizes are in points of 1/72 inch: 595 x 842 is about 210 x 297 mm, which is A4. The second
  // page has the sides swapped and must keep the paper and change only the orientation.
  ASSERT_EQ(store(5000, {{QELDF_FMT_PDF, qelwptest::pdfOf({{595, 842}, {842, 595}})}}), 0);
  ASSERT_EQ(fake_.jobs.size(), 1u);
  const auto& pages = fake_.jobs[0].pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].settings.dmPaperSize, qelprt::kPaperA4);
  EXPECT_EQ(pages[0].settings.dmOrientation, qelprt::kPortrait);
  EXPECT_EQ(pages[1].settings.dmPaperSize, qelprt::kPaperA4);
  EXPECT_EQ(pages[1].settings.dmOrientation, qelprt::kLandscape);
  // Rendered at 200 dpi, printed at 600 dpi at its original size: three dots a pixel.
  EXPECT_NEAR(pages[0].drawings.at(0).dest.width, pages[0].drawings.at(0).width * 3, 3);
  EXPECT_TRUE(tempEmpty());
}

TEST_F(PrintCabinet, InStoreModeTwoAllBlocksAreOneDataFile) {
  addFolder(5000);
  ASSERT_EQ(qelDfInitFIO(), 0);
  const std::string tiff = qelwptest::tiffOfPages({100, 200, 300});
  int handle = 0;
  ASSERT_EQ(qelDfStoreDoc(5000, &handle, nullptr, 2, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  // The cuts fall anywhere in the TIFF, so no piece is an image by itself and only the joined file
  // can be printed. The last piece takes the remainder of the division: 1000 bytes would go as
  // 333, 333 and 334.
  const size_t third = tiff.size() / 3;
  for (int b = 0; b < 3; ++b) {
    qelwdDBD dbd{};
    dbd.DataFormatCode = QELDF_FMT_TIF;
    ASSERT_EQ(qelDfStoreDDD(handle, nullptr, 0, &dbd), 0);
    const size_t from = third * static_cast<size_t>(b);
    const size_t len = b == 2 ? tiff.size() - from : third;
    // Every piece carries BlockStart and BlockEnd, which in store mode 1 would print it at once;
    // in mode 2 the store waits for DocumentEnd.
    ASSERT_EQ(qelDfStoreData(handle, Flags{1, 1, b == 2 ? 1u : 0u}, tiff.data() + from,
                             static_cast<int>(len), nullptr),
              0);
    // Nothing prints before the document's data are complete.
    if (b < 2) EXPECT_TRUE(fake_.jobs.at(0).pages.empty());
  }
  ASSERT_EQ(fake_.jobs.at(0).pages.size(), 3u);
  EXPECT_EQ(fake_.jobs[0].pages[2].drawings.at(0).width, 300);
  EXPECT_TRUE(fake_.jobs[0].ended);
  EXPECT_TRUE(tempEmpty());
}
