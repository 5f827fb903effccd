// The first stage of a repository store: the conversion modes on tiny fixtures, the page order
// when a page fails, the received file kept once, store mode 2, and the temporary files gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qeldftest.h"
#include "qelnccab.h"
#include "qelncimg.h"
#include "qelncstr.h"
#include "qelncthn.h"
#include "qelwqfixture.h"

namespace {

// Drives the store steps in their required order (storeDocBody, then storeDDDBody and
// storeDataBody for each block, then storeCleanup) on small in-memory documents and checks the
// file list that the final callback receives. The fixture installs an image operations table whose
// replaced entries go through static switches, so a test sets a switch first and then calls
// store(). File contents have to be read inside the callback, because the temporary files are
// expected to be gone once store() returns. The last test calls makeThumbnails directly on a saved
// copy of a target.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 4 x 4 24-bit colour BMP.
std::string colourBmp() {
  // A row is 4 * 3 = 12 bytes, already the multiple of 4 that BMP rows need, so no padding is
  // written; the size is 54 + 12 * 4 = 102.
  const int w = 4, h = 4, row = w * 3, size = 54 + row * h;
  std::string b(static_cast<size_t>(size), '\0');
  // BMP header fields are little-endian, so the lowest byte goes first.
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  // Planes and bits per pixel are 16-bit fields; their high bytes stay zero from the fill.
  b[26] = 1;
  b[28] = 24;
  put32(34, static_cast<uint32_t>(row * h));
  put32(38, 2835);
  put32(42, 2835);
  // The step of 37 makes the three channels of a pixel differ, so the image is colour and not
  // grey: the first pixel is 206, 243, 24.
  for (int i = 54; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<char>(i * 37);
  return b;
}

// Calls bmp_to_jpeg directly and not through the operations table, so the switches in Seams have
// no effect on this fixture. The temporary stream closes at the end of its statement, so the BMP
// is complete on disk before it is converted.
std::string jpegOf(const std::string& bmp) {
  const std::string dir = qeldftest::freshDir("jpeg");
  std::ofstream(dir + "c.bmp", std::ios::binary) << bmp;
  EXPECT_EQ(bmp_to_jpeg((dir + "c.bmp").c_str(), (dir + "c.jpg").c_str(), 75), 0);
  return readAll(dir + "c.jpg");
}

// The members are static because the table holds plain function pointers, which carry no object.
// The switches therefore outlive a test and SetUp must reset them. With every switch at its
// default the calls go straight to the library.
struct Seams {
  static inline int failConvPage = 0;  // qelwvImageConv of this page (from 1) fails
  static inline bool failBmpToJpeg = false;
  static inline int pageNum = 0;       // a page count to report instead of the library's
  static int imageConv(const char* s, const void* d, int page, const char* o, int r, int kind,
                       const QelwvThumbParam* p) {
    // Calls with thumbnail parameters are never failed. Pages count from 1, so the default 0
    // matches none.
    if (p == nullptr && page == failConvPage) return QELWV_RC_BADDATA;
    return qelnc::libraryImageOps().imageConv(s, d, page, o, r, kind, p);
  }
  static int bmpToJpeg(const char* b, const char* j, int q) {
    // Fails calls at quality 75 and lets other qualities through.
    if (failBmpToJpeg && q == 75) return QELWV_RC_FAILED;
    return qelnc::libraryImageOps().bmpToJpeg(b, j, q);
  }
  static int getPageNum(const char* path, int* count) {
    if (pageNum != 0) {
      *count = pageNum;
      return 0;
    }
    return qelnc::libraryImageOps().getPageNum(path, count);
  }
};

class RepositoryStoreStage : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = qeldftest::freshDir("temp");
    // Static, so the pointer handed to setImageOps stays valid after SetUp returns.
    static QelncImageOps ops = qelnc::libraryImageOps();
    ops.imageConv = Seams::imageConv;
    ops.bmpToJpeg = Seams::bmpToJpeg;
    ops.getPageNum = Seams::getPageNum;
    qelnc::setImageOps(&ops);
    Seams::failConvPage = 0;
    Seams::failBmpToJpeg = false;
    Seams::pageNum = 0;
  }
  void TearDown() override { qelnc::setImageOps(nullptr); }

