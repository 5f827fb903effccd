// Tests of the file cabinet's store pipeline (qelwq_core): the files placed for each data
// format, input format, page count and store mode; the description file; conversion failures;
// names that are taken; temporary files on another file system; failing writes and aborts,
// after which the temporary directory is empty.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "qelini.h"
#include "qelwqimg.h"
#include "qelwqtest.h"

namespace {

using namespace qelwqtest;

// Runs whole documents through the store bodies and judges the result by what lies on disk, in the
// registry and in the trace. A test writes folder 4096 with startFolder, calls store with a list
// of blocks, then compares the listings of target_ and temp_ and often the description file. Table
// tests renew target_ and delete the registry key before each startFolder, so that numbering
// begins afresh. Failures are injected through setImageOps and setWriteFn, whose settings are
// shared by the whole process and must be undone after use.
class FileCabinetStore : public CabinetTest {
 protected:
  // An ASSERT that fails leaves the test body at once, possibly with a hook still installed, so
  // both are reset here and not only in the tests. The base class then stops the cabinet.
  void TearDown() override {
    qelwq::setImageOps(nullptr);
    qelwq::setWriteFn(nullptr);
    CabinetTest::TearDown();
  }
  // One folder 4096 into target_ with the given formats.
  void startFolder(uint32_t dataFormat, uint32_t dataFileName = 0, uint32_t nextDocId = 1) {
    // The record copies target_ as it is now, so a test that wants a fresh directory must assign
    // target_ before this call. Calling it again within a test is fine, since start() stops a
    // running cabinet before starting it with the new record.
    auto f = folderRecord(4096, target_);
    f->DataFormat = dataFormat;
    f->DataFileName = dataFileName;
    f->DocDescFile = 1;
    f->NextDocId = nextDocId;
    f->UserString = "usr";
    start({f.get()});
  }
  void expectTempEmpty() { EXPECT_EQ(listing(temp_), std::vector<std::string>{}) << temp_; }
};

TEST_F(FileCabinetStore, FilesPlacedByDataFormatInputFormatPagesAndStoreMode) {
  const std::string tif3 = tiff(3), tif2 = tiff(2), jpg = jpeg(), bmp1 = bmp();
  struct Case {
    const char* what;
    uint32_t dataFormat;
    std::vector<Block> blocks;
    int mode;
    std::vector<std::string> files;  // in the target directory, "1.DSC" aside
    // A count above 0 is compared with the pages the image library finds, and -1 only asks that
    // the file exists.
    std::vector<std::pair<std::string, int>> pages;  // file -> pages it holds
    // The expected DocBlockNum, which follows converted pages and not blocks. A three-page TIFF
    // gives 3 and a PDF alone gives 0. Two TIFF pages followed by a PDF give 2, although the PDF's
    // file is numbered 00000003.
    int blockNum;
  };
  const Case cases[] = {
      {"multi-page TIFF of a three-page TIFF", 0, {{1011, tif3}}, 1, {"00000001.TIF"},
       {{"00000001.TIF", 3}}, 3},
      {"a PDF is stored as delivered", 0, {{1600, kPdf}}, 1, {"00000001.PDF"}, {}, 0},
      {"a BMP page joins the TIFF (as JPEG first)", 0, {{1012, bmp1}}, 1, {"00000001.TIF"},
       {{"00000001.TIF", 1}}, 1},
      {"blocks of TIFF and JPEG make one TIFF", 0, {{1011, tif2}, {1018, jpg}}, 1,
       {"00000001.TIF"}, {{"00000001.TIF", 3}}, 3},
      {"converted pages stay when the last block is stored as delivered", 0,
       {{1011, tif2}, {1600, kPdf}}, 1, {"00000001/"},
       {{"00000001/00000000.TIF", 2}, {"00000001/00000003.PDF", -1}}, 2},
      {"XDW and 1400 blocks keep their data", 0, {{1017, "xdw"}}, 1, {"00000001.XDW"}, {}, 0},
      {"a 1400 block is DAT", 1, {{1400, "text"}}, 1, {"00000001.DAT"}, {}, 0},
      {"a file per page: a document directory", 1, {{1011, tif2}}, 1, {"00000001/"},
       {{"00000001/00000001.TIF", 1}, {"00000001/00000002.TIF", 1}}, 2},
      {"a file per page: BMP becomes JPEG", 1, {{1012, bmp1}}, 1, {"00000001.JPG"},
       {{"00000001.JPG", 1}}, 1},
      {"a file per page: JPEG stays", 1, {{1018, jpg}}, 1, {"00000001.JPG"}, {}, 1},
      {"as delivered", 2, {{1011, tif3}}, 1, {"00000001.TIF"}, {{"00000001.TIF", 3}}, 0},
      {"store mode 2: one page file for the document", 0, {{1011, tif3}}, 2, {"00000001.TIF"},
       {{"00000001.TIF", 3}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order matters: the new directory must be in target_ before startFolder records it, and
    // the old key must go first so that nothing of the previous case's folder remains. Each case
    // can then expect document 1.
    target_ = qeldftest::freshDir("target");
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    startFolder(c.dataFormat);
    const StoreResult r = store(4096, c.blocks, c.mode);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.docId, 1);
    std::vector<std::string> want = c.files;
    want.push_back("1.DSC");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(target_), want);
    for (const auto& [file, pages] : c.pages) {
      if (pages > 0) EXPECT_EQ(pagesOf(target_ + file), pages) << file;
      if (pages < 0) EXPECT_TRUE(fs::exists(target_ + file)) << file;
    }
    const uint32_t first = c.blocks[0].format;
    // Picks the cases whose first file must equal the first block byte for byte. The TIFF followed
    // by a PDF stays out, as its first format is 1011 under data format 0 and files[0] is a
    // directory there.
    if (c.dataFormat == 2 || first == 1600 || first == 1017 || (first == 1018 && c.dataFormat == 1)) {
      EXPECT_EQ(readFile(target_ + c.files[0]), c.blocks[0].data);  // bytes as delivered
    }
    qelini::Profile dsc;
    ASSERT_EQ(qelini::load(target_ + "1.DSC", &dsc), 0);
    // The default of -1 tells a missing key from a stored 0, which several cases expect.
    EXPECT_EQ(dsc.getInt("DocumentDescription", "DocBlockNum", -1), c.blockNum);
    expectTempEmpty();
  }
}

TEST_F(FileCabinetStore, DescriptionFileKeysOrderAndTexts) {
  startFolder(0);
  // CR and LF each turn into one space, hence the two spaces between the names in the expected
  // text. A line break kept in a value would split its line in the description file.
  const std::string owner = "Ann\r\nSmith";
  const StoreResult r = store(4096, {{1011, tiff(1)}}, 1, owner, "line1\nline2");
  ASSERT_EQ(r.rc, 0);
  const std::string text = readFile(target_ + "1.DSC");
  const std::string file = target_ + "00000001.TIF";
  const std::string size = std::to_string(fs::file_size(file));
  // DocSize comes last but belongs to "DocumentDescription".
  const std::string stamp = text.substr(text.find("DocCreateDateTime=") + 18, 14);
  // The stamp is cut out of the text under test, so this comparison fixes its place and length but
  // not its content. The check for digits below covers that part.
  EXPECT_EQ(text, "[DocumentDescription]\nDocID=1\nDocOwnerName=Ann  Smith\n"
                  "DocComment=line1 line2\nDocCreateDateTime=" + stamp +
                      "\nDocBlockNum=1\nDocSize=" + size + "\n[DataFiles]\nDATA1=" + file + "\n");
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);

