// qelwktest_so.cpp - the system cabinet library as its callers meet it: qelwk.so loaded through
// the cabinet list and called through its entry table only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwfiol.h"
#include "qeldftest.h"

namespace fs = std::filesystem;

namespace {

// Drives the system cabinet through the entry table of the loaded library and checks what it
// leaves behind in the registry, in the data directories and in the trace. The fixture clears the
// registry tree, lays out an install directory and loads the library, but leaves starting it to
// the test. After qelDfInitFIO, documents go in through store, come back through retrieve and are
// listed by walk, with handles and document numbers as the link between calls. A restart is
// qelDfTermFIO and qelDfInitFIO again on the same registry and files.
constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;
constexpr int kErrMsg = QELDF_FOLDER_ERROR_MESSAGE;
// Deleted whole before each test; the two keys below lie under it and go with it.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE";
constexpr const char* kProduct = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";
constexpr const char* kManager =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

using qeldftest::scratch;
using qeldftest::traceText;

// The folder numbers are consecutive from kSys, so the difference is the index: 30001 - 30000 = 1
// gives ErrorDocumentFolder. There is no range check, so pass one of the three folder constants.
std::string folderKeyOf(int folder) {
  const char* names[] = {"SystemFolder", "ErrorDocumentFolder", "ErrorMessageFolder"};
  return std::string(kManager) + "\\" + names[folder - kSys];
}

// A document's key is its plain decimal number without padding: document 5 of the system folder is
// ...\SystemFolder\5.
std::string docKeyOf(int folder, int doc) { return folderKeyOf(folder) + "\\" + std::to_string(doc); }

// Comment text of an error message record, its fields separated by tabs: the time, five empty
// fields, a fixed 1, then the given document number as the eighth field. Storing a record with
// this comment raises RefCount of the error document.
std::string recordNaming(int doc) { return "20261218120000\t\t\t\t\t\t1\t" + std::to_string(doc) + "\t"; }

// The list owns the loaded library's entry, and e_ points into it, so e_ may be used only while
// list_ lives. Tests share no fixture state, but they do share the registry and the install path,
// which is why SetUp clears both.
class SystemCabinetLibrary : public ::testing::Test {
 protected:
  // The order matters: the tree is deleted before Path is written, since Path lies inside it, and
  // both are done before a test can start the cabinet, which refuses to start without Path.
  void SetUp() override {
    // Several tests compare English texts, so the language must not depend on the caller's
    // environment.
    setenv("LC_ALL", "C", 1);
    // The result is not checked, so a tree that is not there yet does not stop the setup.
    reg().deleteTree(kRoot);
    install_ = scratch() + "/inst";
    // Data files of an earlier test would spoil the counts that filesIn returns.
    fs::remove_all(install_);
    for (const char* d : {"sys", "errdoc", "errmsg"}) fs::create_directories(install_ + "/DorAre/" + d);
    ASSERT_EQ(reg().setString(kProduct, "Path", install_), qelreg::kOk);
    list_ = std::make_unique<QelwfFioList>();
    id_ = list_->addFio(QELWK_SO, "");
    // A fatal failure here leaves SetUp early with e_ still null, before the entry is looked up.
    ASSERT_EQ(id_, 1u);  // the system cabinet
    e_ = &list_->findFio(id_)->entries;
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, hence the null check. The stop
    // is also called after tests that have already stopped the cabinet themselves.
    if (e_ != nullptr) e_->qelDfTermFIO();
    unsetenv("LC_ALL");
  }

