// qelwpcups_test.cpp - the built qelwp.so as its callers meet it (loaded through the cabinet
// list, called through its entry table), printing into the queue "qeltest" of the private
// scheduler that the CTest fixture qelwp_cupsd started. Jobs are waited for with a bound and
// read back with poppler.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qeldftest.h"
#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwfiol.h"
#include "qelwpfake.h"
#include "qelwplst.h"
#include "qelwpopt.h"
#include "qelwqfixture.h"
#include "qelwqtmp.h"

namespace fs = std::filesystem;

namespace {

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// A missing or empty file gives an empty string, because a failed getline leaves the line empty.
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The jobs in dir (their numbers), waiting up to 20 s until there are at least n.
std::vector<std::string> waitJobs(const std::string& dir, size_t n) {
  std::vector<std::string> jobs;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The directory is read before the clock is checked, so n = 0 returns at once with the jobs
  // already there. After the 20 s the list may still be shorter than n, which is why callers
  // compare its size themselves.
  do {
    jobs.clear();
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".args") jobs.push_back(e.path().stem().string());
    }
    if (jobs.size() >= n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  // Sorted as numbers, because as text "10" would come before "9" and jobs.back() would not be the
  // newest job. A stem that does not start with a number makes std::stoi throw.
  std::sort(jobs.begin(), jobs.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a) < std::stoi(b);
  });
  return jobs;
}

// Points the process at the scheduler (the connection CUPS keeps goes with the old name).
void useServer(const std::string& server) {
  // The variable is set first: the null server name sends CUPS back to its default, which it takes
  // from CUPS_SERVER.
  setenv("CUPS_SERVER", server.c_str(), 1);
  cupsSetServer(nullptr);
}

// Each test gets an emptied registry tree, a fresh temporary directory and its own load of the
// cabinet. Folders have to be added before qelDfInitFIO, which the tests call themselves.
class PrintThroughScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("QELWP_CUPS_DIR");
    ASSERT_NE(d, nullptr) << "run through ctest: the fixture qelwp_cupsd starts the scheduler";
    dir_ = d;
    // Skipping here also keeps the test body from running; the file's first line becomes the
    // reason shown.
    if (fs::exists(dir_ + "/skip")) GTEST_SKIP() << firstLine(dir_ + "/skip");
    ASSERT_TRUE(fs::exists(dir_ + "/server")) << "the private scheduler did not start";
    useServer(firstLine(dir_ + "/server"));
    // Emptied before anything is written, so that the TempDirectory value set below is not deleted
    // again.
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    temp_ = qeldftest::freshDir("temp");
    ASSERT_EQ(reg().setString(kQelwpPrintCabinetKey, "TempDirectory", temp_), qelreg::kOk);
    setenv("LC_ALL", "C", 1);
    list_ = std::make_unique<QelwfFioList>();
    id_ = list_->addFio(QELWP_SO, "");
    ASSERT_NE(id_, 0u);
    e_ = &list_->findFio(id_)->entries;
    // The scheduler's job directory is shared by the tests, so they count from this number and not
    // from zero.
    before_ = waitJobs(jobsDir(), 0).size();
  }
  void TearDown() override {
    // SetUp can end early by a failed assertion or a skip, and TearDown still runs then, with e_
    // still null.
    if (e_ != nullptr) e_->qelDfTermFIO();
    unsetenv("LC_ALL");
  }
  std::string jobsDir() const { return dir_ + "/jobs"; }

  // Registers the folder through a list of its own, not through the loaded cabinet. The 600 dpi
  // and 2 copies set here are what the job's arguments are checked against later.
  void addFolder(uint32_t n, const std::string& printer, int autoPaper) {
    QelwpFolderList list;
    list.initList();
    auto r = std::make_unique<QelwpFolderInfo>(n);
    r->PrinterName = printer;
    qelprt::DevMode dm = qelprt::makeDevMode(printer);
    dm.dmPrintQuality = 600;
    dm.dmCopies = 2;
    r->setSettings(dm);
    r->AutoPaperSize = autoPaper;
    ASSERT_TRUE(list.addFolder(std::move(r)));
  }

  struct Block {
    uint32_t format;
    std::string data;
  };
  // Stores the blocks; the first failure, or 0. Before the last block, between() runs.
  int store(int folder, const std::vector<Block>& blocks, const std::function<void()>& between = {}) {
    // The return code of each call decides whether the next one is made: the document is opened
    // once, then each block gives its format first and its data second. A non-zero code ends the
    // loop and is returned as it is.
    int handle = 0;
    int rc = e_->qelDfStoreDoc(folder, &handle, nullptr, 1, nullptr, 0, "o", 1, "c", 1);
    for (size_t i = 0; rc == 0 && i < blocks.size(); ++i) {
      // Only the final block carries 1 in the third flag. With two blocks the flags are {1, 1, 0}
      // and then {1, 1, 1}.
      const bool last = i + 1 == blocks.size();
      if (last && between) between();
      qelwdDBD dbd{};
      dbd.DataFormatCode = blocks[i].format;
      rc = e_->qelDfStoreDDD(handle, nullptr, 0, &dbd);
      if (rc == 0) {
        int doc = -1;
        rc = e_->qelDfStoreData(handle, Flags{1, 1, last ? 1u : 0u}, blocks[i].data.data(),
                                static_cast<int>(blocks[i].data.size()), &doc);
      }
    }
    return rc;
  }

  std::string dir_, temp_;
  std::unique_ptr<QelwfFioList> list_;
  uint32_t id_ = 0;
  // Points into the entry held by list_ and is not owned, so it is usable only while list_ lives.
  const QelDfEntryTable* e_ = nullptr;
  size_t before_ = 0;
};

}  // namespace

