// qelwkdoctest.cpp - the system cabinet's documents: paged lists, deletion by the folder rules
// with the reference counts, the change of texts, the move between folders and the deletion of
// everything, with what a failed registry step leaves behind.
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelwkdoc.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

using qelwk::QelwkSCBListFolderDoc;

constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;
constexpr int kErrMsg = QELDF_FOLDER_ERROR_MESSAGE;

// A record comment in the start-up form naming document doc of 30001.
std::string recordNaming(int doc) { return "20261218120000\t\t\t\t\t\t1\t" + std::to_string(doc) + "\t"; }

class SystemCabinetDocuments : public CabinetTest {
 protected:
  int storeTransit(int folder = kSys, const std::string& data = "page") {
    return storeBlocks(folder, 1, {{1011, {data}}, {1018, {data + "2"}}});
  }
  // Stores a record into 30002 with the comment; returns its number.
  int storeRecord(const std::string& comment) {
    qelwk::QelwkSCBStoreDoc b;
    int docId = 0;
    EXPECT_EQ(qelwk::storeDoc(index_, &b, kErrMsg, 1, "dev", 3, comment.data(),
                              static_cast<int>(comment.size()), &docId),
              0);
    return docId;
  }
  uint32_t refs(int doc) {
    uint32_t n = 99;
    EXPECT_EQ(index_.getDocRefCount(doc, kErrDoc, &n), 0);
    return n;
  }
  int listed(int folder) {
    int n = 0;
    EXPECT_EQ(index_.getDocNum(&n, folder), 0);
    std::vector<QelDfDocDescription> list;
    EXPECT_EQ(index_.getDocList(&n, &list, folder), 0);
    return n;
  }
};

TEST_F(SystemCabinetDocuments, ListOf45RecordsInPagesOf20) {
  for (int i = 0; i < 45; ++i) storeRecord("r\t\t\t");
  QelwkSCBListFolderDoc block;
  std::vector<QelDfDocDescription> out(20);
  std::vector<int> pages, results;
  std::vector<int> seen;
  bool first = true;
  for (int guard = 0; guard < 10; ++guard) {
    int count = 20;
    const int rc = qelwk::listStep(index_, &block, first, kErrMsg, &count, out.data());
    first = false;
    pages.push_back(count);
    results.push_back(rc);
    for (int i = 0; i < count; ++i) seen.push_back(+out[i].DocID);
    if (rc != 0) break;
  }
  EXPECT_EQ(pages, (std::vector<int>{20, 20, 5}));
  EXPECT_EQ(results, (std::vector<int>{0, 0, 4}));
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 45; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_TRUE(block.snapshot.empty());
}

TEST_F(SystemCabinetDocuments, ListEdgesCapacityZeroNegativeAndEmpty) {
  storeTransit();
  QelDfDocDescription out[2];
  QelwkSCBListFolderDoc block;
  // Capacity 0 hands out nothing and neither advances nor ends the walk.
  int count = 0;
  EXPECT_EQ(qelwk::listStep(index_, &block, true, kSys, &count, out), 0);
  EXPECT_EQ(count, 0);
  count = 2;
  EXPECT_EQ(qelwk::listStep(index_, &block, false, kSys, &count, out), 4);
  EXPECT_EQ(count, 1);

  QelwkSCBListFolderDoc other;
  count = -1;
  EXPECT_EQ(qelwk::listStep(index_, &other, true, kSys, &count, out), QELDF_RC_OPEN_FAILED);
  count = 1;
  EXPECT_EQ(qelwk::listStep(index_, &other, true, -3, &count, out), QELDF_RC_UNKNOWN_HANDLE);
  EXPECT_EQ(qelwk::listStep(index_, &other, true, 5, &count, out), QELDF_RC_NO_FOLDER);
  // A folder without complete documents: count 0, last page at once.
  qelwk::QelwkSCBStoreDoc open;
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kErrDoc, 1, "", 0, "", 0, nullptr), 0);
  count = 2;
  EXPECT_EQ(qelwk::listStep(index_, &other, true, kErrDoc, &count, out), 4);
  EXPECT_EQ(count, 0);
  qelwk::abortStore(index_, &open);
}