  // Texts longer than 1024 bytes are cut before a character that does not fit.
  std::string longOwner;
  // This character takes 3 bytes in UTF-8, so 400 of them make 1200 bytes. Within 1024 bytes 341
  // whole characters fit, which is 341 * 3 = 1023, and the 342nd would need bytes 1024 to 1026.
  for (int i = 0; i < 400; ++i) longOwner += "日";
  ASSERT_EQ(store(4096, {{1011, tiff(1)}}, 1, longOwner, "c").rc, 0);
  qelini::Profile dsc;
  ASSERT_EQ(qelini::load(target_ + "2.DSC", &dsc), 0);
  EXPECT_EQ(dsc.getString("DocumentDescription", "DocOwnerName", ""), longOwner.substr(0, 1023));
}

// The seam over the image library: a chosen call fails with a chosen code.
struct Seam {
  // Zero passes the call on to the image library; another value is returned in its place and the
  // library is not called. The fields are static because the lambdas in ops() must capture nothing
  // to serve as plain function pointers.
  static inline int getPageNum = 0, imageConv = 0, appFileTiff = 0, bmpToJpeg = 0;
  // With failConvAtCall at 0 every conversion returns the chosen code. With 2 only the second one
  // since reset() does, so the first page of a two-page TIFF is really converted.
  static inline int convCalls = 0, failConvAtCall = 0;
  static void reset() {
    getPageNum = imageConv = appFileTiff = bmpToJpeg = 0;
    convCalls = 0;
    failConvAtCall = 0;
  }
  static const QelwqImageOps* ops() {
    // The table is static because setImageOps is handed its address, which must stay valid while
    // stores run.
    static const QelwqImageOps o{
        [](const char* p, int* n) {
          return getPageNum != 0 ? getPageNum : qelwq::libraryImageOps().getPageNum(p, n);
        },
        [](const char* s, const void* d, int page, const char* out, int r, int kind,
           const void* param) {
          // Counted before the comparison, so the first conversion is call 1.
          ++convCalls;
          if (imageConv != 0 && (failConvAtCall == 0 || failConvAtCall == convCalls)) {
            return imageConv;
          }
          return qelwq::libraryImageOps().imageConv(s, d, page, out, r, kind, param);
        },
        [](const char* t, const char* p) {
          return appFileTiff != 0 ? appFileTiff : qelwq::libraryImageOps().appFileTiff(t, p);
        },
        [](const char* b, const char* j, int q) {
          return bmpToJpeg != 0 ? bmpToJpeg : qelwq::libraryImageOps().bmpToJpeg(b, j, q);
        }};
    return &o;
  }
};