  // Runs a store of the blocks into a folder with the modes B and C; the file list the
  // repository stage gets.
  int store(uint32_t b, uint32_t c, const std::vector<std::pair<uint32_t, std::string>>& blocks,
            std::vector<QelncFileInfo>* files, int storeMode = 1,
            std::vector<std::string>* contents = nullptr) {
    QelncCabinet& cab = qelncCabinet();
    {
      // The cabinet is shared, so each store replaces its options and folder list under the mutex;
      // the scope releases the lock before the store steps run.
      qelsys::MutexLock lock(cab.frame.mutex());
      cab.options.TempDirectory = temp_;
      cab.options.conversions = {{1600, 99}};
      cab.folders = std::make_unique<QelncFolderList>();
      // Built after the options are set, because newFolder takes them as input.
      QelncFolderInfo f = qelnc::newFolder(5000, cab.options);
      f.targetDataFormatB = b;
      f.targetDataFormatC = c;
      const_cast<std::map<uint32_t, QelncFolderInfo>&>(cab.folders->folders()).emplace(5000, f);
    }
    QelncSCBStoreDoc block;
    int rc = qelnc::storeDocBody(cab, block, 5000, storeMode, "own", 3, "com", 3);
    if (rc != 0) return rc;
    for (size_t i = 0; i < blocks.size(); ++i) {
      qelwdDBD dbd{};
      dbd.DataFormatCode = blocks[i].first;
      rc = qelnc::storeDDDBody(block, dbd);
      if (rc != 0) break;
      const std::string& data = blocks[i].second;
      // Every block goes in two pieces, the first flagged as start and the second as end, so
      // appending is exercised too: 19 bytes become 9 and 10.
      const size_t half = data.size() / 2;
      const bool last = i + 1 == blocks.size();
      rc = qelnc::storeDataBody(block, Flags{1, 0, 0}, data.data(), static_cast<int>(half),
                                nullptr, nullptr);
      if (rc != 0) break;
      int doc = 0;
      rc = qelnc::storeDataBody(
          block, Flags{0, 1, last ? 1u : 0u}, data.data() + half,
          static_cast<int>(data.size() - half), &doc,
          [&](QelncSCBStoreDoc& b2, int* id) {
            *files = b2.files;
            // Runs while the temporary files still exist; lastMode_ keeps the mode that
            // pageContentClass needs later.
            for (const auto& f : b2.files) {
              lastMode_ = b2.convMode;
              if (contents) contents->push_back(readAll(f.path));
            }
            *id = 1;
            // This code also ends the loop in store(), which turns it into 0 for the caller.
            return QELDF_RC_FINISHED;
          });
      if (rc != 0) break;
    }
    // Reached after a failed step as well, which the checks for leftover files rely on.
    qelnc::storeCleanup(block);
    return rc == QELDF_RC_FINISHED ? 0 : rc;
  }

  size_t tempFiles() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp_)) ++n;
    return n;
  }

  std::string temp_;
  int lastMode_ = -1;
};

struct Expect {
  uint32_t format;
  bool target;
  int pages;
  uint32_t contentClass;
};

TEST_F(RepositoryStoreStage, ConversionModeTable) {
  const std::string tif3 = qelwqtest::threePageTiff(), bmp = colourBmp(), jpg = jpegOf(bmp);
  struct Case {
    const char* name;
    uint32_t b, c;
    uint32_t format;
    // A reference, not a copy: the strings must outlive the case array.
    const std::string& data;
    std::vector<Expect> files;
  };
  const std::string pdf = "%PDF-1.4 not really";
  const Case cases[] = {
      {"mode 0: one multi-page target", 0, 12, 1011, tif3, {{1011, true, 3, 12}}},
      {"mode 1: a TIFF per page", 1, 10, 1011, tif3,
       {{1011, false, 1, 13}, {1011, false, 1, 13}, {1011, false, 1, 13}}},
      {"mode 10: BMP becomes JPEG", 1, 10, 1012, bmp, {{1018, false, 1, 207}}},
      {"mode 10: JPEG kept", 1, 10, 1018, jpg, {{1018, false, 1, 207}}},
      {"mode 11: BMP kept", 1, 11, 1012, bmp, {{1012, false, 1, 73}}},
      {"mode 12: colour joins a target", 0, 12, 1012, bmp, {{1011, true, 1, 12}}},
      {"mode 13: a colour TIFF", 0, 13, 1012, bmp, {{1011, false, 1, 13}}},
      {"mode 2: PDF kept with the class of Conv", 0, 12, 1600, pdf, {{1600, false, 1, 99}}},
  };
  for (const Case& c : cases) {
    std::vector<QelncFileInfo> files;
    ASSERT_EQ(store(c.b, c.c, {{c.format, c.data}}, &files), 0) << c.name;
    // Stops here on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(files.size(), c.files.size()) << c.name;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].descriptor.DataFormatCode, c.files[i].format) << c.name << " " << i;
      EXPECT_EQ(files[i].target, c.files[i].target) << c.name << " " << i;
      EXPECT_EQ(files[i].pages, c.files[i].pages) << c.name << " " << i;
      EXPECT_EQ(qelnc::pageContentClass(files[i], lastMode_, {{1600, 99}}), c.files[i].contentClass)
          << c.name << " " << i;
    }
    EXPECT_EQ(tempFiles(), 0u) << c.name;
  }
}

TEST_F(RepositoryStoreStage, ModeOneColourBmpWhoseJpegFailsIsKeptAsBmp) {
  Seams::failBmpToJpeg = true;
  std::vector<QelncFileInfo> files;
  ASSERT_EQ(store(1, 10, {{1012, colourBmp()}}, &files), 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].descriptor.DataFormatCode, 1012u);
  EXPECT_EQ(qelnc::pageContentClass(files[0], lastMode_, {}), 73u);
}

