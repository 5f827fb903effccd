// qelwkrectest.cpp - the start-up recovery: transit documents left in 30000 become documents
// of 30001 with one record each in 30002, and what the recovery passes over.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwkdat.h"
#include "qelwkdoc.h"
#include "qelwl.h"
#include "qelwkrec.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;
constexpr int kErrMsg = QELDF_FOLDER_ERROR_MESSAGE;

class SystemCabinetRecovery : public CabinetTest {
 protected:
  void TearDown() override {
    qeldf::setClock(nullptr);
    CabinetTest::TearDown();
  }
  struct Listed {
    std::vector<int> numbers;
    std::vector<QelDfDocDescription> descs;
  };
  Listed list(int folder) {
    Listed l;
    int n = 0;
    EXPECT_EQ(index_.getDocNum(&n, folder), 0);
    EXPECT_EQ(index_.getDocList(&n, &l.descs, folder, &l.numbers), 0);
    return l;
  }
};

// A clock that advances one second per reading, from 2026-12-18 12:00:00 local time.
std::time_t ticking() {
  static std::time_t t = [] {
    std::tm tm{};
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 18, tm.tm_hour = 12, tm.tm_isdst = -1;
    return std::mktime(&tm);
  }();
  return t++;
}

TEST_F(SystemCabinetRecovery, TransitDocumentsBecomeErrorDocumentsWithOneRecordEach) {
  qeldf::setClock(ticking);
  std::vector<std::string> times;
  for (int i = 0; i < 3; ++i) {
    const int doc = storeBlocks(kSys, 1, {{1011, {"doc" + std::to_string(i)}}});
    times.push_back(qeldf::readTime(docDesc(kSys, doc).DocCreateDateTime));
  }
  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);

  EXPECT_EQ(list(kSys).numbers.size(), 0u);
  const Listed docs = list(kErrDoc);
  ASSERT_EQ(docs.numbers, (std::vector<int>{1, 2, 3}));
  const Listed records = list(kErrMsg);
  ASSERT_EQ(records.numbers.size(), 3u);
  std::vector<std::string> comments;
  for (std::size_t i = 0; i < 3; ++i) {
    uint32_t refs = 0;
    ASSERT_EQ(index_.getDocRefCount(docs.numbers[i], kErrDoc, &refs), 0);
    EXPECT_EQ(refs, 1u);
    EXPECT_EQ(+docs.descs[i].DocID, static_cast<int32_t>(i + 1));  // the number in 30000
    comments.push_back(qeldf::comment(records.descs[i]));
    EXPECT_EQ(qeldf::owner(records.descs[i]), "owner");
    EXPECT_EQ(docState(kErrMsg, records.numbers[i]), 0u);
  }
  EXPECT_EQ(comments, (std::vector<std::string>{times[0] + "\t\t\t\t\t\t1\t1\t",
                                                times[1] + "\t\t\t\t\t\t2\t2\t",
                                                times[2] + "\t\t\t\t\t\t3\t3\t"}));
  // The data stay readable under the new numbers.
  std::vector<std::string> data;
  retrieveAll(kErrDoc, 2, 1, 0, 100, &data);
  EXPECT_EQ(data, (std::vector<std::string>{"doc1"}));
}

// Entries that no session can complete after a restart go, with the files only they name;
// an interrupted move's incomplete destination names the complete source's file, which stays.
TEST_F(SystemCabinetRecovery, IncompleteEntriesAreRemovedWithTheFilesOnlyTheyName) {
  const int first = storeBlocks(kSys, 1, {{1011, {"a"}}});
  qelwk::QelwkSCBStoreDoc open;
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kSys, 1, "", 0, "", 0, nullptr), 0);
  const qelwdDBD dbd = dbdOf(1011);
  ASSERT_EQ(qelwk::storeDDD(index_, &open, &dbd), 0);
  ASSERT_EQ(qelwk::storeData(index_, &open, flagsOf(true, true, false), "x", 1, nullptr), 0);
  std::string openFile;
  ASSERT_EQ(index_.getDataFile(open.document, 1, &openFile, kSys), 0);
  // A complete error document, and an incomplete entry naming its file.
  const int kept = storeBlocks(kSys, 1, {{1011, {"k"}}});
  int keptMoved = 0;
  ASSERT_EQ(index_.moveDoc(kSys, kept, kErrDoc, &keptMoved), 0);
  std::string keptFile;
  ASSERT_EQ(index_.getDataFile(keptMoved, 1, &keptFile, kErrDoc), 0);
  int half = 0;
  ASSERT_EQ(index_.saveNewDoc("o", 1, "c", 1, kErrDoc, &half), 0);
  ASSERT_EQ(index_.addData(half, 1, keptFile, kErrDoc), 0);
  // A record that was never completed.
  int record = 0;
  ASSERT_EQ(index_.saveNewDoc("o", 1, "", 0, kErrMsg, &record), 0);

  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_FALSE(docExists(kSys, open.document));
  EXPECT_FALSE(fs::exists(openFile));
  EXPECT_FALSE(docExists(kErrDoc, half));
  EXPECT_TRUE(fs::exists(keptFile));
  EXPECT_TRUE(docExists(kErrDoc, keptMoved));
  EXPECT_FALSE(docExists(kErrMsg, record));
  EXPECT_FALSE(docExists(kSys, first));  // the complete one was parked
  EXPECT_NE(traceText().find("incomplete document [" + std::to_string(open.document) +
                             "] of folder [30000] removed"),
            std::string::npos);
  ::close(open.dataFile);
  open.dataFile = -1;
}

