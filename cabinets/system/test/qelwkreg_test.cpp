// qelwkregtest.cpp - the system cabinet's index: settings, document numbers, lists, block
// descriptors, reference counts and folder checks.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelwkref.h"
#include "qelwktxt.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

using qelwk::Index;

constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;

class SystemCabinetIndex : public CabinetTest {
 protected:
  int newDoc(int folder) {
    int doc = 0;
    EXPECT_EQ(index_.saveNewDoc("o", 1, "c", 1, folder, &doc), 0);
    return doc;
  }
  void makeComplete(int folder, int doc) { ASSERT_EQ(index_.setDocState(doc, 0, folder), 0); }
};

// ---- Settings ---------------------------------------------------------------------------

TEST_F(SystemCabinetIndex, FirstStartUsesDefaultsAndWritesNothing) {
  const qelwk::QelwkOptions o = index_.options();
  const char* comments[] = {"System Folder", "Error Document Folder", "Error Message Folder"};
  const char* dirs[] = {"/DorAre/sys", "/DorAre/errdoc", "/DorAre/errmsg"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(+o.folder[i].FolderID, static_cast<uint32_t>(30000 + i));
    EXPECT_EQ(qeldf::owner(o.folder[i]), "Pellum");
    EXPECT_EQ(qeldf::comment(o.folder[i]), comments[i]);
    EXPECT_EQ(+o.folder[i].FolderDocNum, 0);
    EXPECT_EQ(o.directory[i], install_ + dirs[i]);
    // The keys exist, empty: the defaults are not written back.
    const std::string key = qelwk::folderKey(i);
    EXPECT_EQ(reg_.openKey(key), qelreg::kOk);
    std::vector<qelreg::ValueInfo> values;
    ASSERT_EQ(reg_.values(key, &values), qelreg::kOk);
    EXPECT_TRUE(values.empty());
  }
}

TEST_F(SystemCabinetIndex, SavedTextsOfOneFolderSurviveARestart) {
  qelwk::QelwkOptions o = index_.options();
  qeldf::setComment(o.folder[1], "Undelivered", 11);
  qeldf::setOwner(o.folder[1], "ops", 3);
  o.directory[1] = install_ + "/elsewhere";
  ASSERT_EQ(qelwk::saveOptions(reg_, o), 0);

  Index restarted(reg_);
  ASSERT_EQ(restarted.load(), 0);
  const qelwk::QelwkOptions r = restarted.options();
  EXPECT_EQ(qeldf::comment(r.folder[1]), "Undelivered");
  EXPECT_EQ(qeldf::owner(r.folder[1]), "ops");
  EXPECT_EQ(r.directory[1], install_ + "/elsewhere");
  EXPECT_EQ(qeldf::comment(r.folder[0]), "System Folder");
  EXPECT_EQ(qeldf::comment(r.folder[2]), "Error Message Folder");
}

