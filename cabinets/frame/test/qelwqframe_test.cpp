// Tests of the local-cabinet frame: the handle table, the frame's life and release rules, the
// paged folder walk, the temporary files and the small helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "qeldftest.h"
#include "qelreg.h"
#include "qelwqexp.h"
#include "qelwqext.h"
#include "qelwqfld.h"
#include "qelwqfrm.h"
#include "qelwqbox.h"
#include "qelwqblk.h"
#include "qelwqscb.h"
#include "qelwqtmp.h"

namespace fs = std::filesystem;

namespace {

using qeldftest::freshDir;
using qeldftest::scratch;

struct Block : QelwqSCB {
  Block() : QelwqSCB(7) {}
};
struct OtherBlock : QelwqSCB {
  OtherBlock() : QelwqSCB(8) {}
};

// ---- Handle table ----------------------------------------------------------------------

TEST(HandleTable, LowestFreeHandleFromOneWins) {
  QelwqSCBTable table;
  EXPECT_EQ(table.addControlBlock(std::make_shared<Block>()), 1u);
  EXPECT_EQ(table.addControlBlock(std::make_shared<Block>()), 2u);
  EXPECT_EQ(table.addControlBlock(std::make_shared<Block>()), 3u);
  table.removeControlBlock(1);
  EXPECT_EQ(table.findControlBlock(1), nullptr);
  EXPECT_NE(table.findControlBlock(2), nullptr);
  auto b = std::make_shared<Block>();
  EXPECT_EQ(table.addControlBlock(b), 1u);  // 1 again while 2 is still open
  EXPECT_EQ(b->handle, 1u);
  EXPECT_EQ(table.addControlBlock(std::make_shared<Block>()), 4u);
  table.removeControlBlock(3);
  table.removeControlBlock(2);
  EXPECT_EQ(table.addControlBlock(std::make_shared<Block>()), 2u);
  EXPECT_EQ(table.addControlBlock(std::make_shared<Block>()), 3u);
  table.removeControlBlock(99);  // not a key: nothing happens
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.addControlBlock(nullptr), 0u);
}

TEST(HandleTable, NoFreeHandleGivesZeroAndTheRangeEndsAtIntMax) {
  QelwqSCBTable small(3);
  for (uint32_t h = 1; h <= 3; ++h) EXPECT_EQ(small.addControlBlock(std::make_shared<Block>()), h);
  EXPECT_EQ(small.addControlBlock(std::make_shared<Block>()), 0u);
  EXPECT_EQ(small.size(), 3u);
  small.removeControlBlock(2);
  EXPECT_EQ(small.addControlBlock(std::make_shared<Block>()), 2u);

  // A larger limit than INT32_MAX is clamped: a handle never turns negative as an int.
  QelwqSCBTable wide(0xFFFFFFFEu);
  EXPECT_EQ(wide.addControlBlock(std::make_shared<Block>()), 1u);
  static_assert(kQelwqMaxHandle == 2147483647u);
}

TEST(HandleTable, RemoveIfSameKeepsAHandleGivenToANewBlock) {
  QelwqSCBTable table;
  auto first = std::make_shared<Block>();
  ASSERT_EQ(table.addControlBlock(first), 1u);
  table.removeControlBlock(1);
  auto second = std::make_shared<Block>();
  ASSERT_EQ(table.addControlBlock(second), 1u);
  EXPECT_FALSE(table.removeIfSame(1, first.get()));
  EXPECT_EQ(table.findControlBlock(1), second);
  EXPECT_TRUE(table.removeIfSame(1, second.get()));
  EXPECT_EQ(table.size(), 0u);
}

// ---- Frame ----------------------------------------------------------------------------

int openBlock(QelwqFrame& frame, uint32_t* handle) {
  auto b = std::make_shared<Block>();
  return frame.withNewBlock(b, [&](Block& blk) {
    *handle = blk.handle;
    return 0;
  });
}

TEST(Frame, CallsBeforeStartAndAfterStopAnswer101) {
  QelwqFrame frame;
  uint32_t h = 0;
  bool ran = false;
  EXPECT_EQ(openBlock(frame, &h), QELDF_RC_NO_HANDLE);
  EXPECT_EQ(frame.withBlock<Block>(1, [&](Block&) { ran = true; return 0; }),
            QELDF_RC_NO_HANDLE);
  ASSERT_EQ(frame.start(), 0);
  ASSERT_EQ(openBlock(frame, &h), 0);
  EXPECT_EQ(h, 1u);
  ASSERT_EQ(frame.start(), 0);  // a second start keeps the open handle
  EXPECT_EQ(frame.openCount(), 1u);
  frame.stop();
  EXPECT_FALSE(frame.started());
  EXPECT_EQ(frame.withBlock<Block>(1, [&](Block&) { ran = true; return 0; }),
            QELDF_RC_NO_HANDLE);
  EXPECT_FALSE(ran);
  // Started again: a new table, handles from 1.
  ASSERT_EQ(frame.start(), 0);
  ASSERT_EQ(openBlock(frame, &h), 0);
  EXPECT_EQ(h, 1u);
}