  // Indexed like folderKeyOf; the three paths must match the directories that SetUp creates.
  std::string dir(int folder) {
    const char* d[] = {"/DorAre/sys", "/DorAre/errdoc", "/DorAre/errmsg"};
    return install_ + d[folder - kSys];
  }
  // A block with data is kept as one file, so a stored document of three such blocks adds 3 to the
  // count. Blocks still open count too.
  size_t filesIn(int folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir(folder)), {}));
  }
  // Judged by the registry key alone; the data files are counted separately by filesIn.
  bool exists(int folder, int doc) { return reg().openKey(docKeyOf(folder, doc)) == qelreg::kOk; }
  // The start value 99 is one no test expects, so a failed read cannot pass for a count of 0 or 1.
  // EXPECT is used because GoogleTest's ASSERT macros need a function that returns void.
  uint32_t refs(int doc) {
    uint32_t n = 99;
    EXPECT_EQ(reg().getDword(docKeyOf(kErrDoc, doc), "RefCount", &n), qelreg::kOk);
    return n;
  }

  // Opens a store and sends the blocks, each one piece of data; the last one ends the document
  // unless open is set. Returns the store's result; *doc gets the number, *handle the handle.
  int store(int folder, const std::vector<std::string>& blocks, int* doc, int* handle = nullptr,
            bool open = false, const std::string& comment = "comment") {
    // With an empty block list the loop below does not run, and *doc gets what qelDfStoreDoc
    // itself put into id. The stores into the error message folder work this way.
    int h = 0, id = -1;
    int rc = e_->qelDfStoreDoc(folder, &h, &id, 1, nullptr, 0, "owner", 5, comment.data(),
                               static_cast<int>(comment.size()));
    // Handed out before the result is checked and before any data is sent, so the caller can still
    // abort a store that fails halfway.
    if (handle != nullptr) *handle = h;
    if (rc != 0) return rc;
    for (size_t i = 0; i < blocks.size(); ++i) {
      qelwdDBD dbd{};
      dbd.DataFormatCode = QELDF_FMT_TIF;
      dbd.Opaque[0] = static_cast<unsigned char>(i + 1);
      // A block's descriptor goes before its data; the loop sends one descriptor and one piece of
      // data per block.
      rc = e_->qelDfStoreDDD(h, nullptr, 0, &dbd);
      if (rc != 0) return rc;
      const bool last = i + 1 == blocks.size() && !open;
      // The flags are block start, block end and document end. Three blocks give {1,1,0}, {1,1,0},
      // {1,1,1}; with open set the third is {1,0,0}, which leaves both the block and the document
      // unfinished.
      const Flags f{1, i + 1 < blocks.size() || !open ? 1u : 0u, last ? 1u : 0u};
      rc = e_->qelDfStoreData(h, f, blocks[i].data(), static_cast<int>(blocks[i].size()), &id);
      if (rc != 0) return rc;
    }
    *doc = id;
    return 0;
  }

  // The whole document as retrieved, one string per block.
  std::vector<std::string> retrieve(int folder, int doc) {
    // Pieces are joined until the document end flag arrives. On an error the loop stops and the
    // blocks read so far are returned, with the failure already recorded.
    std::vector<std::string> blocks;
    int h = 0;
    EXPECT_EQ(e_->qelDfRetrieveDoc(folder, doc, 1, 0, &h, 0), 0);
    // Smaller than the 70000-byte block of the round trip test, so that block has to arrive in at
    // least two pieces and be joined again.
    std::vector<char> buf(62000);
    // The bound ends the loop if the document end never comes.
    for (int guard = 0; guard < 1000; ++guard) {
      // len is the buffer's capacity on the way in and the number of bytes on the way out, so it
      // is set anew for each call.
      int type = 0, len = static_cast<int>(buf.size());
      Flags f{};
      const int rc = e_->qelDfRetrieveNext(h, &type, &f, buf.data(), &len);
      EXPECT_EQ(rc, 0);
      if (rc != 0) break;
      if (type == QELDF_ITEM_DATA) {
        // A piece without BlockStart continues the last string. The first piece of data must carry
        // the flag, because back() needs a string to append to.
        if (f.BlockStart) blocks.emplace_back();
        blocks.back().append(buf.data(), static_cast<size_t>(len));
        if (f.DocumentEnd) break;
      }
    }
    EXPECT_EQ(e_->qelDfAbortHandle(h), QELDF_RC_UNKNOWN_HANDLE);  // released at the end
    return blocks;
  }

  // Every description of a folder, walked at the capacity; pages and handles recorded.
  std::vector<QelDfDocDescription> walk(int folder, int capacity, std::vector<int>* pages = nullptr,
                                        std::vector<int>* handles = nullptr) {
    std::vector<QelDfDocDescription> all, out(static_cast<size_t>(capacity));
    int h = 0;
    // Bounded, so a walk that never ends its handle fails the test's comparisons instead of
    // hanging.
    for (int guard = 0; guard < 100; ++guard) {
      // Capacity in, number of descriptions out. A short last page would otherwise become the
      // capacity of the next call.
      int count = capacity;
      // The -1 asks for a walk over the folder; a document number in its place asks for that one
      // description. The first call, with h at 0, opens the walk and later calls pass the handle
      // back.
      EXPECT_EQ(e_->qelDfGetDocDescription(folder, &h, &count, out.data(), -1), 0);
      if (pages) pages->push_back(count);
      if (handles) handles->push_back(h);
      all.insert(all.end(), out.begin(), out.begin() + count);
      // The last page sets the handle to -1, so no abort is needed after a complete walk.
      if (h <= 0) break;
    }
    return all;
  }

  std::string install_;
  std::unique_ptr<QelwfFioList> list_;
  uint32_t id_ = 0;
  // Null until SetUp has loaded the library; not owned, it points into the entry held by list_.
  const QelDfEntryTable* e_ = nullptr;
};