// The same code has different effects depending on where it arises: 1200 from imageConv fails the
// store and places nothing, while 1200 from appFileTiff or bmpToJpeg only changes which files are
// placed and the store returns 0.
TEST_F(FileCabinetStore, Only1200FromThePageConversionEndsAStore) {
  const std::string tif2 = tiff(2), bmp1 = bmp();
  struct Case {
    const char* what;
    uint32_t dataFormat;
    Block block;
    // The codes given to the Seam fields, in the order the rows list them. For example 0, 1200, 2,
    // 0, 0 lets page 1 convert and fails page 2 with 1200, and the expected empty listing shows
    // that page 1 is not placed either.
    int getPageNum, imageConv, failAt, appFileTiff, bmpToJpeg;
    int rc;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"1200 from the conversion", 0, {1011, tif2}, 0, 1200, 0, 0, 0, 1200, {}},
      {"1200 from the conversion, a file per page", 1, {1011, tif2}, 0, 1200, 2, 0, 0,
       1200, {}},
      {"another conversion failure keeps the page as delivered", 1, {1011, tif2}, 0,
       1202, 2, 0, 0, 0, {"00000001/", "1.DSC"}},
      {"uncountable pages: the block as delivered", 0, {1011, tif2}, 1202, 0, 0, 0, 0, 0,
       {"00000001.TIF", "1.DSC"}},
      {"a failed append keeps the page a TIFF of its own", 0, {1011, tif2}, 0, 0, 0, 1200,
       0, 0, {"00000001/", "1.DSC"}},
      {"a failed BMP to JPEG keeps the BMP", 1, {1012, bmp1}, 0, 0, 0, 0, 1200, 0,
       {"00000001.BMP", "1.DSC"}},
      {"a failed BMP to JPEG still joins the TIFF", 0, {1012, bmp1}, 0, 0, 0, 0, 1200, 0,
       {"00000001.TIF", "1.DSC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target_ = qeldftest::freshDir("target");
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    startFolder(c.dataFormat);
    // The Seam fields keep their values between cases. A call count left over from an earlier case
    // would already be past 2, and the failure meant for the second conversion would never come.
    Seam::reset();
    Seam::getPageNum = c.getPageNum;
    Seam::imageConv = c.imageConv;
    Seam::failConvAtCall = c.failAt;
    Seam::appFileTiff = c.appFileTiff;
    Seam::bmpToJpeg = c.bmpToJpeg;
    qelwq::setImageOps(Seam::ops());
    EXPECT_EQ(store(4096, {c.block}).rc, c.rc);
    qelwq::setImageOps(nullptr);
    // Compared without sorting, so the rows must list names in sorted order: "00000001..." comes
    // before "1.DSC" because '0' sorts before '1'.
    EXPECT_EQ(listing(target_), c.files);
    expectTempEmpty();
  }
  // The kept page of "another conversion failure" is the delivered two-page file.
  EXPECT_NE(traceText().find("qelwvImageConv() failed"), std::string::npos);
  EXPECT_NE(traceText().find("qelwvAppFileTiff() failed"), std::string::npos);
  EXPECT_NE(traceText().find("bmp_to_jpeg() failed"), std::string::npos);
}

// A BMP page becomes a JPEG at quality 75 before it joins the TIFF as a colour page (kind 15);
// a file per page keeps it a JPEG at quality 75; other pages take kind 9.
TEST_F(FileCabinetStore, BmpPagesGoThroughJpegAtQuality75) {
  // Static so that the lambdas below can record into them without a capture. They are cleared for
  // each data format.
  static std::vector<int> qualities, kinds;
  static const QelwqImageOps record{
      qelwq::libraryImageOps().getPageNum,
      [](const char* s, const void* d, int page, const char* out, int r, int kind, const void* p) {
        kinds.push_back(kind);
        return qelwq::libraryImageOps().imageConv(s, d, page, out, r, kind, p);
      },
      qelwq::libraryImageOps().appFileTiff,
      [](const char* b, const char* j, int q) {
        qualities.push_back(q);
        return qelwq::libraryImageOps().bmpToJpeg(b, j, q);
      }};
  const std::string bmp1 = bmp(), tif1 = tiff(1);
  for (uint32_t dataFormat : {0u, 1u}) {
    SCOPED_TRACE(dataFormat);
    target_ = qeldftest::freshDir("target");
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    startFolder(dataFormat);
    qualities.clear();
    kinds.clear();
    qelwq::setImageOps(&record);
    ASSERT_EQ(store(4096, {{1012, bmp1}, {1011, tif1}}).rc, 0);
    qelwq::setImageOps(nullptr);
    EXPECT_EQ(qualities, std::vector<int>{75});
    // Under data format 0 both pages pass through imageConv, the BMP's with 15 and the TIFF's with
    // 9. With a file per page the BMP is finished once it is a JPEG, so only the TIFF's 9 is
    // recorded.
    EXPECT_EQ(kinds, dataFormat == 0 ? (std::vector<int>{15, 9}) : std::vector<int>{9});
  }
  // The JPEG made of the BMP is what was placed (a file per page).
  EXPECT_EQ(listing(target_ + "00000001"),
            (std::vector<std::string>{"00000001.JPG", "00000002.TIF"}));
  // target_ still names the directory of the last pass, data format 1. FF D8 are the two bytes
  // that open a JPEG.
  EXPECT_EQ(readFile(target_ + "00000001/00000001.JPG").substr(0, 2), "\xFF\xD8");
}

// The folder starts at number 5 and the target already holds something that claims it. The store
// must pass over the number as a whole, even if only the description file or a name in another
// case is in the way.
TEST_F(FileCabinetStore, TakenNamesAreNeverOverwritten) {
  struct Case {
    const char* what;
    std::vector<std::string> present;  // "name/" is a directory
    uint32_t dataFormat;
    uint32_t docId;
  };
  const Case cases[] = {
      {"TIF 5 present", {"00000005.TIF"}, 0, 6},
      {"tif 5 in another case", {"00000005.tif"}, 0, 6},
      {"5.DSC present without data", {"5.DSC"}, 0, 6},
      {"5.dsc in another case", {"5.dsc"}, 0, 6},
      {"a directory 00000005", {"00000005/"}, 0, 6},
      {"a bare name 00000005", {"00000005"}, 0, 6},
      {"a document directory: 00000005.x present", {"00000005.x"}, 1, 6},
      {"5 and 6 taken", {"00000005.PDF", "00000006.TIF"}, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target_ = qeldftest::freshDir("target");
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    for (const std::string& p : c.present) {
      if (p.back() == '/') {
        fs::create_directory(target_ + p);
      } else {
        writeFile(target_ + p, "keep");
      }
    }
    startFolder(c.dataFormat, 0, 5);
    // Data format 1 gets two pages so that the document becomes a directory, the case in which
    // 00000005.x must also block the number. One page would make a plain file.
    const StoreResult r = store(4096, {{1011, tiff(c.dataFormat == 1 ? 2 : 1)}});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.docId, static_cast<int>(c.docId));
    for (const std::string& p : c.present) {
      if (p.back() != '/') EXPECT_EQ(readFile(target_ + p), "keep") << p;
    }
    uint32_t next = 0;
    ASSERT_EQ(qelreg::Registry::machine().getDword(qelwq::folderKey(4096), "NextDocId", &next),
              qelreg::kOk);
    // With 5 and 6 taken the document gets 7 and the registry must hold 8.
    EXPECT_EQ(next, c.docId + 1);  // saved after the store
  }
}

// Stores end out of order: a store opened before others ended searches from the folder's number
// as it is when it places its files, and an older number reported late never moves it back.
TEST_F(FileCabinetStore, NextDocIdOnlyMovesOnAndAStoreSearchesFromItsValueThen) {
  startFolder(0);
  QelwqCabinet& cab = qelwqCabinet();
  QelwqSCBStoreDoc early;  // opened while NextDocId is 1
  ASSERT_EQ(qelwqStoreDocBody(cab, early, 4096, 1, "o", 1, "c", 1), 0);
  ASSERT_EQ(store(4096, {{1011, tiff(1)}}).docId, 1);
  ASSERT_EQ(store(4096, {{1011, tiff(1)}}).docId, 2);
  // The reported value is the next free number, not the one used: the store that took 1 reports 2.
  // By now two stores have ended and the folder stands at 3, which must remain.
  cab.documentStored(4096, 2);  // the late end of a store that took 1
  EXPECT_EQ(cab.nextDocId(4096, 0), 3u);
  qelwdDBD dbd{};
  dbd.DataFormatCode = 1011;
  ASSERT_EQ(qelwqStoreDDDBody(early, dbd), 0);
  const std::string page = tiff(1);
  int id = 0;
  // The whole page goes in one call, so all three flags are set: start of the block, end of the
  // block and end of the document. The store was opened when the number was 1, yet it must receive
  // 3.
  const int rc = qelwqStoreDataBody(cab, early, Flags{1, 1, 1}, page.data(),
                                    static_cast<int>(page.size()), &id);
  qelwqStoreAbort(early);
  EXPECT_TRUE(rc == 0 || rc == QELDF_RC_FINISHED) << rc;
  EXPECT_EQ(id, 3);

  struct Step {
    // The steps build on one another, each starting from the number the one before left. A report
    // of 9 after 10 is late and ignored. A report of 1 at INT32_MAX is the wrap and is accepted,
    // and INT32_MAX reported after that counts as old, so the number stays 1.
    uint32_t reported, expected;
  } steps[] = {{10, 10}, {9, 10}, {1000000000, 1000000000}, {2000000000, 2000000000},
               {INT32_MAX, INT32_MAX}, {1, 1}, {INT32_MAX, 1}};  // over INT32_MAX to 1
  for (const Step& st : steps) {
    cab.documentStored(4096, st.reported);
    EXPECT_EQ(cab.nextDocId(4096, 0), st.expected) << st.reported;
  }
  uint32_t saved = 0;
  ASSERT_EQ(qelreg::Registry::machine().getDword(qelwq::folderKey(4096), "NextDocId", &saved),
            qelreg::kOk);
  EXPECT_EQ(saved, 1u);
}

// A rename cannot cross file systems, so finished pages have to reach the target by another way
// and their temporary files must still disappear.
TEST_F(FileCabinetStore, TemporaryDirectoryOnAnotherFileSystem) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  startFolder(1);
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::string other = "/dev/shm/qelwq-store-" + std::to_string(getpid()) + "/";
  fs::remove_all(other);
  fs::create_directories(other);
  // Must come after startFolder, because start() sets the cabinet's temporary directory to temp_.
  setTempDirectory(other);
  const StoreResult r = store(4096, {{1011, tiff(2)}});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(listing(target_ + "00000001"),
            (std::vector<std::string>{"00000001.TIF", "00000002.TIF"}));
  EXPECT_EQ(listing(other), std::vector<std::string>{});
  fs::remove_all(other);
}