TEST_F(RepositoryStoreStage, FailedPageKeepsItsPlaceInModeZero) {
  // Page 1 closes one target, page 2 stays as received and page 3 opens a second target. A single
  // target for pages 1 and 3 would break the page order.
  Seams::failConvPage = 2;
  std::vector<QelncFileInfo> files;
  ASSERT_EQ(store(0, 12, {{1011, qelwqtest::threePageTiff()}}, &files), 0);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files[0].target);
  EXPECT_EQ(files[0].pages, 1);
  EXPECT_FALSE(files[1].target);  // the received file, unconverted, between them
  EXPECT_TRUE(files[2].target);
  EXPECT_EQ(files[2].pages, 1);
}

TEST_F(RepositoryStoreStage, ModeTwelveFailureFailsTheStoreAndLeavesNoFile) {
  // The BMP's only page fails, and the code must come back unchanged.
  Seams::failConvPage = 1;
  std::vector<QelncFileInfo> files;
  EXPECT_EQ(store(0, 12, {{1012, colourBmp()}}, &files), QELWV_RC_BADDATA);
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(RepositoryStoreStage, ReceivedFileOfManyPagesIsListedOnce) {
  // Claims three pages for files kept as received; one entry per page would give three.
  Seams::pageNum = 3;
  std::vector<QelncFileInfo> files;
  ASSERT_EQ(store(0, 11, {{1600, "%PDF three pages"}}, &files), 0);
  EXPECT_EQ(files.size(), 1u);
  files.clear();
  ASSERT_EQ(store(0, 11, {{1012, colourBmp()}}, &files), 0);
  EXPECT_EQ(files.size(), 1u);
}

TEST_F(RepositoryStoreStage, StoreModeTwoCollectsEveryBlockInOneFile) {
  std::vector<QelncFileInfo> files;
  std::vector<std::string> contents;
  ASSERT_EQ(store(0, 12, {{1600, "first-"}, {1600, "second"}}, &files, 2, &contents), 0);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0], "first-second");
}

TEST_F(RepositoryStoreStage, TargetIsListedWhateverTheLastBlocksMode) {
  std::vector<QelncFileInfo> files;
  // The last block is kept unconverted, yet the target begun by the first block must still be
  // listed, and ahead of it.
  ASSERT_EQ(store(0, 12, {{1011, qelwqtest::threePageTiff()}, {1600, "%PDF last"}}, &files), 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].target);
  EXPECT_EQ(files[0].pages, 3);
  EXPECT_EQ(files[1].descriptor.DataFormatCode, 1600u);
}

TEST_F(RepositoryStoreStage, StoreDocRefusals) {
  QelncSCBStoreDoc block;
  EXPECT_EQ(qelnc::storeDocBody(qelncCabinet(), block, 5000, 3, "", 0, "", 0),
            QELDF_RC_BAD_STORE_MODE);
  EXPECT_EQ(qelnc::storeDocBody(qelncCabinet(), block, 4999, 1, "", 0, "", 0), QELDF_RC_NO_FOLDER);
}

TEST_F(RepositoryStoreStage, ThumbnailsOfATargetHaveDistinctPartsAndFollowEndPage) {
  std::vector<QelncFileInfo> files;
  // Keep the target: the stage copies the list before the cleanup removes it.
  QelncCabinet& cab = qelncCabinet();
  (void)cab;
  std::vector<std::string> contents;
  ASSERT_EQ(store(0, 12, {{1011, qelwqtest::threePageTiff()}}, &files, 1, &contents), 0);
  // The stored target is already deleted, so its saved bytes are written to a new file and the
  // copied entry is pointed at it.
  const std::string tif = temp_ + "keep.tif";
  std::ofstream(tif, std::ios::binary) << contents[0];
  QelncSCBStoreDoc block;
  // This block never passes through storeDocBody, so its settings and folder are filled in by
  // hand.
  block.settings.TempDirectory = temp_;
  block.folder = qelnc::newFolder(5000, QelncOptions{});
  QelncFileInfo f = files[0];
  f.path = tif;
  // Parts start at 65536 and add the page index. With an end page of 2 and a first index of 1, the
  // file's first page is page 2 of the document, so only 65536 + 1 = 65537 is expected. The all
  // flag overrides the end page, and an end page of 0 without it gives none.
  for (auto [all, end, firstIndex, expected] :
       {std::tuple{0u, 1u, 0u, std::vector<uint32_t>{65536}},
        std::tuple{1u, 1u, 0u, std::vector<uint32_t>{65536, 65537, 65538}},
        std::tuple{0u, 2u, 1u, std::vector<uint32_t>{65537}},
        std::tuple{0u, 0u, 0u, std::vector<uint32_t>{}}}) {
    block.folder.thumbAll = all;
    block.folder.thumbEndPage = end;
    std::vector<uint32_t> parts;
    ASSERT_EQ(qelnc::makeThumbnails(block, f, firstIndex,
                                    [&](const std::string& jpg, uint32_t part) {
                                      EXPECT_FALSE(readAll(jpg).empty());
                                      parts.push_back(part);
                                      return 0;
                                    }),
              0);
    EXPECT_EQ(parts, expected);
  }
}

}  // namespace