TEST_F(SystemCabinetLibrary, ExportsExactlyTheSystemCabinetsEntries) {
  // Not the frame's, the index's, the helper libraries' or the C++ runtime's names either.
  qeldftest::expectExactExports(
      *e_, QELWK_SO, {QELDF_SLOT_SAVE_CONFIG, QELDF_SLOT_LOAD_CONFIG, QELDF_SLOT_GET_ERROR_MSG});
  EXPECT_EQ(list_->findFio(id_)->skipEntry, 0);
}

// The first pass uses the library as loaded, the second after one start and stop; both must give
// the same answers, so a stop has to bring back the state before the start.
TEST_F(SystemCabinetLibrary, OnlyTheAttachedEntriesWorkBeforeInitAndAfterTerm) {
  for (int phase = 0; phase < 2; ++phase) {
    SCOPED_TRACE(phase == 0 ? "before qelDfInitFIO" : "after qelDfTermFIO");
    if (phase == 1) {
      ASSERT_EQ(e_->qelDfInitFIO(), 0);
      e_->qelDfTermFIO();
    }
    EXPECT_EQ(e_->qelDfGetModuleTitle(nullptr, 0), 15);
    char buf[64];
    // Seven bytes are just enough for the six letters of "System" and the terminator.
    ASSERT_EQ(e_->qelDfGetModuleTitle(buf, 7), 0);
    EXPECT_STREQ(buf, "System");
    // The language is taken at the call, not when the library is loaded: the same library answers
    // in Japanese now and in English again on the second pass.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    ASSERT_EQ(e_->qelDfGetModuleTitle(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "システム・キャビネット");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(e_->qelDfGetModuleID(), 1);
    e_->qelDfAbout(0);
    int newDoc = 0, h = 0, count = 1, id = 0;
    // These three entries give results of their own without a start, unlike the ones further down,
    // which all answer QELDF_RC_NO_HANDLE.
    EXPECT_EQ(e_->qelDfCopyDoc(kSys, 1, kErrDoc, 1, &newDoc), QELDF_RC_NO_DOCUMENT);
    EXPECT_EQ(e_->qelDfCreateFolder("o", 1, "c", 1, &newDoc, 0), QELDF_RC_DISK_FULL);
    EXPECT_EQ(e_->qelDfDeleteFolder(kSys), QELDF_RC_FOLDER_CHANGE_UNSUPPORTED);

    QelDfFolderDescription fd;
    QelDfDocDescription dd;
    EXPECT_EQ(e_->qelDfGetFolderDescription(&h, &count, &fd), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfChangeFolderDesc(kSys, "o", 1, "c", 1), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfStoreDoc(kSys, &h, &id, 1, nullptr, 0, "o", 1, "c", 1), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfRetrieveDoc(kSys, 1, 1, 0, &h, 0), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfDeleteDoc(kSys, 1), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfMoveDoc(kSys, 1, kErrDoc, 1, &newDoc), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfChangeDocDesc(kSys, 1, "o", 1, "c", 1), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, &dd, -1), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, &dd, 1), QELDF_RC_NO_HANDLE);
    EXPECT_EQ(e_->qelDfAbortHandle(1), QELDF_RC_NO_HANDLE);
    // A refused call must leave the handle as it was; h has been passed to several of them.
    EXPECT_EQ(h, 0);
  }
  // Refused calls are traced as well, with their arguments: the move shows the folder numbers
  // 30000 and 30001.
  const std::string trace = traceText();
  for (const char* line : {"qelDfInitFIO called", "qelDfStoreDoc called", "qelDfAbortHandle called",
                           "qelDfMoveDoc called src[30000] dst[30001]", "qelDfTermFIO called"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

// Settings that cannot be loaded stop the cabinet: no folder descriptions with number 0 and no
// stores into a directory nobody chose.
TEST_F(SystemCabinetLibrary, StartFailsWithoutItsSettings) {
  // A null key stands for the system folder's key. That key is built at run time as a std::string,
  // so the table cannot hold a pointer to it.
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    const char* data;  // null: the value is deleted
  } cases[] = {
      {"no install path", kProduct, "Path", nullptr},
      {"relative directory", nullptr, "Directory", "DorAre/sys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = c.key != nullptr ? c.key : folderKeyOf(kSys);
    if (c.data == nullptr) {
      // Must succeed, which shows that Path was there to delete: SetUp has written it.
      ASSERT_EQ(reg().deleteValue(key, c.value), qelreg::kOk);
    } else {
      ASSERT_EQ(reg().setString(key, c.value, c.data), qelreg::kOk);
    }
    EXPECT_EQ(e_->qelDfInitFIO(), QELDF_RC_NO_HANDLE);
    EXPECT_NE(traceText().find("loadOptions failed rc = 101"), std::string::npos);
    int h = 0, count = 1;
    QelDfFolderDescription d{};
    EXPECT_EQ(e_->qelDfGetFolderDescription(&h, &count, &d), QELDF_RC_NO_HANDLE);
    int doc = 0;
    // Fails at qelDfStoreDoc already, so no block is sent and doc keeps its 0.
    EXPECT_EQ(store(kSys, {"x"}, &doc), QELDF_RC_NO_HANDLE);
    // Repaired, the cabinet starts.
    ASSERT_EQ(reg().setString(kProduct, "Path", install_), qelreg::kOk);
    // Both settings are written whichever one the case broke, so the next case begins with a
    // complete set.
    ASSERT_EQ(reg().setString(folderKeyOf(kSys), "Directory", dir(kSys)), qelreg::kOk);
    ASSERT_EQ(e_->qelDfInitFIO(), 0);
    // Stopped again, so that the start in the next case is a first start and reads the settings.
    e_->qelDfTermFIO();
  }
}

// A second start while started runs no recovery: the stores sessions have open stay open.
TEST_F(SystemCabinetLibrary, SecondStartLeavesOpenStoresAlone) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  int doc = 0, open = 0;
  ASSERT_EQ(store(kSys, {"a"}, &doc, &open, true), 0);
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  // No block start, but block end and document end: with zero bytes this closes the block that
  // store left open, and "a" remains its whole content.
  const Flags end{0, 1, 1};
  int id = 0;
  EXPECT_EQ(e_->qelDfStoreData(open, end, "", 0, &id), 0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(retrieve(kSys, id), (std::vector<std::string>{"a"}));
}

TEST_F(SystemCabinetLibrary, RoundTripThroughTheEntryTable) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  // The middle block does not fit the buffer of retrieve, which tests the joining of pieces along
  // with the storing.
  const std::vector<std::string> blocks = {"first block", std::string(70000, 'x'), "third"};
  int doc = 0;
  ASSERT_EQ(store(kSys, blocks, &doc), 0);
  EXPECT_EQ(doc, 1);
  EXPECT_EQ(filesIn(kSys), 3u);

  const auto listed = walk(kSys, 20);
  ASSERT_EQ(listed.size(), 1u);
  // The unary plus makes a plain value of the field, since the macro takes its arguments by
  // reference.
  EXPECT_EQ(+listed[0].DocBlockNum, 3);
  // The size counts the data bytes only, 70016 here, without descriptors, owner or comment.
  EXPECT_EQ(+listed[0].DocSize, 11u + 70000u + 5u);
  EXPECT_EQ(retrieve(kSys, doc), blocks);

  int moved = 0;
  // The document gets a number of its own in the target folder; the old one is no longer valid, so
  // the test goes on with moved.
  ASSERT_EQ(e_->qelDfMoveDoc(kSys, doc, kErrDoc, 1, &moved), 0);
  EXPECT_TRUE(walk(kSys, 20).empty());
  EXPECT_EQ(retrieve(kErrDoc, moved), blocks);

  // The record is complete at once; releasing its handle keeps it.
  int rh = 0, rec = -1;
  const std::string comment = recordNaming(moved);
  // A store into the error message folder needs no data: the number is there as soon as the call
  // returns, and the named document's RefCount has gone from 0 to 1.
  ASSERT_EQ(e_->qelDfStoreDoc(kErrMsg, &rh, &rec, 1, nullptr, 0, "dev", 3, comment.data(),
                              static_cast<int>(comment.size())),
            0);
  EXPECT_GT(rec, 0);
  EXPECT_EQ(refs(moved), 1u);
  EXPECT_EQ(e_->qelDfAbortHandle(rh), 0);
  EXPECT_EQ(walk(kErrMsg, 20).size(), 1u);

  // The call returns 0 although it keeps the document, so only the key shows what happened.
  // Deleting the record brings RefCount back to 0, and the same call then removes the document.
  EXPECT_EQ(e_->qelDfDeleteDoc(kErrDoc, moved), 0);  // named by the record: kept
  EXPECT_TRUE(exists(kErrDoc, moved));
  EXPECT_EQ(e_->qelDfDeleteDoc(kErrMsg, rec), 0);
  EXPECT_EQ(refs(moved), 0u);
  EXPECT_EQ(e_->qelDfDeleteDoc(kErrDoc, moved), 0);
  EXPECT_FALSE(exists(kErrDoc, moved));
  EXPECT_EQ(filesIn(kSys), 0u);
  for (int f : {kSys, kErrDoc, kErrMsg}) EXPECT_TRUE(walk(f, 20).empty()) << f;
}

// The handle of this walk is the number of the next folder: 0 starts at the system folder and
// comes back as 30001, then 30002, then -1 for the end. No state is kept in the cabinet that an
// abort would have to release.
TEST_F(SystemCabinetLibrary, FolderWalksHandOutOneFolderPerCall) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  int doc = 0, open = 0;
  ASSERT_EQ(store(kSys, {"a"}, &doc), 0);
  ASSERT_EQ(store(kSys, {"b"}, &doc, &open, true), 0);  // incomplete: counted too
  ASSERT_EQ(store(kErrMsg, {}, &doc), 0);
  // docNums holds the document count per folder: 2 in the system folder, one of them still open, 0
  // error documents and 1 message. handles holds what each call leaves in the handle.
  struct Case {
    int start;
    std::vector<int> folders, docNums, handles;
  } cases[] = {
      {0, {kSys, kErrDoc, kErrMsg}, {2, 0, 1}, {kErrDoc, kErrMsg, -1}},
      {kErrDoc, {kErrDoc, kErrMsg}, {0, 1}, {kErrMsg, -1}},
      {kErrMsg, {kErrMsg}, {1}, {-1}},
      {5, {}, {}, {-1}},
      {kSys, {}, {}, {-1}},  // only 0 starts a walk
      {-1, {}, {}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<int> folders, docNums, handles;
    int h = c.start;
    for (int guard = 0; guard < 10; ++guard) {
      QelDfFolderDescription out[20];
      int count = 20;
      ASSERT_EQ(e_->qelDfGetFolderDescription(&h, &count, out), 0);
      for (int i = 0; i < count; ++i) {
        folders.push_back(static_cast<int>(out[i].FolderID));
        docNums.push_back(+out[i].FolderDocNum);
      }
      handles.push_back(h);
      if (h == -1) break;
    }
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(docNums, c.docNums);
    EXPECT_EQ(handles, c.handles);
  }
  // A capacity of 0 or less takes nothing, writes nothing and ends the walk, wherever it is.
  struct Capacity {
    int start, count;
  } capacities[] = {{0, 0}, {0, -1}, {kErrDoc, 0}, {kErrMsg, -5}};
  for (const Capacity& c : capacities) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.count));
    QelDfFolderDescription out;
    // A fill pattern makes any write into the description visible; FolderID must still read as
    // four bytes of 0x5a.
    std::memset(&out, 0x5a, sizeof out);
    int h = c.start, count = c.count;
    ASSERT_EQ(e_->qelDfGetFolderDescription(&h, &count, &out), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(+out.FolderID, 0x5a5a5a5au);
  }
  EXPECT_EQ(e_->qelDfAbortHandle(open), 0);
}