// Without the install Path the folders have no place: the load fails (traced), nothing can be
// saved over the registry, and nothing can be stored.
TEST_F(SystemCabinetIndex, LoadWithoutInstallPathFailsAndSavesNothing) {
  struct Case {
    const char* name;
    void (*breakPath)(qelreg::Registry&);
    const char* trace;
  } cases[] = {
      {"value missing", [](qelreg::Registry& r) { r.deleteValue(qelwk::kProductKey, "Path"); },
       "registry : read value error"},
      {"value empty", [](qelreg::Registry& r) { r.setString(qelwk::kProductKey, "Path", ""); },
       "registry : read value error"},
      {"key missing", [](qelreg::Registry& r) { r.deleteTree(qelwk::kProductKey); },
       "registry : open key error"},
      {"value relative",
       [](qelreg::Registry& r) { r.setString(qelwk::kProductKey, "Path", "inst"); },
       "install path is not absolute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reg_.setString(qelwk::kProductKey, "Path", install_), qelreg::kOk);
    c.breakPath(reg_);
    Index index(reg_);
    EXPECT_EQ(index.load(), QELDF_RC_NO_HANDLE);
    EXPECT_NE(traceText().find(c.trace), std::string::npos);
    EXPECT_EQ(qelwk::saveOptions(reg_, index.options()), QELDF_RC_NO_HANDLE);
    EXPECT_NE(reg_.getBinary(qelwk::folderKey(0), "FolderDesc", nullptr), qelreg::kOk);
    std::string dir;
    EXPECT_EQ(index.directory(kSys, &dir), QELDF_RC_NO_HANDLE);
  }
}

// No data file ever lands in "/" or under the working directory: an empty Directory is the
// folder's default under Path; a relative one fails the load but stays in the record, so
// dialog 300 can show it and its repair can be saved.
TEST_F(SystemCabinetIndex, EmptyDirectoryIsTheDefaultAndARelativeOneFailsTheLoad) {
  ASSERT_EQ(reg_.setString(qelwk::folderKey(0), "Directory", ""), qelreg::kOk);
  Index index(reg_);
  ASSERT_EQ(index.load(), 0);
  std::string dir;
  ASSERT_EQ(index.directory(kSys, &dir), 0);
  EXPECT_EQ(dir, install_ + "/DorAre/sys");

  ASSERT_EQ(reg_.setString(qelwk::folderKey(1), "Directory", "relative/errdoc"), qelreg::kOk);
  EXPECT_EQ(index.load(), QELDF_RC_NO_HANDLE);
  EXPECT_NE(traceText().find("directory is not absolute [relative/errdoc]"), std::string::npos);
  EXPECT_EQ(index.directory(kSys, &dir), QELDF_RC_NO_HANDLE);  // nothing can be stored

  qelwk::QelwkOptions o;
  EXPECT_EQ(qelwk::loadOptions(reg_, &o), QELDF_RC_NO_HANDLE);
  EXPECT_TRUE(o.loaded);
  EXPECT_EQ(o.directory[1], "relative/errdoc");
  o.directory[1] = install_ + "/DorAre/errdoc";
  ASSERT_EQ(qelwk::saveOptions(reg_, o), 0);
  EXPECT_EQ(index.load(), 0);
}

// A folder number carried over from an old registry is replaced by the folder's constant.
TEST_F(SystemCabinetIndex, StoredFolderNumberIsForcedToTheFoldersOwn) {
  qelwk::QelwkOptions o = index_.options();
  o.folder[0].FolderID = 4711;
  o.folder[2].FolderID = 0;
  ASSERT_EQ(qelwk::saveOptions(reg_, o), 0);
  Index index(reg_);
  ASSERT_EQ(index.load(), 0);
  EXPECT_EQ(+index.options().folder[0].FolderID, 30000u);
  EXPECT_EQ(+index.options().folder[2].FolderID, 30002u);
  EXPECT_NE(traceText().find("folder number 4711 replaced by 30000"), std::string::npos);
}

TEST_F(SystemCabinetIndex, SaveOptionsReportsAFailedWrite) {
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "Directory";
  });
  EXPECT_EQ(qelwk::saveOptions(reg_, index_.options()), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  // The pair of the folder is written together or not at all.
  EXPECT_NE(reg_.getBinary(qelwk::folderKey(0), "FolderDesc", nullptr), qelreg::kOk);
}

// ---- Document numbers -------------------------------------------------------------------