// Each failure must clean up in two places: nothing may stay in the temporary directory, and the
// target may not show a partial document or a description file.
TEST_F(FileCabinetStore, FailingWritesAndAbortsLeaveNoTemporaryFile) {
  startFolder(0);
  struct Case {
    const char* what;
    int err;
    int rc;
  } cases[] = {{"disk full", ENOSPC, 904}, {"quota", EDQUOT, 904}, {"I/O error", EIO, 110}};
  static int gErr = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gErr = c.err;
    // Behaves like a failing write(2), with errno set and -1 returned. The code comes through the
    // static gErr, since a lambda used as a function pointer cannot capture c.
    qelwq::setWriteFn([](int, const void*, size_t) -> long {
      errno = gErr;
      return -1;
    });
    EXPECT_EQ(store(4096, {{1011, tiff(2)}}).rc, c.rc);
    qelwq::setWriteFn(nullptr);
    expectTempEmpty();
    EXPECT_EQ(listing(target_), std::vector<std::string>{});
  }
  // A write that fails after some pages of a second block were written.
  static int gCalls = 0;
  gCalls = 0;
  qelwq::setWriteFn([](int fd, const void* d, size_t n) -> long {
    // The first two writes reach the disk and all later ones fail, so real data is present when
    // the store has to give up.
    if (++gCalls > 2) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, d, n);
  });
  EXPECT_EQ(store(4096, {{1011, tiff(2)}, {1011, tiff(1)}}).rc, 904);
  qelwq::setWriteFn(nullptr);
  expectTempEmpty();
  EXPECT_EQ(listing(target_), std::vector<std::string>{});
  EXPECT_NE(traceText().find("write:No space left on device"), std::string::npos);

  // Aborted after the first block: its converted pages and the TIFF under way go.
  EXPECT_EQ(store(4096, {{1011, tiff(2)}, {1011, tiff(1)}}, 1, "o", "c", 1).rc, -2);
  expectTempEmpty();
  EXPECT_EQ(listing(target_), std::vector<std::string>{});

  // Every failure left the numbers free: the next temporary file is T1.TMP again.
  std::string path;
  QelwqOptions opts;
  opts.TempDirectory = temp_;
  ASSERT_EQ(qelwq::makeStoreTempFile(opts, &path), 0);
  EXPECT_EQ(path, temp_ + "T1.TMP");
}