TEST_F(SystemCabinetLibrary, FortyFiveDocumentsInPagesOfTwenty) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  for (int i = 0; i < 45; ++i) {
    int doc = 0;
    ASSERT_EQ(store(kSys, {"d" + std::to_string(i)}, &doc), 0);
  }
  std::vector<int> pages, handles;
  const auto all = walk(kSys, 20, &pages, &handles);
  // 45 = 20 + 20 + 5. The handle stays the same while documents remain and turns to -1 together
  // with the last page.
  EXPECT_EQ(pages, (std::vector<int>{20, 20, 5}));
  ASSERT_EQ(handles.size(), 3u);
  EXPECT_GT(handles[0], 0);
  EXPECT_EQ(handles[1], handles[0]);
  EXPECT_EQ(handles[2], -1);
  std::set<int> ids;
  // The set drops duplicates, so 45 members mean that no document was listed twice or left out
  // across the pages.
  for (const auto& d : all) ids.insert(+d.DocID);
  EXPECT_EQ(ids.size(), 45u);
  // The walk is released: its handle is unknown, and the next walk gets it again.
  EXPECT_EQ(e_->qelDfAbortHandle(handles[0]), QELDF_RC_UNKNOWN_HANDLE);
  QelDfDocDescription out[20];
  int h = 0, count = 20;
  ASSERT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, out, -1), 0);
  EXPECT_EQ(h, handles[0]);
  EXPECT_EQ(e_->qelDfAbortHandle(h), 0);
  // The single description.
  h = 0;
  count = 20;
  // Asking for document 5 returns one description whatever the capacity and sets the handle to -1,
  // so there is nothing to release.
  ASSERT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, out, 5), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(+out[0].DocID, 5);
  h = 0;
  EXPECT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, out, 99), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(h, 0);
  // Capacity 0 claims no progress; a negative one is refused; an unknown walk is 805.
  h = 0;
  count = 0;
  ASSERT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, out, -1), 0);
  EXPECT_EQ(count, 0);
  // The walk was opened although nothing was returned, so it holds a handle that has to be
  // aborted.
  EXPECT_GT(h, 0);
  EXPECT_EQ(e_->qelDfAbortHandle(h), 0);
  h = 0;
  count = -1;
  EXPECT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, out, -1), QELDF_RC_OPEN_FAILED);
  EXPECT_EQ(h, 0);
  // A number that was never handed out: the call fails and leaves it unchanged.
  h = 77;
  count = 20;
  EXPECT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, out, -1), QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(h, 77);
}

