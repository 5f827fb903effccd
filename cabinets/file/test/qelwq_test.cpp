// Tests of the file cabinet library as its callers meet it: loaded through the cabinet list,
// called through its entry table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwfiol.h"
#include "qeldftest.h"
#include "qelwqfixture.h"
#include "qelwv.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileCabinetKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet";

using qeldftest::scratch;
using qeldftest::traceText;

// The loaded library works on this same registry, so a key set or deleted here is what it finds,
// and what it writes can be read back here.
qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Loads the library through a cabinet list of its own for each test and keeps a pointer to its
// entry table. e_ points into list_, so it is good only while list_ lives and the entry stays in
// it.
class FileCabinet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the cabinets registered by an earlier test before the list is built, so the test
    // starts from an empty list.
    reg().deleteTree(kQelwfListKey);
    // Fixes the language to English, which the tests comparing message texts depend on.
    setenv("LC_ALL", "C", 1);
    list_ = std::make_unique<QelwfFioList>();
    id_ = list_->addFio(QELWQ_SO, "");
    // A failure here leaves SetUp at once with e_ still null, which is why TearDown tests it.
    ASSERT_NE(id_, 0u);
    e_ = &list_->findFio(id_)->entries;
  }
  void TearDown() override {
    // Runs while list_ still holds the library. It is also reached by tests that never started the
    // cabinet, so qelDfTermFIO has to bear being called without a matching qelDfInitFIO.
    if (e_ != nullptr && e_->qelDfTermFIO != nullptr) e_->qelDfTermFIO();
    unsetenv("LC_ALL");
  }
  std::unique_ptr<QelwfFioList> list_;
  uint32_t id_ = 0;
  const QelDfEntryTable* e_ = nullptr;
};

TEST_F(FileCabinet, ExportsExactlyTheCabinetInterfaceWithoutCopyMoveAndErrorText) {
  // The three slots in braces are the ones this cabinet is expected to leave out.
  qeldftest::expectExactExports(
      *e_, QELWQ_SO, {QELDF_SLOT_COPY_DOC, QELDF_SLOT_MOVE_DOC, QELDF_SLOT_GET_ERROR_MSG});
  EXPECT_EQ(list_->findFio(id_)->skipEntry, 0);
  EXPECT_EQ(id_, 2u);  // not a system cabinet
}