// A store creates a block's data file before its entry names it: a process ended in between
// leaves a file that nothing names, which the start removes. Other files stay.
TEST_F(SystemCabinetRecovery, DataFilesThatNoEntryNamesGoAtTheStart) {
  const int kept = storeBlocks(kSys, 1, {{1011, {"k"}}});
  std::string dir;
  ASSERT_EQ(index_.directory(kSys, &dir), 0);
  int fd = -1;
  std::string left;
  ASSERT_EQ(qelwk::createDataFile(dir, "QEL", "TIF", &fd, &left), 0);  // ended here
  ::close(fd);
  const std::string other = dir + "/notes.txt";
  { std::ofstream(other) << "operator"; }
  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(other));
  const Listed parked = list(kErrDoc);
  ASSERT_EQ(parked.numbers.size(), 1u);
  std::vector<std::string> data;
  retrieveAll(kErrDoc, parked.numbers[0], 1, 0, 100, &data);
  EXPECT_EQ(data, (std::vector<std::string>{"k"}));
  (void)kept;
}

// One damaged transit document between two good ones: both good ones are parked, the damaged
// one stays and is reported with its number, and the start succeeds.
TEST_F(SystemCabinetRecovery, ADamagedTransitDocumentIsReportedAndTheOthersAreParked) {
  const int a = storeBlocks(kSys, 1, {{1011, {"a"}}});
  const int damaged = storeBlocks(kSys, 1, {{1011, {"b"}}});
  const int c = storeBlocks(kSys, 1, {{1011, {"c"}}});
  ASSERT_EQ(reg_.setBinary(docKey(kSys, damaged), "DocDesc", "short", 5), qelreg::kOk);
  std::vector<std::string> logged;
  qelwlSetSink(
      [](int level, const char* line, void* ctx) {
        if (level == QELWL_LEVEL_OPERATOR)
          static_cast<std::vector<std::string>*>(ctx)->push_back(line);
      },
      &logged);
  EXPECT_EQ(qelwk::moveLeftDoc(index_), 0);
  qelwlSetSink(nullptr, nullptr);
  EXPECT_FALSE(docExists(kSys, a));
  EXPECT_FALSE(docExists(kSys, c));
  EXPECT_TRUE(docExists(kSys, damaged));
  EXPECT_EQ(list(kErrDoc).numbers.size(), 2u);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 2u);
  EXPECT_EQ(list(kSys).numbers.size(), 0u);  // lists pass over it
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("document " + std::to_string(damaged)), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("could not be moved"), std::string::npos) << logged[0];
  EXPECT_NE(traceText().find("document [" + std::to_string(damaged) + "]"), std::string::npos);
}

// A failed move leaves the document where it was, reported; the next start parks it. A record
// that cannot be stored leaves the parked document reported as having none.
TEST_F(SystemCabinetRecovery, FailedStepsAreReportedAndTheNextStartTriesAgain) {
  const int doc = storeBlocks(kSys, 1, {{1011, {"a"}}});
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return op == qelreg::Op::CreateKey && key.find("ErrorDocumentFolder\\") != std::string::npos;
  });
  EXPECT_EQ(qelwk::moveLeftDoc(index_), 0);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(docState(kSys, doc), 0u);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 0u);
  EXPECT_NE(traceText().find("could not be moved to the error document folder: document [" +
                             std::to_string(doc) + "]"),
            std::string::npos);
  EXPECT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_FALSE(docExists(kSys, doc));
  EXPECT_EQ(list(kErrMsg).numbers.size(), 1u);

  const int second = storeBlocks(kSys, 1, {{1011, {"b"}}});
  (void)second;
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return op == qelreg::Op::CreateKey && key.find("ErrorMessageFolder\\") != std::string::npos;
  });
  EXPECT_EQ(qelwk::moveLeftDoc(index_), 0);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(list(kErrDoc).numbers.size(), 2u);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 1u);
  EXPECT_NE(traceText().find("An error document has no error record"), std::string::npos);
}

// A process ended between parking a document in 30001 and storing its record (a delivery's
// parking, or the recovery itself) leaves the document waiting: the next start gives it its
// record in the start-up form. A document whose record an operator deleted gets none, and a
// record the recovery cannot finish leaves no part of it behind.
TEST_F(SystemCabinetRecovery, AParkedDocumentLeftWithoutItsRecordGetsItAtTheNextStart) {
  const int doc = storeBlocks(kSys, 1, {{1011, {"left"}}});
  int parked = 0;
  ASSERT_EQ(qelwk::moveDoc(index_, kSys, doc, kErrDoc, &parked), 0);  // ended here
  EXPECT_TRUE(index_.awaitsRecord(parked));

  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view name) {
    return op == qelreg::Op::SetValue && key.find("ErrorDocumentFolder\\") != std::string::npos &&
           name == "RefCount";
  });
  EXPECT_EQ(qelwk::moveLeftDoc(index_), 0);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 0u);  // no record in part
  EXPECT_TRUE(index_.awaitsRecord(parked));

  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  const Listed records = list(kErrMsg);
  ASSERT_EQ(records.numbers.size(), 1u);
  const std::string time = qeldf::readTime(docDesc(kErrDoc, parked).DocCreateDateTime);
  EXPECT_EQ(qeldf::comment(records.descs[0]),
            time + "\t\t\t\t\t\t" + std::to_string(records.numbers[0]) + "\t" +
                std::to_string(parked) + "\t");
  EXPECT_FALSE(index_.awaitsRecord(parked));
  uint32_t refs = 0;
  ASSERT_EQ(index_.getDocRefCount(parked, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 1u);

  ASSERT_EQ(qelwk::deleteDocAll(index_, kErrMsg, records.numbers[0]), 0);
  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 0u);
  EXPECT_TRUE(docExists(kErrDoc, parked));
}

}  // namespace
}  // namespace qelwktest