TEST_F(SystemCabinetLibrary, AbortRemovesAPartialStoreAndHandlesAreReused) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  int doc = 0, h = 0;
  // Two closed blocks and a third one open.
  ASSERT_EQ(store(kSys, {"one", "two", "three"}, &doc, &h, true), 0);
  EXPECT_EQ(h, 1);
  // The open third block already has its file, so the abort has to remove files of closed and open
  // blocks alike.
  EXPECT_EQ(filesIn(kSys), 3u);
  EXPECT_EQ(e_->qelDfAbortHandle(h), 0);
  EXPECT_EQ(filesIn(kSys), 0u);
  EXPECT_FALSE(exists(kSys, 1));
  EXPECT_EQ(e_->qelDfAbortHandle(h), QELDF_RC_UNKNOWN_HANDLE);

  // A failed piece keeps the handle for the abort.
  int h1 = 0, h2 = 0, id = 0;
  ASSERT_EQ(e_->qelDfStoreDoc(kSys, &h1, &id, 1, nullptr, 0, "", 0, "", 0), 0);
  ASSERT_EQ(e_->qelDfStoreDoc(kSys, &h2, &id, 2, nullptr, 0, "", 0, "", 0), 0);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 2);
  // The flags continue a block that was never started, as no descriptor or block start came
  // before, so the piece is refused while the handle stays valid.
  EXPECT_EQ(e_->qelDfStoreData(h1, Flags{0, 1, 1}, "x", 1, &id), QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(e_->qelDfAbortHandle(h1), 0);
  int h3 = 0;
  ASSERT_EQ(e_->qelDfStoreDoc(kSys, &h3, &id, 1, nullptr, 0, "", 0, "", 0), 0);
  EXPECT_EQ(h3, 1);  // the lowest free handle
  EXPECT_EQ(e_->qelDfStoreDoc(kSys, &h3, &id, 3, nullptr, 0, "", 0, "", 0),
            QELDF_RC_BAD_STORE_MODE);
  e_->qelDfAbortHandle(h2);
  // Releases the store opened as h3. The number is written out because the refused call just
  // before was given &h3 as well.
  e_->qelDfAbortHandle(1);
  std::vector<std::string> subkeys;
  ASSERT_EQ(reg().subkeys(folderKeyOf(kSys), &subkeys), qelreg::kOk);
  // Neither the aborted stores nor the refused one may leave a document key behind.
  EXPECT_TRUE(subkeys.empty());
}

