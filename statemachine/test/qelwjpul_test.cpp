// qelwjpul_test.cpp - a store whose data are pulled through a child session, from this unit
// itself (zero SLMID) with the real system cabinet: a two-block document pulled whole into the
// transit folder with one ACK to the client, a pull naming a store folder delivered there, a
// source that answers NACK, a source that cannot be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "qelwjcb.h"
#include "qelwjdfix.h"
#include "qelwjtcli.h"
#include "qelwu.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::pattern;
using qelwjtest::putU32;

std::vector<uint8_t> pullBody(int folder, int hFU, const uint8_t slmid[16], int handle) {
  std::vector<uint8_t> b;
  putU32(b, static_cast<uint32_t>(folder));
  putU32(b, QELWD_SOURCE_PULL);
  putU32(b, static_cast<uint32_t>(hFU));
  b.insert(b.end(), slmid, slmid + 16);
  putU32(b, static_cast<uint32_t>(handle));
  putU32(b, 1);  // StoreMode
  putU32(b, 0);  // owner
  putU32(b, 0);  // comment
  return b;
}

class Pull : public qelwjtest::DeliveryTest {
 protected:
  // The unit's own account, which its child sessions log on with.
  void startHost() {
    DeliveryTest::startHost();
    std::snprintf(host_.options().Password, sizeof host_.options().Password, "%s", "pull-secret");
    ASSERT_EQ(qelwuAccountAdd(host_.options().UserID, "pull-secret"), 0);
  }
  // A deferred retrieve of the document: its export handle.
  int keepOpen(int folder, int doc) {
    QelxsDataDestination dest{};
    dest.kind = QELXS_DEST_KEEP;
    QelxsRetrieveRequest rq{folder, doc, &dest, 0, 0};
    int handle = 0;
    int detail = 0;
    EXPECT_EQ(qelxsRetrieveDoc(slm_, hFU(), nullptr, nullptr, &rq, &handle, &detail), 0);
    return handle;
  }
  // Stores into folder by pulling handle from this unit itself; the library's result.
  int pull(int folder, int handle, int* doc) {
    QelxsDataSource source{};
    source.kind = QELXS_SOURCE_PULL;
    source.hFU = hFU();
    std::memset(&source.slmId, 0, sizeof source.slmId);  // the local unit
    QelxsStoreRequest request{};
    request.folderId = folder;
    request.dataSource = &source;
    const int32_t h = handle;
    request.dataHandle = &h;
    int detail = 0;
    return qelxsStoreDoc(slm_, hFU(), nullptr, nullptr, &request, doc, &detail);
  }
  int hFU() { return static_cast<int>(host_.hFU()); }
  // Sends the pull as raw frames; the answer.
  Answer pullRaw(int folder, int handle, const uint8_t slmid[16]) {
    Client c;
    EXPECT_TRUE(c.connect(host_.port(), hFU()));
    EXPECT_TRUE(c.send(message(QELWD_TAG_STORE_DOC, 1, pullBody(folder, hFU(), slmid, handle))));
    Answer a;
    EXPECT_EQ(c.receive(&a, 10000), 0);
    return a;
  }
};

TEST_F(Pull, ATwoBlockDocumentIsPulledWholeIntoTheTransitFolderWithOneAck) {
  startHost();
  const std::string first = pattern(70000, 7);
  const std::string second = pattern(300, 8);
  int source = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {first, second}, &source), 0);
  const int handle = keepOpen(QELDF_FOLDER_SYSTEM, source);
  ASSERT_GT(handle, 0);
  int pulled = 0;
  ASSERT_EQ(pull(QELDF_FOLDER_SYSTEM, handle, &pulled), 0);
  ASSERT_GT(pulled, 0);
  EXPECT_NE(pulled, source);
  QelDfDocDescription d;
  ASSERT_TRUE(descriptionOf(QELDF_FOLDER_SYSTEM, pulled, &d));
  const int32_t blocks = d.DocBlockNum;  // read out of the packed record
  const uint32_t size = d.DocSize;
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(size, first.size() + second.size());
  // A pull into 30000 itself stays there; the export handle is redeemed and gone.
  const std::vector<int> transit = indexOf(QELDF_FOLDER_SYSTEM);
  EXPECT_NE(std::find(transit.begin(), transit.end(), pulled), transit.end());
  int again = 0;
  EXPECT_NE(pull(QELDF_FOLDER_SYSTEM, handle, &again), 0);
}

TEST_F(Pull, APullNamingAStoreFolderIsDeliveredThereAndLeavesNothingInTransit) {
  startHost();
  const std::string data = pattern(1000, 9);
  int source = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {data}, &source), 0);
  const int handle = keepOpen(QELDF_FOLDER_SYSTEM, source);
  const std::vector<int> before = indexOf(QELDF_FOLDER_SYSTEM);
  int pulled = 0;
  ASSERT_EQ(pull(qelwjtest::kAcceptFolder, handle, &pulled), 0);
  for (int i = 0; i < 300 && arrived().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(arrived().size(), 1u);
  EXPECT_EQ(arrived()[0].data, data);
  EXPECT_EQ(indexOf(QELDF_FOLDER_SYSTEM), before);
}

TEST_F(Pull, FailuresOfTheSourceReachTheClientWithTheirTexts) {
  startHost();
  const uint8_t local[16] = {};
  uint8_t unknown[16] = {1, 127, 0, 0, 1, 0, 9};  // a manager that is no peer
  struct Case {
    const char* name;
    const uint8_t* slmid;
    int handle;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"the source refuses the handle", local, 4242, 128, "Nack received"},
      {"the source is not a known unit", unknown, 1, 131, "Open error"},
  };
  const std::vector<int> before = indexOf(QELDF_FOLDER_SYSTEM);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Answer a = pullRaw(QELDF_FOLDER_SYSTEM, k.handle, k.slmid);
    EXPECT_EQ(a.tag, QELWD_TAG_NACK);
    EXPECT_EQ(a.nackCode, k.code);
    EXPECT_EQ(a.nackText, k.text);
  }
  EXPECT_EQ(indexOf(QELDF_FOLDER_SYSTEM), before);  // no partial document
}

}  // namespace