TEST_F(SystemCabinetDocuments, ErrorDocumentIsKeptWhileRecordsNameIt) {
  const int doc = storeTransit(kErrDoc);
  const auto files = filesIn(kErrDoc);
  ASSERT_EQ(files.size(), 2u);
  const int r1 = storeRecord(recordNaming(doc));
  const int r2 = storeRecord(recordNaming(doc));
  EXPECT_EQ(refs(doc), 2u);

  EXPECT_EQ(qelwk::deleteDoc(index_, kErrDoc, doc), 0);
  EXPECT_TRUE(docExists(kErrDoc, doc));
  EXPECT_EQ(filesIn(kErrDoc), files);

  EXPECT_EQ(qelwk::deleteDoc(index_, kErrMsg, r1), 0);
  EXPECT_FALSE(docExists(kErrMsg, r1));
  EXPECT_EQ(refs(doc), 1u);
  EXPECT_EQ(qelwk::deleteDoc(index_, kErrMsg, r2), 0);
  EXPECT_EQ(refs(doc), 0u);

  EXPECT_EQ(qelwk::deleteDoc(index_, kErrDoc, doc), 0);
  EXPECT_FALSE(docExists(kErrDoc, doc));
  EXPECT_TRUE(filesIn(kErrDoc).empty());

  EXPECT_EQ(qelwk::deleteDoc(index_, kErrDoc, doc), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(qelwk::deleteDoc(index_, 1, doc), QELDF_RC_NO_FOLDER);
}

// A document deleted while it is still being stored takes the files of its recorded blocks
// with it, though its block count is still 0.
TEST_F(SystemCabinetDocuments, DeletingADocumentStillBeingStoredRemovesItsFiles) {
  qelwk::QelwkSCBStoreDoc open;
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kSys, 1, "", 0, "", 0, nullptr), 0);
  const qelwdDBD dbd = dbdOf(1011);
  ASSERT_EQ(qelwk::storeDDD(index_, &open, &dbd), 0);
  ASSERT_EQ(qelwk::storeData(index_, &open, flagsOf(true, true, false), "x", 1, nullptr), 0);
  ASSERT_EQ(filesIn(kSys).size(), 1u);
  EXPECT_EQ(qelwk::deleteDoc(index_, kSys, open.document), 0);
  EXPECT_TRUE(filesIn(kSys).empty());
  EXPECT_FALSE(docExists(kSys, open.document));
  qelwk::abortStore(index_, &open);
}