// qelDfTermFIO drops the blocks still open without visiting them: their documents stay as
// they are, but the data files they had open are closed with them.
TEST_F(SystemCabinetLibrary, StopClosesTheFilesOfBlocksLeftOpen) {
  // Counts this process's descriptors through Linux's /proc. The listing itself holds one open,
  // but it does so in each count, so differences are exact.
  auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  int stored = 0;
  ASSERT_EQ(store(kSys, {"complete"}, &stored), 0);
  const auto before = openFiles();
  int doc = 0, hs = 0, hr = 0;
  ASSERT_EQ(store(kSys, {"one", "open"}, &doc, &hs, true), 0);  // its second block is open
  ASSERT_EQ(e_->qelDfRetrieveDoc(kSys, stored, 1, 0, &hr, 0), 0);
  char buf[64];
  int type = 0, len = sizeof buf;
  Flags f{};
  ASSERT_EQ(e_->qelDfRetrieveNext(hr, &type, &f, buf, &len), 0);  // the descriptor
  len = 2;
  ASSERT_EQ(e_->qelDfRetrieveNext(hr, &type, &f, buf, &len), 0);  // 2 of 8 bytes: file open
  // One file for the unfinished block of the store and one for the block read only in part.
  EXPECT_EQ(openFiles(), before + 2);
  EXPECT_EQ(e_->qelDfTermFIO(), 0);
  EXPECT_EQ(openFiles(), before);
  EXPECT_EQ(stored, 1);
  EXPECT_TRUE(exists(kSys, 2));  // not visited: the partial document stays
}

