// qelwjexh_test.cpp - the redemption of export handles over scripted test cabinets: a handle
// that names nothing usable is refused without a cabinet call, a failed redemption kills the
// handle so that a second one never reaches the cabinet number another session has since been
// given, and a deferred retrieve that cannot get a handle is refused and closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelwjcb.h"
#include "qelwjexh.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::putU32;
using qelwjtest::readRest;
using qelwjtest::redeemBody;
using qelwjtest::retrieveBody;

// ---- with the scripted cabinets -------------------------------------------------------------

class RetrieveScripted : public qelwjtest::SessionTest {
 protected:
  void TearDown() override {
    qelreg::Registry::setFaultHook(nullptr);
    SessionTest::TearDown();
  }
  // A deferred retrieve of the system test cabinet; the export handle or 0.
  int deferred(Client& c, uint32_t seq) {
    if (!c.send(message(QELWD_TAG_RETRIEVE_DOC, seq, retrieveBody(QELDF_FOLDER_SYSTEM, 4, 1))))
      return 0;
    Answer a;
    if (c.receive(&a) != 0 || a.tag != QELWD_TAG_ACK || !a.hasResult) return 0;
    return a.result;
  }
  static qelwjt::Item dbd() { return qelwjt::Item{0, QELDF_ITEM_DBD, {0, 0, 0}, 32}; }
  static qelwjt::Item last(int n) { return qelwjt::Item{0, QELDF_ITEM_DATA, {1, 1, 1}, n}; }
};

TEST_F(RetrieveScripted, RedemptionsThatNameNothingUsableAreRefusedWithoutACabinetCall) {
  startHost();
  QelwjExportTable* table = qelwjExportHandles();
  ASSERT_NE(table, nullptr);
  const int noCabinet = static_cast<int>(table->addExportHandle(99, 1));  // FioId 99 is not listed
  const int dead = static_cast<int>(table->addExportHandle(1, 1));
  table->markExportHandleDead(static_cast<uint32_t>(dead));
  std::string closedText;
  mapCabinetError(QELWD_TAG_REQUEST_DATA_TRANSFER, 805, &closedText, nullptr);
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no handle", redeemBody(false, 0), 128, qelwjText(373)},
      {"handle 7", redeemBody(true, 7), 128, qelwjText(373)},
      {"negative", redeemBody(true, -1), 128, qelwjText(373)},
      {"cabinet not listed", redeemBody(true, noCabinet), 128, qelwjText(373)},
      {"cabinet handle gone", redeemBody(true, dead), 128, closedText},
  };
  Client c;
  ASSERT_NE(openSession(c), 0);
  uint32_t seq = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_DATA_TRANSFER, seq++, k.body)));
    Answer a;
    ASSERT_EQ(c.receive(&a), 0);
    EXPECT_EQ(a.nackCode, k.code);
    EXPECT_EQ(a.nackText, k.text);
  }
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle 1"), 0);
}

TEST_F(RetrieveScripted, AFailedRedemptionKillsTheHandleSoTheReusedCabinetNumberStaysTheOthers) {
  startHost();
  Client a, b, other;
  ASSERT_NE(openSession(a), 0);
  ASSERT_NE(openSession(b), 0);
  ASSERT_NE(openSession(other), 0);
  const int exported = deferred(a, 1);
  ASSERT_GT(exported, 0);
  ASSERT_TRUE(qelwjt::isOpen("sys", 1));

  // The redemption gets data where a descriptor must come first: refused, the retrieve aborted.
  qelwjt::Script s = qelwjt::script("sys");
  s.items = {last(5)};
  s.items.front().flags = {1, 0, 0};
  qelwjt::setScript("sys", s);
  ASSERT_TRUE(b.send(message(QELWD_TAG_REQUEST_DATA_TRANSFER, 1, redeemBody(true, exported))));
  Answer ans;
  ASSERT_EQ(b.receive(&ans), 0);
  EXPECT_EQ(ans.nackCode, 3);
  EXPECT_EQ(ans.nackText, qelwjText(376));
  EXPECT_FALSE(qelwjt::isOpen("sys", 1));

  // Another session's retrieve gets the cabinet's number 1 again.
  s.items = {dbd(), last(9)};
  qelwjt::setScript("sys", s);
  ASSERT_TRUE(other.send(message(QELWD_TAG_RETRIEVE_DOC, 1, retrieveBody(QELDF_FOLDER_SYSTEM, 5, 0))));
  ASSERT_EQ(other.receive(&ans), 0);
  ASSERT_EQ(ans.tag, QELWD_TAG_DATA_BLOCK_DESCRIPTION);
  ASSERT_TRUE(qelwjt::isOpen("sys", 1));

  // A second redemption of the dead handle never reaches that number.
  ASSERT_TRUE(b.send(message(QELWD_TAG_REQUEST_DATA_TRANSFER, 2, redeemBody(true, exported))));
  ASSERT_EQ(b.receive(&ans), 0);
  EXPECT_EQ(ans.nackCode, 128);
  EXPECT_NE(ans.nackText.find(qelwjText(312)), std::string::npos);
  EXPECT_TRUE(qelwjt::isOpen("sys", 1));
  std::vector<int> segments;
  int descriptors = 1;
  ASSERT_TRUE(readRest(other, 1, &segments, &descriptors));
  EXPECT_EQ(segments, std::vector<int>{9});  // the other transfer whole
}

TEST_F(RetrieveScripted, ADeferredRetrieveWithoutAnExportHandleIsRefusedAndClosed) {
  startHost();
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view) {
    return op == qelreg::Op::CreateKey && key.find("Export Handle") != std::string_view::npos;
  });
  Client c;
  ASSERT_NE(openSession(c), 0);
  ASSERT_TRUE(c.send(message(QELWD_TAG_RETRIEVE_DOC, 1, retrieveBody(QELDF_FOLDER_SYSTEM, 4, 1))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.tag, QELWD_TAG_NACK);
  EXPECT_EQ(a.nackCode, 3);
  EXPECT_EQ(a.nackText, qelwjText(326));
  EXPECT_EQ(qelwjt::countCalls("sys", "AbortHandle 1"), 1);
  EXPECT_FALSE(qelwjt::isOpen("sys", 1));
}

}  // namespace