TEST_F(SystemCabinetIndex, NumbersFillGapsThenGrowWithinARun) {
  constexpr int kTop = INT32_MAX;
  struct Case {
    std::vector<int> existing;
    std::vector<int> expected;  // numbers of the next new documents
    uint32_t hint = 1;          // where the search starts
  } cases[] = {
      {{}, {1, 2, 3}},
      {{1, 2, 4}, {3, 5, 6}},
      {{2, 3}, {1, 4, 5}},
      // After the top number the search goes round to the lowest free one.
      {{1, 2}, {kTop, 3, 4}, kTop},
      {{kTop - 1, kTop, 1}, {2, 3}, kTop - 1},
      {{}, {1, 2}, 0x80000000u},
      {{1, 10}, {2, 3, 4}},  // the run below goes on from here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.existing));
    reg_.deleteTree(qelwk::folderKey(0));
    reg_.createKey(qelwk::folderKey(0));
    for (int n : c.existing) reg_.createKey(docKey(kSys, n));
    ASSERT_EQ(index_.load(), 0);  // the hints start again at 1
    index_.withOptions([&](qelwk::QelwkOptions& o) { o.nextHint[0] = c.hint; });
    std::vector<int> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(newDoc(kSys));
    EXPECT_EQ(got, c.expected);
  }
  // Within a run the numbers grow: a gap below the hint is not reused until the next load.
  index_.deleteDocInfo(1, kSys);
  EXPECT_EQ(newDoc(kSys), 5);
  ASSERT_EQ(index_.load(), 0);
  EXPECT_EQ(newDoc(kSys), 1);

  // A move takes its number by the same search.
  index_.withOptions([](qelwk::QelwkOptions& o) { o.nextHint[1] = kTop; });
  std::vector<int> moved;
  for (int i = 0; i < 2; ++i) {
    const int doc = storeBlocks(kSys, 1, {{1011, {"x"}}});
    int to = 0;
    ASSERT_EQ(index_.moveDoc(kSys, doc, kErrDoc, &to), 0);
    moved.push_back(to);
  }
  EXPECT_EQ(moved, (std::vector<int>{kTop, 1}));
}

// Another writer creates the number being taken between the test and the create.
TEST_F(SystemCabinetIndex, NumberTakenMeanwhileIsPassedOver) {
  reg_.createKey(docKey(kSys, 1));
  reg_.createKey(docKey(kSys, 2));
  const std::string racing = docKey(kSys, 3);
  bool raced = false;
  qelreg::Registry::setFaultHook(
      [&](qelreg::Op op, std::string_view key, std::string_view) {
        if (op == qelreg::Op::CreateKey && key == racing && !raced) {
          raced = true;
          reg_.createKey(racing);  // the other writer wins
        }
        return false;
      });
  EXPECT_EQ(newDoc(kSys), 4);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_TRUE(raced);
  EXPECT_TRUE(docExists(kSys, 3));
  // The racer's key is left as it was: no values of ours went into it.
  EXPECT_NE(reg_.getBinary(racing, "DocDesc", nullptr), qelreg::kOk);
  EXPECT_EQ(docState(kSys, 4), 1u);
}

TEST_F(SystemCabinetIndex, NewDocumentEntryHoldsItsValues) {
  std::string longOwner(2000, 'x');
  int doc = 0;
  ASSERT_EQ(index_.saveNewDoc(longOwner.data(), 2000, "hello", 5, kErrDoc, &doc), 0);
  const QelDfDocDescription d = docDesc(kErrDoc, doc);
  EXPECT_EQ(+d.DocID, doc);
  EXPECT_EQ(+d.DocOwnerNameLen, 1024);  // clamped to the field
  EXPECT_EQ(qeldf::comment(d), "hello");
  EXPECT_EQ(+d.DocSize, 0u);
  EXPECT_EQ(+d.DocBlockNum, 0);
  EXPECT_EQ(docState(kErrDoc, doc), 1u);
  uint32_t refs = 9;
  EXPECT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 0u);
  // Only 30001 keeps reference counts.
  const int sys = newDoc(kSys);
  EXPECT_EQ(reg_.getDword(docKey(kSys, sys), "RefCount", &refs), qelreg::kNotFound);

  // Negative lengths store empty texts.
  ASSERT_EQ(index_.saveNewDoc("abc", -5, "def", -1, kSys, &doc), 0);
  EXPECT_EQ(+docDesc(kSys, doc).DocOwnerNameLen, 0);
  EXPECT_EQ(+docDesc(kSys, doc).DocCommentLen, 0);
}