TEST_F(SystemCabinetLibrary, StartTurnsTransitDocumentsIntoErrorDocumentsWithRecords) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  // Creation times are read before the restart, because each record's comment must begin with the
  // time of its transit document.
  std::vector<std::string> times;
  for (int i = 0; i < 3; ++i) {
    int doc = 0;
    ASSERT_EQ(store(kSys, {"transit" + std::to_string(i)}, &doc), 0);
    QelDfDocDescription d;
    int h = 0, count = 1;
    ASSERT_EQ(e_->qelDfGetDocDescription(kSys, &h, &count, &d, doc), 0);
    times.push_back(qeldf::readTime(d.DocCreateDateTime));
  }
  e_->qelDfTermFIO();  // as an interrupted run leaves them

  // This start does the work under test: it moves the documents left in the system folder to the
  // error document folder and stores a record for each.
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  EXPECT_TRUE(walk(kSys, 20).empty());
  const auto docs = walk(kErrDoc, 20);
  ASSERT_EQ(docs.size(), 3u);
  const auto records = walk(kErrMsg, 20);
  ASSERT_EQ(records.size(), 3u);
  std::vector<std::string> comments;
  for (const auto& r : records) comments.push_back(qeldf::comment(r));
  // Sorted so that the check does not depend on the order of the walk. Times have a fixed width;
  // if all three fall into the same second, the numbers 1 to 3 decide.
  std::sort(comments.begin(), comments.end());
  EXPECT_EQ(comments, (std::vector<std::string>{times[0] + "\t\t\t\t\t\t1\t1\t",
                                                times[1] + "\t\t\t\t\t\t2\t2\t",
                                                times[2] + "\t\t\t\t\t\t3\t3\t"}));
  for (int doc = 1; doc <= 3; ++doc) EXPECT_EQ(refs(doc), 1u) << doc;
  EXPECT_EQ(retrieve(kErrDoc, 3), (std::vector<std::string>{"transit2"}));
  // The recovery's walk holds no handle: the first handle of the run is 1.
  int h = 0, id = 0;
  ASSERT_EQ(e_->qelDfStoreDoc(kSys, &h, &id, 1, nullptr, 0, "", 0, "", 0), 0);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(e_->qelDfAbortHandle(h), 0);
}

