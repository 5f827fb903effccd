// qelwkrectest.cpp - the start-up recovery: transit documents left in 30000 become documents
// of 30001 with one record each in 30002, and what the recovery passes over.
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelwkrec.h"
#include "qelwl.h"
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

TEST_F(SystemCabinetRecovery, DocumentsThatAreNotCompletePassOverWithoutStoppingTheRest) {
  const int first = storeBlocks(kSys, 1, {{1011, {"a"}}});
  const int unreadable = storeBlocks(kSys, 1, {{1011, {"b"}}});
  qelwk::QelwkSCBStoreDoc open;
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kSys, 1, "", 0, "", 0, nullptr), 0);
  const int last = storeBlocks(kSys, 1, {{1011, {"c"}}});
  // A state that cannot be read: the list counts the document, its state does not read.
  ASSERT_EQ(reg_.deleteValue(docKey(kSys, unreadable), "DocState"), qelreg::kOk);

  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_EQ(list(kErrDoc).numbers.size(), 2u);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 2u);
  EXPECT_FALSE(docExists(kSys, first));
  EXPECT_FALSE(docExists(kSys, last));
  EXPECT_TRUE(docExists(kSys, unreadable));
  EXPECT_TRUE(docExists(kSys, open.document));
  EXPECT_EQ(docState(kSys, open.document), 1u);
  EXPECT_NE(traceText().find("doc is not completed"), std::string::npos);

  // Nothing left to do: a second pass changes nothing.
  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_EQ(list(kErrDoc).numbers.size(), 2u);
  qelwk::abortStore(index_, &open);
}

TEST_F(SystemCabinetRecovery, FailedMoveStopsWithItsCodeAndKeepsTheDocument) {
  const int doc = storeBlocks(kSys, 1, {{1011, {"a"}}});
  const int second = storeBlocks(kSys, 1, {{1011, {"b"}}});
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return op == qelreg::Op::CreateKey && key.find("ErrorDocumentFolder\\") != std::string::npos;
  });
  static std::vector<std::string> operatorLines;
  operatorLines.clear();
  qelwlSetSink([](int level, const char* text, void*) {
    if (level == QELWL_LEVEL_OPERATOR) operatorLines.push_back(text);
  }, nullptr);
  EXPECT_EQ(qelwk::moveLeftDoc(index_), QELDF_RC_NO_HANDLE);
  qelwlSetSink(nullptr, nullptr);
  qelreg::Registry::setFaultHook(nullptr);
  // Every document left behind is named for the operator, with its number.
  std::vector<std::string> named;
  for (const std::string& l : operatorLines)
    if (l.find("could not be moved") != std::string::npos) named.push_back(l);
  ASSERT_EQ(named.size(), 2u);
  EXPECT_NE(named[0].find("Document " + std::to_string(doc) + " "), std::string::npos) << named[0];
  EXPECT_NE(named[1].find("Document " + std::to_string(second) + " "), std::string::npos);
  EXPECT_EQ(docState(kSys, doc), 0u);
  EXPECT_EQ(list(kErrMsg).numbers.size(), 0u);
  // The next start recovers it.
  EXPECT_EQ(qelwk::moveLeftDoc(index_), 0);
  EXPECT_FALSE(docExists(kSys, doc));
  EXPECT_EQ(list(kErrMsg).numbers.size(), 2u);
}

}  // namespace
}  // namespace qelwktest