TEST(Frame, ReleasedHandleAnswers805UntilReused) {
  QelwqFrame frame;
  ASSERT_EQ(frame.start(), 0);
  uint32_t h = 0;
  ASSERT_EQ(openBlock(frame, &h), 0);
  EXPECT_EQ(frame.withBlock<Block>(static_cast<int>(h), [&](Block& b) {
    frame.release(b);
    frame.release(b);  // a second release of the same block changes nothing
    return 0;
  }), 0);
  EXPECT_EQ(frame.withBlock<Block>(static_cast<int>(h), [](Block&) { return 0; }),
            QELDF_RC_UNKNOWN_HANDLE);
  for (int bad : {0, -1, 12345}) {
    EXPECT_EQ(frame.withBlock<Block>(bad, [](Block&) { return 0; }), QELDF_RC_UNKNOWN_HANDLE)
        << bad;
  }
  // A handle of another kind of block is no handle of this call.
  uint32_t other = 0;
  auto ob = std::make_shared<OtherBlock>();
  ASSERT_EQ(frame.withNewBlock(ob, [&](OtherBlock& b) { other = b.handle; return 0; }), 0);
  EXPECT_EQ(frame.withBlock<Block>(static_cast<int>(other), [](Block&) { return 0; }),
            QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(frame.withBlock<QelwqSCB>(static_cast<int>(other), [](QelwqSCB&) { return 3; }), 3);
}

TEST(Frame, NoFreeHandleIs101AndTheBodyDoesNotRun) {
  QelwqFrame frame(2);
  ASSERT_EQ(frame.start(), 0);
  uint32_t h = 0;
  ASSERT_EQ(openBlock(frame, &h), 0);
  ASSERT_EQ(openBlock(frame, &h), 0);
  bool ran = false;
  auto b = std::make_shared<Block>();
  EXPECT_EQ(frame.withNewBlock(b, [&](Block&) { ran = true; return 0; }), QELDF_RC_NO_HANDLE);
  EXPECT_FALSE(ran);
}

// ---- Store export layer ------------------------------------------------------------------

struct FakeStore : QelwqSCB {
  FakeStore() : QelwqSCB(1) {}
  int cleaned = 0;
  int steps = 0;
};

struct StoreFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(frame.start(), 0); }
  int open(int bodyRc, int* handle) {
    return qelwq::openStore<FakeStore>(
        frame, "test", "qelDfStoreDoc(...)", handle, [&](FakeStore&) { return bodyRc; },
        [&](FakeStore& b) { ++b.cleaned; ++cleanups; });
  }
  int step(int handle, int bodyRc, qelwq::OnFailure onFailure = qelwq::OnFailure::Release) {
    return qelwq::storeStep<FakeStore>(
        frame, "test", "qelDfStoreData(...)", "StoreData", handle, onFailure,
        [&](FakeStore& b) { ++b.steps; return bodyRc; },
        [&](FakeStore& b) { ++b.cleaned; ++cleanups; });
  }
  QelwqFrame frame;
  int cleanups = 0;
};

TEST_F(StoreFixture, HandlesOneAndTwoThenOneAgainAfterCompletion) {
  int h1 = 0, h2 = 0, h3 = 0;
  ASSERT_EQ(open(0, &h1), 0);
  ASSERT_EQ(open(0, &h2), 0);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 2);
  EXPECT_EQ(step(h1, 0), 0);                    // more data wanted: still open
  EXPECT_EQ(step(h1, QELDF_RC_FINISHED), 0);    // complete: released, 0
  EXPECT_EQ(step(h1, 0), QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(cleanups, 1);
  ASSERT_EQ(open(0, &h3), 0);
  EXPECT_EQ(h3, 1);
  EXPECT_EQ(frame.openCount(), 2u);
}