TEST_F(SystemCabinetIndex, FailedWriteOfANewEntryLeavesNothing) {
  for (const char* value : {"DocDesc", "DocState", "RefCount"}) {
    SCOPED_TRACE(value);
    qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view, std::string_view name) {
      return op == qelreg::Op::SetValue && name == value;
    });
    int doc = 0;
    EXPECT_EQ(index_.saveNewDoc("o", 1, "c", 1, kErrDoc, &doc), QELDF_RC_NO_HANDLE);
    qelreg::Registry::setFaultHook(nullptr);
    EXPECT_FALSE(docExists(kErrDoc, 1));
    EXPECT_NE(traceText().find("registry : set value error"), std::string::npos);
    // The operator is told too.
    EXPECT_NE(traceText().find(qelwk::strings().text(qelwk::kStrRegistryWriteFailed)),
              std::string::npos);
  }
}

// ---- Folder numbers ---------------------------------------------------------------------

TEST_F(SystemCabinetIndex, EveryOperationRefusesAnUnknownFolder) {
  for (int folder : {0, 1, -30000, 29999, 30003, 5}) {
    SCOPED_TRACE(folder);
    int doc = 0, count = 7;
    uint32_t u = 0;
    QelDfDocDescription d{};
    qelwdDBD dbd{};
    std::string s;
    std::vector<QelDfDocDescription> list;
    EXPECT_EQ(index_.saveNewDoc("o", 1, "c", 1, folder, &doc), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.deleteDocInfo(1, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.addDDD(1, 1, dbd, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.addData(1, 1, "x", folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.setDocDesc(1, d, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDocDesc(1, &d, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDDD(1, 1, &dbd, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDataFile(1, 1, &s, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDocNum(&count, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDocList(&count, &list, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.setDocState(1, 0, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDocState(1, &u, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.completeDoc(1, d, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.incDocRefCount(1, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.decDocRefCount(1, folder), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.getDocRefCount(1, folder, &u), QELDF_RC_NO_FOLDER);
    EXPECT_EQ(index_.directory(folder, &s), QELDF_RC_NO_FOLDER);
  }
  // Nothing was written anywhere under the document manager's key but the three folder keys.
  std::vector<std::string> keys;
  ASSERT_EQ(reg_.subkeys(qelwk::kManagerKey, &keys), qelreg::kOk);
  EXPECT_EQ(keys.size(), 3u);
}

// ---- Counts, lists and values -----------------------------------------------------------

TEST_F(SystemCabinetIndex, ListsSkipIncompleteDocumentsButCountThem) {
  const int a = newDoc(kSys);
  newDoc(kSys);  // stays incomplete
  const int c = newDoc(kSys);
  makeComplete(kSys, a);
  makeComplete(kSys, c);
  // A subkey without DocState counts as complete.
  const std::string bare = docKey(kSys, 9);
  QelDfDocDescription d{};
  d.DocID = 9;
  reg_.setBinary(bare, "DocDesc", &d, sizeof d);

  int count = 0;
  ASSERT_EQ(index_.getDocNum(&count, kSys), 0);
  EXPECT_EQ(count, 4);
  std::vector<QelDfDocDescription> list;
  ASSERT_EQ(index_.getDocList(&count, &list, kSys), 0);
  ASSERT_EQ(count, 3);
  std::vector<int> ids;
  for (const auto& e : list) ids.push_back(+e.DocID);
  EXPECT_EQ(ids, (std::vector<int>{a, c, 9}));

  // count limits the subkeys visited (the incomplete one among them).
  count = 2;
  ASSERT_EQ(index_.getDocList(&count, &list, kSys), 0);
  EXPECT_EQ(count, 1);

  // A complete document without a readable description is passed over and named: one damaged
  // entry never hides the documents after it.
  reg_.deleteValue(bare, "DocDesc");
  count = 4;
  std::vector<int> numbers, unreadable;
  EXPECT_EQ(index_.getDocList(&count, &list, kSys, &numbers, &unreadable), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(numbers, (std::vector<int>{a, c}));
  EXPECT_EQ(unreadable, (std::vector<int>{9}));
  EXPECT_NE(traceText().find("registry : query value error [" + bare + "]"), std::string::npos);
}

TEST_F(SystemCabinetIndex, DescriptionReadsAnswerByWhatIsMissing) {
  QelDfDocDescription d{};
  EXPECT_EQ(index_.getDocDesc(42, &d, kSys), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(index_.getDocDesc(42, nullptr, kSys), QELDF_RC_NO_DOCUMENT);
  const int doc = newDoc(kSys);
  EXPECT_EQ(index_.getDocDesc(doc, nullptr, kSys), 0);
  reg_.setBinary(docKey(kSys, doc), "DocDesc", "short", 5);  // not a description
  EXPECT_EQ(index_.getDocDesc(doc, &d, kSys), QELDF_RC_NO_HANDLE);
  reg_.deleteValue(docKey(kSys, doc), "DocDesc");
  EXPECT_EQ(index_.getDocDesc(doc, &d, kSys), QELDF_RC_NO_HANDLE);

  std::string path;
  EXPECT_EQ(index_.getDataFile(42, 1, &path, kSys), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(index_.getDataFile(doc, 1, &path, kSys), QELDF_RC_NO_HANDLE);
  uint32_t state = 0;
  EXPECT_EQ(index_.getDocState(42, &state, kSys), QELDF_RC_NO_HANDLE);
  reg_.deleteValue(docKey(kSys, doc), "DocState");
  EXPECT_EQ(index_.getDocState(doc, &state, kSys), QELDF_RC_NO_DOCUMENT);
  // Writes to a document that does not exist create nothing.
  EXPECT_EQ(index_.setDocState(42, 0, kSys), QELDF_RC_NO_HANDLE);
  EXPECT_EQ(index_.addData(42, 1, "/x", kSys), QELDF_RC_NO_HANDLE);
  EXPECT_FALSE(docExists(kSys, 42));
}

TEST_F(SystemCabinetIndex, DescriptorFallsBackToTheNearestLowerBlock) {
  const int doc = newDoc(kSys);
  ASSERT_EQ(index_.addDDD(doc, 1, dbdOf(1011, 1), kSys), 0);
  ASSERT_EQ(index_.addDDD(doc, 3, dbdOf(1018, 3), kSys), 0);
  ASSERT_EQ(index_.addDDD(doc, 12, dbdOf(1600, 12), kSys), 0);
  struct Case {
    int block;
    int rc;
    unsigned char tag;  // which descriptor came back
  } cases[] = {
      {1, 0, 1}, {2, 0, 1}, {3, 0, 3}, {4, 0, 3}, {11, 0, 3}, {12, 0, 12}, {2000000000, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    qelwdDBD out = dbdOf(0, 0xEE);
    EXPECT_EQ(index_.getDDD(doc, c.block, &out, kSys), c.rc);
    EXPECT_EQ(out.Opaque[0], c.tag);
  }
  // No descriptor at or below the block: a failure, and the caller's buffer is untouched.
  const int bare = newDoc(kSys);
  for (int block : {0, 1, 5}) {
    qelwdDBD out = dbdOf(0, 0xEE);
    EXPECT_EQ(index_.getDDD(bare, block, &out, kSys), QELDF_RC_NO_DOCUMENT);
    EXPECT_EQ(out.Opaque[0], 0xEE);
  }
  qelwdDBD out{};
  EXPECT_EQ(index_.getDDD(99, 1, &out, kSys), QELDF_RC_NO_DOCUMENT);
}

// ---- Reference counts -------------------------------------------------------------------

TEST_F(SystemCabinetIndex, ReferenceCountsStayInErrorDocumentsAndNeverGoBelowZero) {
  const int doc = newDoc(kErrDoc);
  uint32_t refs = 9;
  ASSERT_EQ(index_.incDocRefCount(doc, kErrDoc), 0);
  ASSERT_EQ(index_.incDocRefCount(doc, kErrDoc), 0);
  ASSERT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 2u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(index_.decDocRefCount(doc, kErrDoc), 0);
  ASSERT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 0u);

  // Folder 30000 has no counts: 902, and nothing is written.
  const int sys = newDoc(kSys);
  EXPECT_EQ(index_.incDocRefCount(sys, kSys), QELDF_RC_NO_FOLDER);
  EXPECT_EQ(index_.getDocRefCount(sys, kSys, &refs), QELDF_RC_NO_FOLDER);
  EXPECT_EQ(reg_.getDword(docKey(kSys, sys), "RefCount", &refs), qelreg::kNotFound);

  EXPECT_EQ(index_.incDocRefCount(77, kErrDoc), QELDF_RC_NO_HANDLE);
  EXPECT_EQ(index_.decDocRefCount(77, kErrDoc), QELDF_RC_NO_HANDLE);
  EXPECT_EQ(index_.getDocRefCount(77, kErrDoc, &refs), QELDF_RC_NO_HANDLE);
  reg_.deleteValue(docKey(kErrDoc, doc), "RefCount");
  EXPECT_EQ(index_.incDocRefCount(doc, kErrDoc), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), QELDF_RC_NO_DOCUMENT);

  // A count that cannot be written stays as it was.
  reg_.setDword(docKey(kErrDoc, doc), "RefCount", 5);
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "RefCount";
  });
  EXPECT_EQ(index_.incDocRefCount(doc, kErrDoc), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  ASSERT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 5u);
}

TEST(SystemCabinetReference, FieldSevenNamesTheErrorDocument) {
  const std::string long1100(1100, 'a');
  struct Case {
    std::string comment;
    int doc;
  } cases[] = {
      {"20261218120000\t\t\t\t\t\t3\t12\t", 12},
      {"t\t1\t2\t3\t4\t5\t6\t7\tmessage", 7},
      {"t\t\t\t\t\t\t\t12abc\t", 12},          // the field begins with the number
      {"t\t\t\t\t\t\t\t12", 0},                // no TAB after field 7
      {"t\t\t\t\t\t\t\t0\t", 0},               // not above 0
      {"t\t\t\t\t\t\t\t-4\t", 0},
      {"t\t\t\t\t\t\t\t x\t", 0},
      {"t\t\t\t\t\t\t\t99999999999\t", 0},     // does not fit a document number
      {"t\t\t\t\t\t\t\t\t", 0},                // empty field
      {std::string("t\t\t\t\0\t\t\t\t5\t", 11), 0},  // the text ends at its terminator
      {long1100 + "\t\t\t\t\t\t\t5\t", 0},    // beyond the 1024 bytes a comment holds
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.comment));
    std::string copy = c.comment;
    EXPECT_EQ(qelwk::referencedDoc(copy.data(), static_cast<int>(copy.size())), c.doc);
    EXPECT_EQ(copy, c.comment);  // the caller's text is not changed
  }
  EXPECT_EQ(qelwk::referencedDoc(nullptr, 10), 0);
  // The length bounds the parse: the TAB after field 7 is outside the counted text.
  const std::string text = "t\t\t\t\t\t\t\t5\t";
  EXPECT_EQ(qelwk::referencedDoc(text.data(), static_cast<int>(text.size()) - 1), 0);
}

TEST_F(SystemCabinetIndex, ReferAndUnreferCountInErrorDocuments) {
  const int doc = newDoc(kErrDoc);
  const std::string names = "t\t\t\t\t\t\t1\t" + std::to_string(doc) + "\t";
  EXPECT_EQ(qelwk::referDoc(index_, names.data(), static_cast<int>(names.size())), 0);
  EXPECT_EQ(qelwk::referDoc(index_, names.data(), static_cast<int>(names.size())), 0);
  uint32_t refs = 0;
  ASSERT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 2u);
  EXPECT_EQ(qelwk::unreferDoc(index_, names.data(), static_cast<int>(names.size())), 0);
  ASSERT_EQ(index_.getDocRefCount(doc, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 1u);

  const std::string none = "t\t\t\t";
  EXPECT_EQ(qelwk::referDoc(index_, none.data(), static_cast<int>(none.size())), 0);
  EXPECT_EQ(qelwk::unreferDoc(index_, none.data(), static_cast<int>(none.size())),
            QELDF_RC_NO_DOCUMENT);
  const std::string missing = "t\t\t\t\t\t\t\t999\t";
  EXPECT_EQ(qelwk::referDoc(index_, missing.data(), static_cast<int>(missing.size())), 0);
}

}  // namespace
}  // namespace qelwktest