TEST_F(SystemCabinetDocuments, EveryRecordCanBeDeleted) {
  const int doc = storeTransit(kErrDoc);
  struct Case {
    const char* name;
    std::string comment;
  } cases[] = {
      {"field 7 without a TAB after it", "t\t\t\t\t\t\t1\t" + std::to_string(doc)},
      {"no field 7", "t\t\t"},
      {"names a document that is gone", recordNaming(doc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is written directly, as an older run or a failed count may have left it.
    int rec = 0;
    ASSERT_EQ(index_.saveNewDoc("", 0, c.comment.data(), static_cast<int>(c.comment.size()),
                                kErrMsg, &rec),
              0);
    ASSERT_EQ(index_.setDocState(rec, 0, kErrMsg), 0);
    if (std::string(c.name) == "names a document that is gone")
      ASSERT_EQ(qelwk::deleteDocAll(index_, kErrDoc, doc), 0);
    EXPECT_EQ(qelwk::deleteDoc(index_, kErrMsg, rec), 0);
    EXPECT_FALSE(docExists(kErrMsg, rec));
  }
  const std::string trace = traceText();
  EXPECT_NE(trace.find("unreferDoc is not set"), std::string::npos);
}

TEST_F(SystemCabinetDocuments, DeleteRemovesTheEntryBeforeTheDataAndChecksIt) {
  const int doc = storeTransit();
  const auto files = filesIn(kSys);
  // The registry refuses the deletion: the document stays listed, and so do its data.
  qelreg::Registry::setFaultHook(
      [](qelreg::Op op, std::string_view, std::string_view) { return op == qelreg::Op::DeleteTree; });
  EXPECT_EQ(qelwk::deleteDoc(index_, kSys, doc), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(listed(kSys), 1);
  EXPECT_EQ(filesIn(kSys), files);
  std::vector<std::string> data;
  retrieveAll(kSys, doc, 1, 0, 100, &data);
  EXPECT_EQ(data, (std::vector<std::string>{"page", "page2"}));

  // A record whose deletion fails keeps its reference too.
  const int errDoc = storeTransit(kErrDoc);
  const int rec = storeRecord(recordNaming(errDoc));
  qelreg::Registry::setFaultHook(
      [](qelreg::Op op, std::string_view, std::string_view) { return op == qelreg::Op::DeleteTree; });
  EXPECT_EQ(qelwk::deleteDoc(index_, kErrMsg, rec), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_TRUE(docExists(kErrMsg, rec));
  EXPECT_EQ(refs(errDoc), 1u);

  EXPECT_EQ(qelwk::deleteDoc(index_, kSys, doc), 0);
  EXPECT_TRUE(filesIn(kSys).empty());
}

// The block count is read from the registry: a corrupt one costs no more registry reads than
// the entry has values, and every data file the entry holds still goes.
TEST_F(SystemCabinetDocuments, CorruptBlockCountIsBoundedByTheEntrysValues) {
  struct Case {
    const char* name;
    int folder;
    int32_t blocks;
  } cases[] = {
      {"transit document", kSys, 100000},
      {"record", kErrMsg, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int doc = 0;
    if (c.folder == kErrMsg) {
      doc = storeRecord("t\t\t");
      const std::string path = dirOf(kErrMsg) + "/QEL0000.TXT";
      { std::ofstream(path) << "x"; }
      ASSERT_EQ(index_.addData(doc, 1, path, kErrMsg), 0);
    } else {
      doc = storeTransit(c.folder);
    }
    QelDfDocDescription d = docDesc(c.folder, doc);
    d.DocBlockNum = c.blocks;
    ASSERT_EQ(index_.setDocDesc(doc, d, c.folder), 0);
    int reads = 0;
    qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view, std::string_view name) {
      if (op == qelreg::Op::Open && name.substr(0, 8) == "DataFile") ++reads;
      return false;
    });
    EXPECT_EQ(qelwk::deleteDoc(index_, c.folder, doc), 0);
    qelreg::Registry::setFaultHook(nullptr);
    EXPECT_LE(reads, 2);
    EXPECT_FALSE(docExists(c.folder, doc));
    EXPECT_TRUE(filesIn(c.folder).empty());
  }

  // Values that cannot be enumerated leave the document whole rather than its files unnamed.
  const int doc = storeTransit();
  const std::string key = docKey(kSys, doc);
  bool descRead = false;
  qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view k, std::string_view name) {
    if (op != qelreg::Op::Open || k != key) return false;
    if (name == "DocDesc") descRead = true;
    return descRead && name.empty();  // the enumeration that follows the description
  });
  EXPECT_EQ(qelwk::deleteDoc(index_, kSys, doc), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_TRUE(descRead);
  EXPECT_EQ(listed(kSys), 1);
  EXPECT_EQ(filesIn(kSys).size(), 2u);
}

TEST_F(SystemCabinetDocuments, ChangeOfARecordMovesItsReference) {
  const int a = storeTransit(kErrDoc);
  const int b = storeTransit(kErrDoc);
  const int rec = storeRecord("t\t\t");  // names nothing, as the state machine stores it
  const std::string toA = recordNaming(a), toB = recordNaming(b);
  EXPECT_EQ(qelwk::changeDocDesc(index_, kErrMsg, rec, "o", 1, toA.data(),
                                 static_cast<int>(toA.size())),
            0);
  EXPECT_EQ(refs(a), 1u);
  EXPECT_EQ(qelwk::changeDocDesc(index_, kErrMsg, rec, "o", 1, toB.data(),
                                 static_cast<int>(toB.size())),
            0);
  EXPECT_EQ(refs(a), 0u);
  EXPECT_EQ(refs(b), 1u);
  EXPECT_EQ(qeldf::comment(docDesc(kErrMsg, rec)), toB);

  // A new comment naming a missing document is written and counts nothing; the old one's
  // reference is taken back.
  const std::string toMissing = recordNaming(99);
  EXPECT_EQ(qelwk::changeDocDesc(index_, kErrMsg, rec, "x", 1, toMissing.data(),
                                 static_cast<int>(toMissing.size())),
            0);
  EXPECT_EQ(qeldf::comment(docDesc(kErrMsg, rec)), toMissing);
  EXPECT_EQ(qeldf::owner(docDesc(kErrMsg, rec)), "x");
  EXPECT_EQ(refs(b), 0u);
  // Naming b again counts again.
  EXPECT_EQ(qelwk::changeDocDesc(index_, kErrMsg, rec, "o", 1, toB.data(),
                                 static_cast<int>(toB.size())),
            0);
  EXPECT_EQ(refs(b), 1u);

  // Other folders: only the texts change, the counts stay.
  EXPECT_EQ(qelwk::changeDocDesc(index_, kErrDoc, a, "new", 3, toB.data(),
                                 static_cast<int>(toB.size())),
            0);
  EXPECT_EQ(qeldf::owner(docDesc(kErrDoc, a)), "new");
  EXPECT_EQ(refs(b), 1u);
  EXPECT_EQ(qelwk::changeDocDesc(index_, kErrDoc, 77, "", 0, "", 0), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(qelwk::changeDocDesc(index_, 7, a, "", 0, "", 0), QELDF_RC_NO_FOLDER);
}

TEST_F(SystemCabinetDocuments, MovedDocumentKeepsItsDescriptionAndData) {
  for (int i = 0; i < 4; ++i) storeTransit();
  const int five = storeTransit(kSys, "five");
  ASSERT_EQ(five, 5);
  const QelDfDocDescription before = docDesc(kSys, five);
  int moved = 0;
  ASSERT_EQ(qelwk::moveDoc(index_, kSys, five, kErrDoc, &moved), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_FALSE(docExists(kSys, five));
  const QelDfDocDescription after = docDesc(kErrDoc, moved);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);  // DocID 5 and all
  EXPECT_EQ(docState(kErrDoc, moved), 0u);
  EXPECT_EQ(refs(moved), 0u);
  std::vector<std::string> data;
  std::vector<qelwdDBD> dbds;
  retrieveAll(kErrDoc, moved, 1, 0, 100, &data, &dbds);
  EXPECT_EQ(data, (std::vector<std::string>{"five", "five2"}));
  ASSERT_EQ(dbds.size(), 2u);
  EXPECT_EQ(+dbds[1].DataFormatCode, 1018u);
  // Deleting it by its new number removes the data files in the old folder's directory.
  EXPECT_EQ(filesIn(kSys).size(), 10u);
  EXPECT_EQ(qelwk::deleteDoc(index_, kErrDoc, moved), 0);
  EXPECT_EQ(filesIn(kSys).size(), 8u);
}

TEST_F(SystemCabinetDocuments, FailedMoveLeavesTheSourceWhole) {
  const int doc = storeTransit();
  const std::vector<std::string> failAt = {"DataFile2", "DDD1", "DocDesc", "DocState", "RefCount"};
  for (const std::string& name : failAt) {
    SCOPED_TRACE(name);
    qelreg::Registry::setFaultHook([name](qelreg::Op op, std::string_view key,
                                          std::string_view value) {
      return op == qelreg::Op::SetValue && key.find("ErrorDocumentFolder") != std::string::npos &&
             value == name;
    });
    int moved = -1;
    EXPECT_EQ(qelwk::moveDoc(index_, kSys, doc, kErrDoc, &moved), QELDF_RC_NO_HANDLE);
    qelreg::Registry::setFaultHook(nullptr);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(docState(kSys, doc), 0u);
    EXPECT_EQ(listed(kSys), 1);
    int n = 0;
    ASSERT_EQ(index_.getDocNum(&n, kErrDoc), 0);
    EXPECT_EQ(n, 0);
  }
  // Deleting the source fails last: still nothing changes.
  qelreg::Registry::setFaultHook(
      [](qelreg::Op op, std::string_view, std::string_view) { return op == qelreg::Op::DeleteTree; });
  int moved = -1;
  EXPECT_EQ(qelwk::moveDoc(index_, kSys, doc, kErrDoc, &moved), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(listed(kSys), 1);
  EXPECT_EQ(listed(kErrDoc), 0);
  std::vector<std::string> data;
  retrieveAll(kSys, doc, 1, 0, 100, &data);
  EXPECT_EQ(data, (std::vector<std::string>{"page", "page2"}));
}

TEST_F(SystemCabinetDocuments, MovesThatWouldBreakTheFolderRulesAreRefused) {
  const int named = storeTransit(kErrDoc);
  storeRecord(recordNaming(named));
  const int free = storeTransit(kErrDoc);
  const int transit = storeTransit();
  qelwk::QelwkSCBStoreDoc open;
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kSys, 1, "", 0, "", 0, nullptr), 0);
  struct Case {
    const char* name;
    int src, doc, dst, rc;
  } cases[] = {
      {"out of 30001 while a record names it", kErrDoc, named, kSys, QELDF_RC_DOC_UNSUPPORTED},
      {"into 30002", kSys, transit, kErrMsg, QELDF_RC_DOC_UNSUPPORTED},
      {"a document still being stored", kSys, open.document, kErrDoc, QELDF_RC_BAD_START_BLOCK},
      {"no such document", kSys, 999, kErrDoc, QELDF_RC_NO_DOCUMENT},
      {"unknown source folder", 1, transit, kErrDoc, QELDF_RC_NO_FOLDER},
      {"unknown destination folder", kSys, transit, 30003, QELDF_RC_NO_FOLDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int moved = -1;
    EXPECT_EQ(qelwk::moveDoc(index_, c.src, c.doc, c.dst, &moved), c.rc);
    EXPECT_EQ(moved, -1);
  }
  EXPECT_TRUE(docExists(kErrDoc, named));
  EXPECT_TRUE(docExists(kSys, transit));
  // A document of 30001 that no record names may go back.
  int moved = 0;
  EXPECT_EQ(qelwk::moveDoc(index_, kErrDoc, free, kSys, &moved), 0);
  qelwk::abortStore(index_, &open);
}

TEST_F(SystemCabinetDocuments, DeleteAllRemovesEveryDocumentByItsNumber) {
  storeTransit();
  const int moving = storeTransit();
  int moved = 0;
  ASSERT_EQ(qelwk::moveDoc(index_, kSys, moving, kErrDoc, &moved), 0);  // DocID 2, number 1
  storeRecord(recordNaming(moved));
  qelwk::QelwkSCBStoreDoc open;
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kSys, 1, "", 0, "", 0, nullptr), 0);

  EXPECT_EQ(qelwk::deleteAll(index_), 0);
  for (int folder : {kSys, kErrDoc, kErrMsg}) EXPECT_EQ(listed(folder), 0) << folder;
  EXPECT_TRUE(filesIn(kSys).empty());
  // The incomplete entry goes too: deleting everything leaves nothing behind that would keep
  // the folder keys from being deleted.
  EXPECT_FALSE(docExists(kSys, open.document));
  qelwk::abortStore(index_, &open);
}

// A folder that cannot be listed does not stop the others from being emptied, and its
// failure is the result.
TEST_F(SystemCabinetDocuments, DeleteAllReportsAFolderItCouldNotEmpty) {
  const int doc = storeTransit();
  int moved = 0;
  ASSERT_EQ(qelwk::moveDoc(index_, kSys, doc, kErrDoc, &moved), 0);
  storeTransit();
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return op == qelreg::Op::Open && key.find("ErrorDocumentFolder") != std::string::npos &&
           key.find("ErrorDocumentFolder\\") == std::string::npos;
  });
  EXPECT_EQ(qelwk::deleteAll(index_), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(listed(kSys), 0);
  EXPECT_EQ(listed(kErrDoc), 1);
}

}  // namespace
}  // namespace qelwktest