TEST_F(PrintThroughScheduler, ExportsExactlyTheCabinetInterfaceWithoutCopyMoveAndErrorText) {
  qeldftest::expectExactExports(
      *e_, QELWP_SO, {QELDF_SLOT_COPY_DOC, QELDF_SLOT_MOVE_DOC, QELDF_SLOT_GET_ERROR_MSG});
  EXPECT_EQ(id_, 2u);
  EXPECT_EQ(e_->qelDfGetModuleID(), 3);
  int handle = 0;
  // SetUp emptied the registry tree, and neither a folder 6000 nor a qelDfInitFIO call precedes
  // this store.
  EXPECT_EQ(e_->qelDfStoreDoc(6000, &handle, nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0), 101);
}

TEST_F(PrintThroughScheduler, ATiffPageAndAJpegPageArriveAsOneJobOfTwoPages) {
  addFolder(6000, "qeltest", 1);
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  // 1700 by 2300 pixels at 200 dpi are 8.5 by 11.5 inches, about 216 by 292 mm, for which A4 is
  // expected. The JPEG is wider than it is high and is expected on a landscape sheet.
  ASSERT_EQ(store(6000, {{QELDF_FMT_TIF, qelwptest::tiffOf(1700, 2300, 200)},
                         {QELDF_FMT_JPG, qelwptest::jpegOf(400, 300)}}),
            0);
  const std::vector<std::string> jobs = waitJobs(jobsDir(), before_ + 1);
  // Exactly one more job than before: the two blocks have to share a job, and one job per block
  // could show up here as two.
  ASSERT_EQ(jobs.size(), before_ + 1);
  const std::string job = jobsDir() + "/" + jobs.back();
  const std::vector<std::string> args = lines(job + ".args");
  // The lines follow the order in which CUPS passes arguments to its backends: job number, user,
  // title, copies, options. Five are needed because args[4] is read below.
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args[2], "Quarrix Varnok");
  EXPECT_EQ(args[3], "2");  // copies
  EXPECT_NE(args[4].find("printer-resolution=600x600dpi"), std::string::npos) << args[4];
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(job + ".pdf"));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pages(), 2);
  // PDF sizes are in points, 72 to the inch. A4 is therefore about 595.3 by 841.9, and the 148 mm
  // side about 419.5.
  const double mm = 72 / 25.4;
  const double boxes[2][2] = {{210 * mm, 297 * mm}, {210 * mm, 148 * mm}};  // A4; A5 landscape
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<poppler::page> p(doc->create_page(i));
    const poppler::rectf r = p->page_rect(poppler::media_box);
    EXPECT_NEAR(r.width(), boxes[i][0], 0.5) << i;
    EXPECT_NEAR(r.height(), boxes[i][1], 0.5) << i;
  }
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(PrintThroughScheduler, AnUnknownPrinterIs101) {
  // Registering the folder and starting the cabinet both succeed with a queue that does not exist;
  // the error comes only when a document is opened.
  addFolder(6001, "nosuchqueue", 0);
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  int handle = 0;
  EXPECT_EQ(e_->qelDfStoreDoc(6001, &handle, nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0), 101);
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(PrintThroughScheduler, ASchedulerStoppedBeforeTheLastBlockGives600AndPrintsNothing) {
  // A scheduler of this test's own, so the fixture's keeps running.
  const std::string own = qeldftest::scratch() + "/own-cupsd";
  ASSERT_EQ(std::system((std::string(QELWP_CUPSD) + " start '" + own + "' >/dev/null").c_str()), 0);
  useServer(firstLine(own + "/server"));
  addFolder(6002, "qeltest", 0);
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  const std::string tiff = qelwqtest::threePageTiff();
  // The callback runs after the document was opened and the first block stored, so only the last
  // block meets the stopped scheduler.
  const int rc = store(6002, {{QELDF_FMT_TIF, tiff}, {QELDF_FMT_TIF, tiff}}, [&] {
    std::system((std::string(QELWP_CUPSD) + " stop '" + own + "'").c_str());
  });
  EXPECT_EQ(rc, 600);
  EXPECT_TRUE(fs::is_empty(own + "/jobs"));
  EXPECT_TRUE(fs::is_empty(temp_));
  // Back to the fixture's scheduler before TearDown ends the cabinet.
  useServer(firstLine(dir_ + "/server"));
}

// What the print system says of the queue: its PPD's 600 dpi and 5 mm margins (14.17 points)
// for the papers it knows; the whole sheet and the settings' own resolution otherwise.
TEST_F(PrintThroughScheduler, ResolutionAndPrintableAreaComeFromTheDestination) {
  qelprt::Backend& b = qelprt::backend();
  EXPECT_TRUE(b.printerExists("qeltest"));
  EXPECT_FALSE(b.printerExists("qeltest/noinstance"));
  EXPECT_FALSE(b.printerExists(""));
  bool listed = false;
  for (const qelprt::PrinterInfo& p : b.printers()) {
    if (p.name != "qeltest") continue;
    listed = true;
    EXPECT_NE(std::find(p.media.begin(), p.media.end(), "iso_a3_297x420mm"), p.media.end());
    EXPECT_NE(std::find(p.resolutions.begin(), p.resolutions.end(), 300), p.resolutions.end());
    EXPECT_EQ(p.defaults.dmPrintQuality, 600);
    EXPECT_EQ(p.defaults.dmPaperSize, qelprt::kPaperA4);
  }
  EXPECT_TRUE(listed);
  struct Case {
    const char* what;
    int16_t paper, orientation, quality;
    int dpi, width, offset;  // physical width and offset x in dots
  };
  // Width is paper size times dpi: 210 mm / 25.4 * 600 is about 4960, and so is the 420 mm side of
  // A3 at 300. The 14.17 point margin is 118 dots at 600 dpi and 59 at 300. Letter is 8.5 * 600 =
  // 5100 with no margin. A quality of 0 leaves the choice of resolution to the backend.
  const Case cases[] = {
      {"A4 at the default", qelprt::kPaperA4, qelprt::kPortrait, 0, 600, 4960, 118},
      {"A3 landscape at 300", qelprt::kPaperA3, qelprt::kLandscape, 300, 300, 4960, 59},
      {"letter, unknown to the queue", qelprt::kPaperLetter, qelprt::kPortrait, 0, 600, 5100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelprt::DevMode dm = qelprt::makeDevMode("qeltest");
    dm.dmPaperSize = c.paper;
    dm.dmOrientation = c.orientation;
    dm.dmPrintQuality = c.quality;
    std::string path;
    int fd = -1, rc = -1;
    ASSERT_TRUE(qelwq::makeUniqueTempFile(temp_, "J", "PDF", &path, &fd));
    std::unique_ptr<qelprt::Job> job = b.startJob(dm, "caps", fd, path, &rc);
    ASSERT_TRUE(job);
    // Taken while the job is open; abort() then has to remove the job's file as well.
    const qelprt::DeviceCaps caps = job->caps();
    EXPECT_EQ(caps.dpiX, c.dpi);
    EXPECT_NEAR(caps.physicalWidth, c.width, 1);
    EXPECT_NEAR(caps.offsetX, c.offset, 1);
    job->abort();
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(waitJobs(jobsDir(), 0).size(), before_);  // aborted jobs print nothing
}