TEST_F(FileCabinet, ModuleTitleIdAndConfigurationEntriesWorkWithoutInit) {
  // With no buffer the entry answers the size needed, terminator included: "File Cabinet" is 12
  // characters, so 13.
  EXPECT_EQ(e_->qelDfGetModuleTitle(nullptr, 0), 13);
  char buf[128];
  ASSERT_EQ(e_->qelDfGetModuleTitle(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "File Cabinet");
  // A short buffer is not an error: 5 bytes take four characters and the terminator, and the
  // answer is still 0.
  ASSERT_EQ(e_->qelDfGetModuleTitle(buf, 5), 0);
  EXPECT_STREQ(buf, "File");
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  // The language is looked up at the call, not fixed at load. The size is in bytes, not
  // characters: 11 characters of 3 bytes each in UTF-8, plus the terminator, make 34.
  EXPECT_EQ(e_->qelDfGetModuleTitle(nullptr, 0),
            static_cast<int>(std::strlen("ファイル・キャビネット")) + 1);
  ASSERT_EQ(e_->qelDfGetModuleTitle(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "ファイル・キャビネット");
  setenv("LC_ALL", "C", 1);

  EXPECT_EQ(e_->qelDfGetModuleID(), 2);
  // Starts at 9 so that the 0 checked below must have been written by the entry.
  int count = 9;
  EXPECT_EQ(e_->qelDfSaveConfig((scratch() + "/settings.ini").c_str(), &count), 0);
  EXPECT_EQ(count, 0);
  count = 9;
  // Reads back the file just saved. A missing file would give 102, so the 0 also shows that a save
  // without folders still writes a file.
  EXPECT_EQ(e_->qelDfLoadConfig((scratch() + "/settings.ini").c_str(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(e_->qelDfDeleteModule(), 0);
  EXPECT_EQ(reg().openKey(kFileCabinetKey), qelreg::kOk);  // the cabinet's key stays
  e_->qelDfAbout(0);
}

TEST_F(FileCabinet, HandleEntriesAnswer101BeforeInitAndAfterTerm) {
  // The same calls are checked in both stopped states, before the first start and after the stop;
  // the trace text tells which round failed.
  auto expectNotStarted = [&](const char* when) {
    SCOPED_TRACE(when);
    int handle = 0;
    EXPECT_EQ(e_->qelDfStoreDoc(4096, &handle, nullptr, 1, nullptr, 0, "o", 1, "c", 1), 101);
    EXPECT_EQ(handle, 0);
    qelwdDBD dbd{};
    EXPECT_EQ(e_->qelDfStoreDDD(1, nullptr, 0, &dbd), 101);
    EXPECT_EQ(e_->qelDfStoreData(1, Flags{1, 1, 1}, "x", 1, nullptr), 101);
    EXPECT_EQ(e_->qelDfAbortHandle(1), 101);
    int count = 20;
    QelDfFolderDescription out[1];
    handle = 0;
    EXPECT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 101);
    EXPECT_EQ(handle, 0);
    // A walk handle other than 0 must also come back untouched when the cabinet is not running.
    handle = 3;
    EXPECT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 101);
    EXPECT_EQ(handle, 3);
  };
  expectNotStarted("before qelDfInitFIO");
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  ASSERT_EQ(e_->qelDfInitFIOThread(), 0);
  e_->qelDfTermFIOThread();
  e_->qelDfTermFIO();
  expectNotStarted("after qelDfTermFIO");
  // Started again in the same process.
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  // A full walk with answer 0 shows that the restarted cabinet serves calls again; -1 marks the
  // end of the walk.
  int handle = 0, count = 20;
  QelDfFolderDescription out[20];
  EXPECT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 0);
  EXPECT_EQ(handle, -1);
}

TEST_F(FileCabinet, CabinetWithoutFoldersAnswersEveryEntry) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  QelDfFolderDescription out[20];
  int handle = 0, count = 20;
  ASSERT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(handle, -1);
  handle = 0;
  count = 0;  // capacity 0 over no folders: nothing left, the walk ends
  ASSERT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 0);
  EXPECT_EQ(handle, -1);
  handle = 77;  // never issued
  count = 20;
  EXPECT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 805);
  EXPECT_EQ(handle, 77);
  // A negative capacity is refused with 101, and the handle stays 0 so the caller can begin the
  // walk again.
  handle = 0;
  count = -1;
  EXPECT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 101);
  EXPECT_EQ(handle, 0);

  // A store into a folder that is not there fails and leaves no handle open.
  handle = 0;
  EXPECT_EQ(e_->qelDfStoreDoc(4096, &handle, nullptr, 1, nullptr, 0, "o", 1, "c", 1), 902);
  EXPECT_EQ(handle, 0);
  // Folder 4096 does not exist here either, yet the answer is 133 and not 902: the store mode is
  // checked before the folder is looked up.
  EXPECT_EQ(e_->qelDfStoreDoc(4096, &handle, nullptr, 3, nullptr, 0, "o", 1, "c", 1), 133);
  EXPECT_EQ(e_->qelDfAbortHandle(1), 805);
  qelwdDBD dbd{};
  EXPECT_EQ(e_->qelDfStoreDDD(1, nullptr, 0, &dbd), 805);
  EXPECT_EQ(e_->qelDfStoreData(1, Flags{1, 1, 1}, "x", 1, nullptr), 805);
  // Zero and negative values are answered like any unknown handle.
  EXPECT_EQ(e_->qelDfAbortHandle(0), 805);
  EXPECT_EQ(e_->qelDfAbortHandle(-5), 805);

  // Starts at 5 to show that a refused retrieve sets the handle to 0, unlike the folder walk
  // above, which leaves it alone.
  handle = 5;
  EXPECT_EQ(e_->qelDfRetrieveDoc(4096, 1, 1, 0, &handle, 0), 905);
  EXPECT_EQ(handle, 0);
  int type = 0, len = 62000;
  Flags flags{};
  char data[16];
  EXPECT_EQ(e_->qelDfRetrieveNext(1, &type, &flags, data, &len), 7);
  QelDfDocDescription docs[20];
  handle = 0;
  count = 20;
  // Listing documents is no error: it answers as a walk that is already finished, with count 0 and
  // handle -1.
  EXPECT_EQ(e_->qelDfGetDocDescription(4096, &handle, &count, docs, -1), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(handle, -1);
  int newFolder = 0;
  EXPECT_EQ(e_->qelDfCreateFolder("o", 1, "c", 1, &newFolder, 0), 6);
  EXPECT_EQ(e_->qelDfChangeFolderDesc(4096, "o", 1, "c", 1), 903);
  EXPECT_EQ(e_->qelDfDeleteFolder(4096), 903);
  EXPECT_EQ(e_->qelDfDeleteDoc(4096, 1), 905);
  EXPECT_EQ(e_->qelDfChangeDocDesc(4096, 1, "o", 1, "c", 1), 905);

  // The trace is read after the calls, since the lines looked for are written by the failing
  // stores and the unknown handles above.
  const std::string trace = traceText();
  EXPECT_NE(trace.find("qelDfStoreDoc called"), std::string::npos);
  EXPECT_NE(trace.find("StoreDoc failed rc = 902"), std::string::npos);
  EXPECT_NE(trace.find("unknown data handle"), std::string::npos);
  EXPECT_NE(trace.find("qelDfGetFolderDescription called"), std::string::npos);
}