// In the comment format outer blanks are dropped and each slash becomes an underscore, so "  a/b
// " gives a_b. Dots stay, but without slashes "../../etc/passwd" is a single file name inside the
// target. Format 1 has a test of its own below.
TEST_F(FileCabinetStore, FileNameFormats) {
  struct Case {
    const char* what;
    uint32_t format;
    std::string comment;
    std::string name;  // of the placed TIF, without the extension
  };
  const Case cases[] = {
      {"number", 0, "c", "00000001"},
      {"user string", 2, "c", "usr00000001"},
      {"comment, cleaned", 3, "  a/b  ", "a_b00000001"},
      {"comment with path tricks", 3, "../../etc/passwd", ".._.._etc_passwd00000001"},
      {"a format outside 0 to 3 is 0", 7, "c", "00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target_ = qeldftest::freshDir("target");
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    startFolder(0, c.format);
    ASSERT_EQ(store(4096, {{1011, tiff(1)}}, 1, "o", c.comment).rc, 0);
    std::vector<std::string> want{"1.DSC", c.name + ".TIF"};
    // The place of 1.DSC depends on the name: 00000001.TIF and the name beginning with dots sort
    // before it, usr and a_b after it.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(target_), want);
  }
  EXPECT_NE(traceText().find("DataFileName 7 of folder 4096 taken as 0"), std::string::npos);
}

TEST_F(FileCabinetStore, TwoDocumentsInOneSecondUnderTheTimeFormatGetTwoSeconds) {
  startFolder(2 /* as delivered */, 1);
  const StoreResult a = store(4096, {{1600, kPdf}});
  const StoreResult b = store(4096, {{1600, kPdf}});
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(a.docId, 1);
  EXPECT_GE(b.docId, 2);  // the number reached when a free second came
  std::vector<std::string> names;
  for (const std::string& n : listing(target_)) {
    // A time name is 14 digits plus ".PDF", 18 characters in all, which leaves the description
    // files out.
    if (n.size() == 18 && n.substr(14) == ".PDF") names.push_back(n.substr(0, 14));
  }
  ASSERT_EQ(names.size(), 2u);
  // Both stores may fall into the same second, in which case the second one must move on to a free
  // time instead of replacing the first file.
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(names[0].find_first_not_of("0123456789"), std::string::npos);
}

// Folder 4097 was never written and -1 is no folder number, so both give 902. Mode 3 on an
// existing folder gives 133; the other tests store with modes 1 and 2.
TEST_F(FileCabinetStore, StoreDocRefusals) {
  startFolder(0);
  EXPECT_EQ(store(4097, {{1011, "x"}}).rc, 902);
  EXPECT_EQ(store(4096, {{1011, "x"}}, 3).rc, 133);
  EXPECT_EQ(store(-1, {{1011, "x"}}).rc, 902);
  expectTempEmpty();
}

}  // namespace
