// qelwjcpy_test.cpp - the copy between cabinets takes nothing from its source on trust: each
// item is checked before it is passed on, a walk that never ends is cut, and exactly the
// handles still open are aborted after a failure. Scripted test cabinets as source (sys) and
// destination (file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelwjcb.h"
#include "qelwjtfix.h"

namespace {

using qelwjt::Item;

class Copy : public qelwjtest::SessionTest {
 protected:
  void SetUp() override {
    qelwjtest::SessionTest::SetUp();
    startHost();
  }
  // Copies with the source handing out items; the result, the destination's calls.
  int copy(const std::vector<Item>& items, std::vector<std::string>* destCalls,
           int* newDoc = nullptr, bool hasDoc = true) {
    qelwjt::Script src = qelwjt::script("sys");
    src.hasDocument = hasDoc;
    src.items = items;
    qelwjt::setScript("sys", src);
    QelwjCB cb;
    cb.sourceEntries = &host_.fioList().findFio(1)->entries;
    cb.destinationEntries = &host_.fioList().findFio(2)->entries;
    int number = 0;
    std::string text;
    const int rc = qelwjCopyDocBD(&cb, 30000, 4, 5, 1, &number, &text);
    if (rc != 0) EXPECT_FALSE(text.empty());
    if (newDoc != nullptr) *newDoc = number;
    *destCalls = qelwjt::calls("file");
    // Only what the copy did: the start of the cabinet, and its start on the host's own
    // threads (which may come at any moment), are not part of it.
    std::erase_if(*destCalls, [](const std::string& c) {
      return c.rfind("InitFIO", 0) == 0 || c.rfind("TermFIO", 0) == 0;
    });
    return rc;
  }
};

Item dbd(int length = 32) { return Item{0, QELDF_ITEM_DBD, {0, 0, 0}, length}; }
Item data(int length, bool end) {
  return Item{0, QELDF_ITEM_DATA, {1, end ? 1u : 0u, end ? 1u : 0u}, length};
}

TEST_F(Copy, ASoundDocumentIsPassedOnPieceByPieceAndNoHandleIsAborted) {
  std::vector<std::string> calls;
  int doc = 0;
  EXPECT_EQ(copy({dbd(), data(62000, false), data(0, false), dbd(), data(7, true)}, &calls, &doc),
            0);
  EXPECT_EQ(doc, 1);
  const std::vector<std::string> want = {"StoreDoc 5",      "Comment client comment",
                                         "StoreDDD",        "StoreData 62000",
                                         "StoreData 0",     "StoreDDD",
                                         "StoreData 7 end"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle 1"), 0);
}

TEST_F(Copy, ItemsThatDoNotFitOrAWalkThatNeverEndsFailAndAbortWhatIsOpen) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    bool readAborted;  // the source still held its handle
    size_t passed;     // items passed on before the copy stopped
  };
  std::vector<Item> forever(100, dbd());
  const std::vector<Case> cases = {
      {"nothing, forever", {}, true, 64},
      {"descriptors, forever", forever, true, 64},
      {"a descriptor of 31 bytes", {dbd(31)}, true, 0},
      {"a descriptor of 33 bytes", {dbd(33)}, true, 0},
      {"data of 62001 bytes", {dbd(), data(62001, false)}, true, 1},
      {"negative data", {dbd(), data(-1, false)}, true, 1},
      {"the end on a descriptor", {Item{0, QELDF_ITEM_DBD, {0, 0, 1}, 32}}, false, 0},
      {"a failing retrieve", {dbd(), Item{104, QELDF_ITEM_DATA, {0, 0, 0}, 0}}, false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qelwjt::reset();
    SessionTest::SetUp();
    std::vector<std::string> calls;
    EXPECT_NE(copy(k.items, &calls), 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "StoreDoc 5");
    size_t passed = 0;
    for (const std::string& c : calls) passed += c.rfind("Store", 0) == 0 && c != "StoreDoc 5";
    EXPECT_EQ(passed, k.passed);
    EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle 1"), k.readAborted ? 1 : 0);
    EXPECT_EQ(qelwjt::countCalls("file", "AbortHandle 1"), 1);
    EXPECT_FALSE(qelwjt::isOpen("file", 1));
  }
}

TEST_F(Copy, ADocumentWhoseDescriptionCannotBeReadOpensNoStore) {
  std::vector<std::string> calls;
  EXPECT_EQ(copy({data(3, true)}, &calls, nullptr, false), 129);  // 901 for CopyDoc
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(qelwjt::countCalls("sys", "RetrieveDoc"), 0);
}

}  // namespace