TEST_F(StoreFixture, FailuresReleaseTheHandleUnlessTheCabinetKeepsIt) {
  int h = 55;
  EXPECT_EQ(open(QELDF_RC_NO_FOLDER, &h), QELDF_RC_NO_FOLDER);  // failing open: nothing left
  EXPECT_EQ(h, 55);
  EXPECT_EQ(frame.openCount(), 0u);
  EXPECT_EQ(cleanups, 1);

  ASSERT_EQ(open(0, &h), 0);
  EXPECT_EQ(step(h, QELDF_RC_DISK_FULL), QELDF_RC_DISK_FULL);
  EXPECT_EQ(step(h, 0), QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(cleanups, 2);

  // A cabinet that keeps the handle after a failed step (its abort removes the document).
  ASSERT_EQ(open(0, &h), 0);
  EXPECT_EQ(step(h, QELDF_RC_WRITE_ERROR, qelwq::OnFailure::Keep), QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(frame.openCount(), 1u);
  EXPECT_EQ(step(h, 0), 0);
  EXPECT_EQ(cleanups, 2);

  EXPECT_EQ(open(0, nullptr), QELDF_RC_NO_HANDLE);
  frame.stop();
  EXPECT_EQ(step(h, 0), QELDF_RC_NO_HANDLE);
  EXPECT_EQ(open(0, &h), QELDF_RC_NO_HANDLE);
}

// A body that throws (memory running out inside a cabinet's step) reaches the export's guard,
// which answers 105. The opening call must not leave a registered block that nobody holds a
// handle for; a continuing step that releases on failure releases here too.
TEST_F(StoreFixture, ABodyThatThrowsLeavesNoHandleBehindUnlessTheCabinetKeepsIt) {
  auto cleanup = [&](FakeStore& b) { ++b.cleaned; ++cleanups; };
  auto throwing = [](FakeStore&) -> int { throw std::bad_alloc(); };
  int h = 55;
  EXPECT_EQ(qelwq::guard("test", __LINE__, "qelDfStoreDoc(...)", [&] {
              return qelwq::openStore<FakeStore>(frame, "test", "qelDfStoreDoc(...)", &h,
                                                 throwing, cleanup);
            }),
            QELDF_RC_NO_MEMORY);
  EXPECT_EQ(h, 55);
  EXPECT_EQ(frame.openCount(), 0u);
  EXPECT_EQ(cleanups, 1);

  auto throwingStep = [&](int handle, qelwq::OnFailure onFailure) {
    return qelwq::guard("test", __LINE__, "qelDfStoreDDD(...)", [&] {
      return qelwq::storeStep<FakeStore>(frame, "test", "qelDfStoreDDD(...)", "StoreDDD",
                                         handle, onFailure, throwing, cleanup);
    });
  };
  ASSERT_EQ(open(0, &h), 0);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(throwingStep(h, qelwq::OnFailure::Release), QELDF_RC_NO_MEMORY);
  EXPECT_EQ(step(h, 0), QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(cleanups, 2);

  ASSERT_EQ(open(0, &h), 0);
  EXPECT_EQ(throwingStep(h, qelwq::OnFailure::Keep), QELDF_RC_NO_MEMORY);
  EXPECT_EQ(step(h, 0), 0);  // kept for the caller's abort
  EXPECT_EQ(cleanups, 2);

  // Any new block whose first step throws goes again: the next block gets the lowest handle.
  auto b = std::make_shared<Block>();
  EXPECT_THROW(frame.withNewBlock(b, [](Block&) -> int { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_EQ(frame.openCount(), 1u);
  EXPECT_EQ(frame.withBlock<Block>(2, [](Block&) { return 0; }), QELDF_RC_UNKNOWN_HANDLE);
  int next = 0;
  ASSERT_EQ(open(0, &next), 0);
  EXPECT_EQ(next, 2);
}

// ---- Folder walk -------------------------------------------------------------------------

std::vector<QelDfFolderDescription> descriptions(int n) {
  std::vector<QelDfFolderDescription> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::memset(&v[i], 0, sizeof v[i]);
    v[i].FolderID = 4096 + static_cast<uint32_t>(i);
  }
  return v;
}

TEST(FolderWalk, PagesOfTwoOverFiveAndCapacityZeroMakesNoProgress) {
  QelwqFrame frame;
  ASSERT_EQ(frame.start(), 0);
  const qelwq::FolderWalk walk{"test", 101, [] { return descriptions(5); }};
  QelDfFolderDescription out[5];
  int handle = 0;
  int count = 0;  // capacity 0 on the first call: a walk that has not moved
  ASSERT_EQ(qelwq::getFolderDescription(frame, walk, "test", &handle, &count, out), 0);
  EXPECT_EQ(count, 0);
  EXPECT_GT(handle, 0);
  std::vector<uint32_t> seen;
  std::vector<int> pages;
  while (handle > 0) {
    count = 2;
    ASSERT_EQ(qelwq::getFolderDescription(frame, walk, "test", &handle, &count, out), 0);
    pages.push_back(count);
    for (int i = 0; i < count; ++i) {
      const uint32_t id = out[i].FolderID;  // a packed field: copied, never referenced
      seen.push_back(id);
    }
    if (pages.size() == 1) {
      int zero = 0;
      int h = handle;
      ASSERT_EQ(qelwq::getFolderDescription(frame, walk, "test", &h, &zero, out), 0);
      EXPECT_EQ(zero, 0);
      EXPECT_EQ(h, handle);  // still open, nothing handed out
    }
  }
  EXPECT_EQ(pages, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(seen, (std::vector<uint32_t>{4096, 4097, 4098, 4099, 4100}));
  EXPECT_EQ(handle, QELDF_PAGE_LAST);
  EXPECT_EQ(frame.openCount(), 0u);
}

TEST(FolderWalk, EmptyListEndsAtOnceAndFailuresFollowTheHandleRules) {
  QelwqFrame frame;
  const qelwq::FolderWalk empty{"test", 101, [] { return descriptions(0); }};
  QelDfFolderDescription out[2];
  int handle = 0;
  int count = 2;
  // Not started: 101, handle as it was.
  EXPECT_EQ(qelwq::getFolderDescription(frame, empty, "test", &handle, &count, out), 101);
  EXPECT_EQ(handle, 0);
  ASSERT_EQ(frame.start(), 0);
  ASSERT_EQ(qelwq::getFolderDescription(frame, empty, "test", &handle, &count, out), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(handle, QELDF_PAGE_LAST);

  // A handle never issued: 805, handle unchanged.
  handle = 77;
  count = 2;
  EXPECT_EQ(qelwq::getFolderDescription(frame, empty, "test", &handle, &count, out), 805);
  EXPECT_EQ(handle, 77);

  // A negative capacity: the cabinet's code, the walk released, handle 0.
  const qelwq::FolderWalk five{"test", 102, [] { return descriptions(5); }};
  handle = 0;
  count = 1;
  ASSERT_EQ(qelwq::getFolderDescription(frame, five, "test", &handle, &count, out), 0);
  const int open = handle;
  count = -1;
  EXPECT_EQ(qelwq::getFolderDescription(frame, five, "test", &handle, &count, out), 102);
  EXPECT_EQ(handle, 0);
  handle = open;
  count = 1;
  EXPECT_EQ(qelwq::getFolderDescription(frame, five, "test", &handle, &count, out), 805);
  EXPECT_EQ(frame.openCount(), 0u);
}

// ---- Temporary files ---------------------------------------------------------------------

TEST(TempFile, LowestFreeNumberIsCreatedExclusively) {
  const std::string dir = freshDir("tmp1");
  std::string path;
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(qelwq::makeUniqueTempFile(dir, "T", "TMP", &path));
    EXPECT_EQ(path, dir + "T" + std::to_string(n) + ".TMP");
  }
  fs::remove(dir + "T2.TMP");
  ASSERT_TRUE(qelwq::makeUniqueTempFile(dir, "T", "TMP", &path));
  EXPECT_EQ(path, dir + "T2.TMP");
  EXPECT_EQ(fs::file_size(path), 0u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link in the way (even a dangling one) is a name in use, never followed.
  const std::string victim = dir + "victim";
  ASSERT_EQ(symlink(victim.c_str(), (dir + "T4.TMP").c_str()), 0);
  int fd = -1;
  ASSERT_TRUE(qelwq::makeUniqueTempFile(dir, "T", "TMP", &path, &fd));
  EXPECT_EQ(path, dir + "T5.TMP");
  EXPECT_FALSE(fs::exists(victim));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);  // written through the descriptor that created it
  close(fd);
  EXPECT_EQ(fs::file_size(path), 3u);
}

TEST(TempFile, DirectoryFormsGiveExactlyOneSlash) {
  const std::string dir = freshDir("tmp2");
  const std::string noSlash = dir.substr(0, dir.size() - 1);
  std::string path;
  ASSERT_TRUE(qelwq::makeUniqueTempFile(noSlash, "T", "TMP", &path));
  EXPECT_EQ(path, dir + "T1.TMP");
  ASSERT_TRUE(qelwq::makeUniqueTempFile(dir, "T", "TMP", &path));
  EXPECT_EQ(path, dir + "T2.TMP");

  // A relative directory is taken from the working directory (as the system names it, so a
  // scratch directory below a symbolic link compares by its resolved path).
  const fs::path cwd = fs::current_path();
  fs::current_path(scratch());
  ASSERT_TRUE(qelwq::makeUniqueTempFile("tmp2", "T", "TMP", &path));
  fs::current_path(cwd);
  EXPECT_EQ(path, (fs::canonical(scratch()) / "tmp2" / "T3.TMP").string());
  EXPECT_TRUE(fs::equivalent(path, dir + "T3.TMP"));
}

TEST(TempFile, EmptyDirectoryMeansTheSystemTemporaryDirectoryNotTheRoot) {
  const std::string sys = freshDir("systmp");
  ASSERT_EQ(setenv("TMPDIR", sys.c_str(), 1), 0);
  EXPECT_EQ(qelwq::systemTempDirectory(), sys);
  std::string path;
  ASSERT_TRUE(qelwq::makeUniqueTempFile("", "T", "TMP", &path));
  EXPECT_EQ(path, sys + "T1.TMP");
  ASSERT_EQ(setenv("TMPDIR", "relative/dir", 1), 0);
  EXPECT_EQ(qelwq::systemTempDirectory(), "/tmp/");
  ASSERT_EQ(unsetenv("TMPDIR"), 0);
  EXPECT_EQ(qelwq::systemTempDirectory(), "/tmp/");
}

// ---- Small helpers -------------------------------------------------------------------------

TEST(Extension, FileCabinetTable) {
  const struct {
    uint32_t code;
    const char* ext;
    bool known;
  } cases[] = {
      {1001, "BLA", true}, {1011, "TIF", true}, {1012, "BMP", true}, {1013, "PCX", true},
      {1014, "DCX", true}, {1017, "XDW", true}, {1018, "JPG", true}, {1600, "PDF", true},
      {1400, "DAT", false}, {1000, "DAT", false}, {0, "DAT", false}, {99999, "DAT", false},
  };
  for (const auto& c : cases) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(qelwq::getExtensionByType(c.code, out), c.known) << c.code;
    EXPECT_STREQ(out, c.ext) << c.code;
  }
}

std::string g_title, g_text;
intptr_t g_owner = 0;
int recordMessage(intptr_t owner, const std::string& title, const std::string& text) {
  g_owner = owner;
  g_title = title;
  g_text = text;
  return 1;
}

TEST(Message, TitleAndTextAreCutAtTheirLimitsOnACharacterBoundary) {
  static const std::string longTitle = std::string(62, 'a') + "\xe3\x81\x82";  // 65 bytes
  static const std::string longText(300, 'b');
  static const qelres::Row rows[] = {
      {1, longTitle.c_str(), longTitle.c_str()},
      {2, longText.c_str(), longText.c_str()},
  };
  const qelres::Table table{rows};
  qelwq::setMessagePresenter(recordMessage);
  EXPECT_EQ(qelwq::showMessage(table, 1, 2, 42), 1);
  EXPECT_EQ(g_owner, 42);
  EXPECT_EQ(g_title, std::string(62, 'a'));  // the 3-byte character does not fit in 63
  EXPECT_EQ(g_text, std::string(255, 'b'));
  qelwq::setMessagePresenter(nullptr);
  // Without a QApplication the default presenter shows nothing.
  EXPECT_EQ(qelwq::showMessage(table, 1, 2, 0), 0);
}

}  // namespace

namespace {

// The first start on a temporary directory removes what a killed process left there (only
// "T<n>.TMP" names); a second process's start while the first runs removes nothing, so a
// store in progress keeps its file.
TEST(TempDirectoryClaim, TheOnlyUserRemovesLeftFilesAndASecondUserRemovesNone) {
  const std::string dir = freshDir("claim");
  for (const char* name : {"T1.TMP", "T27.TMP", "T0.TMP", "T12345.TMP", "T2.tmp", "keep.TMP"})
    std::ofstream(dir + name) << "x";
  qelwq::TempDirectoryClaim first;
  EXPECT_EQ(first.claim(dir, "T", "TMP"), 2);
  EXPECT_FALSE(fs::exists(dir + "T1.TMP"));
  EXPECT_FALSE(fs::exists(dir + "T27.TMP"));
  for (const char* name : {"T0.TMP", "T12345.TMP", "T2.tmp", "keep.TMP"})
    EXPECT_TRUE(fs::exists(dir + name)) << name;

  std::string inUse;
  ASSERT_TRUE(qelwq::makeUniqueTempFile(dir, "T", "TMP", &inUse));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qelwq::TempDirectoryClaim second;  // the lock is per open file, so a new process
    _exit(second.claim(dir, "T", "TMP") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(inUse));

  first.release();
  qelwq::TempDirectoryClaim again;
  EXPECT_EQ(again.claim(dir, "T", "TMP"), 1);
  EXPECT_FALSE(fs::exists(inUse));
}

}  // namespace