// The settings are read when the library is loaded; an empty TempDirectory falls back to the
// system's temporary directory (written back by the configuration entry), never to "/".
TEST(FileCabinetSettings, LoadedAtAttachWithTheTemporaryDirectoryFallback) {
  reg().deleteTree(kQelwfListKey);
  reg().deleteTree(kFileCabinetKey);
  // The path ends in a slash because the stored TempDirectory is compared with it character for
  // character.
  const std::string sys = scratch() + "/systmp/";
  fs::create_directories(sys);
  // Must be set before addFio below, because loading the library is what reads the settings.
  setenv("TMPDIR", sys.c_str(), 1);

  struct Case {
    const char* what;
    bool setValue;
  } cases[] = {{"missing key", false}, {"empty value", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous round wrote back; otherwise the second case would find a usable
    // TempDirectory and the fallback would not be tested.
    reg().deleteTree(kFileCabinetKey);
    if (c.setValue) {
      ASSERT_EQ(reg().setString(kFileCabinetKey, "TempDirectory", ""), qelreg::kOk);
    }
    // A copy under a new name is a new load of the library, so its attach runs now.
    const std::string copy = scratch() + "/qelwq-copy" + std::to_string(++n) + ".so";
    fs::copy_file(QELWQ_SO, copy, fs::copy_options::overwrite_existing);
    QelwfFioList list;
    const uint32_t id = list.addFio(copy.c_str(), "");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(reg().openKey(kFileCabinetKey), qelreg::kOk);  // created at attach
    // The registry value is looked at only after this call, which is what writes the fallback
    // directory back.
    ASSERT_EQ(list.findFio(id)->entries.qelDfConfigModule(0), 0);
    std::string temp;
    ASSERT_EQ(reg().getString(kFileCabinetKey, "TempDirectory", &temp), qelreg::kOk);
    EXPECT_EQ(temp, sys);
    std::string dir;
    ASSERT_EQ(reg().getString(kFileCabinetKey, "Directory", &dir), qelreg::kOk);
    EXPECT_EQ(dir, "");
  }
  unsetenv("TMPDIR");
}

// ---- Folders and stores through the built library ----------------------------------------

using qelwqtest::kFolderListKey;
using qelwqtest::threePageTiff;
using qelwqtest::writeFolderKey;

// Adds fresh temporary and target directories to the loaded cabinet, so a test can check what a
// store leaves in each.
class FileCabinetFolders : public FileCabinet {
 protected:
  void SetUp() override {
    reg().deleteTree(kFileCabinetKey);
    temp_ = qeldftest::freshDir("temp");
    target_ = qeldftest::freshDir("target");
    // Read when the library is loaded (in FileCabinet::SetUp).
    ASSERT_EQ(reg().setString(kFileCabinetKey, "TempDirectory", temp_), qelreg::kOk);
    FileCabinet::SetUp();
  }
  std::string temp_, target_;
};

TEST_F(FileCabinetFolders, CapacityTwoOverFiveFoldersPagesTwoTwoOne) {
  // The folder keys 4096 to 4100 are written before qelDfInitFIO so that the starting cabinet
  // finds them.
  for (uint32_t n = 4096; n < 4101; ++n) writeFolderKey(n, target_, 0);
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  std::vector<uint32_t> seen;
  std::vector<int> counts;
  int handle = 0;
  // Handle 0 opens the walk and a positive one continues it. The third call returns the single
  // folder left and ends with -1 at once, so no empty fourth page follows. The limit of 10 pages
  // stops the loop should the handle never turn to -1.
  do {
    QelDfFolderDescription out[2];
    int count = 2;
    ASSERT_EQ(e_->qelDfGetFolderDescription(&handle, &count, out), 0);
    counts.push_back(count);
    for (int i = 0; i < count; ++i) {
      const uint32_t id = out[i].FolderID;  // a packed field: copied, not referenced
      seen.push_back(id);
    }
  } while (handle > 0 && counts.size() < 10);
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(seen, (std::vector<uint32_t>{4096, 4097, 4098, 4099, 4100}));
}

TEST_F(FileCabinetFolders, AThreePageTiffStoredThroughTheEntriesBecomesOneFileAndItsDescription) {
  writeFolderKey(4096, target_, 0);
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  const std::string data = threePageTiff();
  int handle = 0;
  ASSERT_EQ(e_->qelDfStoreDoc(4096, &handle, nullptr, 1, nullptr, 0, "dev", 3, "scan", 4), 0);
  ASSERT_GT(handle, 0);
  qelwdDBD dbd{};
  dbd.DataFormatCode = QELDF_FMT_TIF;
  ASSERT_EQ(e_->qelDfStoreDDD(handle, nullptr, 0, &dbd), 0);
  // One block is sent in two calls, cut at an arbitrary byte, so the pages can be read only once
  // both halves have been joined. The first flag is set on the first call alone, the other two on
  // the last.
  const int half = static_cast<int>(data.size() / 2);
  int docId = 0;
  ASSERT_EQ(e_->qelDfStoreData(handle, Flags{1, 0, 0}, data.data(), half, &docId), 0);
  ASSERT_EQ(e_->qelDfStoreData(handle, Flags{0, 1, 1}, data.data() + half,
                               static_cast<int>(data.size()) - half, &docId),
            0);
  // The target directory is new, so the document gets number 1. The same number appears as
  // 00000001.TIF in the data file's name and as plain 1.DSC in the description's.
  EXPECT_EQ(docId, 1);
  EXPECT_EQ(e_->qelDfAbortHandle(handle), 805);  // released at the end of the document
  int pages = 0;
  ASSERT_EQ(qelwvGetPageNum((target_ + "00000001.TIF").c_str(), &pages), 0);
  EXPECT_EQ(pages, 3);
  std::ifstream dsc(target_ + "1.DSC");
  std::stringstream text;
  text << dsc.rdbuf();
  // The count is 3 although only one block was sent: it counts the converted pages, not the
  // blocks.
  EXPECT_NE(text.str().find("DocBlockNum=3\n"), std::string::npos);
  EXPECT_NE(text.str().find("DATA1=" + target_ + "00000001.TIF\n"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(temp_));
  // The folder's key must hold the number for the next document: 1 was used, so 2 is recorded.
  uint32_t next = 0;
  ASSERT_EQ(reg().getDword(std::string(kFolderListKey) + "\\4096", "NextDocId", &next),
            qelreg::kOk);
  EXPECT_EQ(next, 2u);

  // An abort half-way leaves nothing in the temporary or the target directory.
  handle = 0;
  ASSERT_EQ(e_->qelDfStoreDoc(4096, &handle, nullptr, 1, nullptr, 0, "dev", 3, "scan", 4), 0);
  ASSERT_EQ(e_->qelDfStoreDDD(handle, nullptr, 0, &dbd), 0);
  ASSERT_EQ(e_->qelDfStoreData(handle, Flags{1, 0, 0}, data.data(), half, &docId), 0);
  // The data received so far are already in a temporary file, so the abort below has something to
  // remove.
  EXPECT_FALSE(fs::is_empty(temp_));
  EXPECT_EQ(e_->qelDfAbortHandle(handle), 0);
  EXPECT_TRUE(fs::is_empty(temp_));
  // The two entries are 00000001.TIF and 1.DSC of the first store; the aborted one added nothing
  // and left them alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(target_), fs::directory_iterator()), 2);

  // A store whose last block fails releases its handle and leaves nothing either.
  handle = 0;
  ASSERT_EQ(e_->qelDfStoreDoc(4096, &handle, nullptr, 2, nullptr, 0, "dev", 3, "scan", 4), 0);
  ASSERT_EQ(e_->qelDfStoreDDD(handle, nullptr, 0, &dbd), 0);
  // No data with a length of 5 is refused with 110. All three flags are set, so this call is both
  // the first and the last of its document.
  EXPECT_EQ(e_->qelDfStoreData(handle, Flags{1, 1, 1}, nullptr, 5, &docId), 110);
  EXPECT_EQ(e_->qelDfAbortHandle(handle), 805);
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace

namespace {

// Returns the whole file byte for byte. A file that cannot be opened gives an empty string, so a
// search in it fails the test instead of crashing it.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The settings entries as the document manager calls them: a load adds the file's folders and
// counts them, a save writes them back; without windows the duplicate question is answered
// Cancel, a refused folder is named, and a file that cannot be written gives 904.
TEST_F(FileCabinet, SettingsEntriesLoadSaveAndReportTheirFailures) {
  reg().deleteTree(kFileCabinetKey);
  const std::string dir = qeldftest::freshDir("entries-settings");
  const std::string target = qeldftest::freshDir("entries-target");
  {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded. The doubled backslash puts a backslash and an 'n' in the file, not a
    // line break, and the quotes keep the outer blanks. Folder2 names a directory that does not
    // exist.
    std::ofstream(dir + "in.ini") << "[Folder1]\nFolderID=4200\nPathName=" << target
                                  << "\nFolderComment=\" two \\n lines \"\n"
                                  << "[Folder2]\nFolderID=4201\nPathName=" << target
                                  << "missing\n";
  }
  int count = -1;
  // The load answers 0 although Folder2 is refused; only the count, 1 of 2, and the trace show it.
  ASSERT_EQ(e_->qelDfLoadConfig((dir + "in.ini").c_str(), &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NE(traceText().find("Folder2 (4201) not imported: Directory name is invalid"),
            std::string::npos);

  ASSERT_EQ(e_->qelDfSaveConfig((dir + "out.ini").c_str(), &count), 0);
  EXPECT_EQ(count, 1);
  // The comment must come back exactly as it was loaded, with its outer blanks and its escaped
  // line break.
  EXPECT_NE(slurp(dir + "out.ini").find("FolderComment=\" two \\n lines \"\n"), std::string::npos);

  ASSERT_EQ(e_->qelDfLoadConfig((dir + "out.ini").c_str(), &count), 0);
  EXPECT_EQ(count, 0);  // already there: no one to answer OK
  EXPECT_NE(traceText().find("answered Cancel"), std::string::npos);

  EXPECT_EQ(e_->qelDfSaveConfig(dir.c_str(), &count), 904);  // a directory: cannot be written
  // count held 0 from the load before, so this checks only that a failed save does not report
  // folders.
  EXPECT_EQ(count, 0);
  // A settings file that cannot be found has its own code, 102, apart from the 904 of a failed
  // write.
  EXPECT_EQ(e_->qelDfLoadConfig((dir + "none.ini").c_str(), &count), 102);
  EXPECT_EQ(count, 0);
}

}  // namespace