TEST_F(SystemCabinetLibrary, FolderTextsChangeOneByOneAndSurviveARestart) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  // A null owner means no change to the owner: after the restart it still reads "Pellum", while
  // the comment is new.
  EXPECT_EQ(e_->qelDfChangeFolderDesc(kErrMsg, nullptr, 0, "texts", 5), 0);
  EXPECT_EQ(e_->qelDfChangeFolderDesc(30003, "o", 1, "c", 1), QELDF_RC_NO_FOLDER);
  // A refused write leaves the running texts as they were.
  qelreg::Registry::setFaultHook(
      [](qelreg::Op op, std::string_view, std::string_view) { return op == qelreg::Op::SetValue; });
  EXPECT_EQ(e_->qelDfChangeFolderDesc(kErrMsg, "nobody", 6, nullptr, 0), QELDF_RC_NO_HANDLE);
  // The hook is static and would make registry writes fail in everything that follows, later tests
  // included.
  qelreg::Registry::setFaultHook(nullptr);
  // The restart reads the texts back from the registry, so a text that was changed only in memory
  // would show.
  e_->qelDfTermFIO();
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  std::vector<std::pair<std::string, std::string>> texts;
  int h = 0;
  // With a capacity of 1 and h carried from call to call, the three passes visit the three folders
  // in order.
  for (int i = 0; i < 3; ++i) {
    QelDfFolderDescription d;
    int count = 1;
    ASSERT_EQ(e_->qelDfGetFolderDescription(&h, &count, &d), 0);
    texts.emplace_back(qeldf::owner(d), qeldf::comment(d));
  }
  EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{
                       {"Pellum", "System Folder"},
                       {"Pellum", "Error Document Folder"},
                       {"Pellum", "texts"}}));
}

// Leaves something in all three folders, including an error document held by a record, which
// qelDfDeleteDoc alone would keep. The removal runs on the stopped cabinet and has to get past
// that reference.
TEST_F(SystemCabinetLibrary, DeleteModuleRemovesEveryDocumentAndTheFolderKeys) {
  ASSERT_EQ(e_->qelDfInitFIO(), 0);
  int doc = 0, moved = 0;
  ASSERT_EQ(store(kSys, {"a"}, &doc), 0);
  ASSERT_EQ(store(kSys, {"b"}, &doc), 0);
  ASSERT_EQ(e_->qelDfMoveDoc(kSys, doc, kErrDoc, 1, &moved), 0);
  ASSERT_EQ(store(kErrMsg, {}, &doc, nullptr, false, recordNaming(moved)), 0);
  e_->qelDfTermFIO();
  EXPECT_EQ(e_->qelDfDeleteModule(), 0);
  for (int f : {kSys, kErrDoc, kErrMsg}) EXPECT_NE(reg().openKey(folderKeyOf(f)), qelreg::kOk);
  EXPECT_EQ(filesIn(kSys), 0u);
}

}  // namespace
