// qelwjpul_conc_test.cpp - pulls from this unit itself at once, half of them by clients that
// close their session right after the StoreDoc, so the parent ends at every point of its
// child's work: nothing crashes, every acknowledged pull is in the transit folder, and nothing
// else is left there (the store aborted, or the completed document deleted by whichever side
// learnt that the other had gone).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "qelwdmsg.h"
#include "qelwjdfix.h"
#include "qelwjtcli.h"
#include "qelwu.h"

namespace {

using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::pattern;
using qelwjtest::putU32;

constexpr int kPulls = 12;

class PullConcurrency : public qelwjtest::DeliveryTest {};

TEST_F(PullConcurrency, ParentsClosingInTheMiddleLeaveNothingBehind) {
  startHost();
  std::snprintf(host_.options().Password, sizeof host_.options().Password, "%s", "pull-secret");
  ASSERT_EQ(qelwuAccountAdd(host_.options().UserID, "pull-secret"), 0);
  const int hFU = static_cast<int>(host_.hFU());
  int source = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {pattern(90000, 1)}, &source), 0);
  std::vector<int> handles;
  for (int i = 0; i < kPulls; ++i) {
    QelxsDataDestination dest{};
    dest.kind = QELXS_DEST_KEEP;
    QelxsRetrieveRequest rq{QELDF_FOLDER_SYSTEM, source, &dest, 0, 0};
    int h = 0;
    int detail = 0;
    ASSERT_EQ(qelxsRetrieveDoc(slm_, hFU, nullptr, nullptr, &rq, &h, &detail), 0);
    handles.push_back(h);
  }
  const std::vector<int> before = indexOf(QELDF_FOLDER_SYSTEM);

  std::mutex mu;
  std::vector<int> acked;
  std::vector<std::thread> threads;
  for (int i = 0; i < kPulls; ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        QelxsDataSource src{};
        src.kind = QELXS_SOURCE_PULL;
        src.hFU = hFU;
        QelxsStoreRequest request{};
        request.folderId = QELDF_FOLDER_SYSTEM;
        request.dataSource = &src;
        const int32_t h = handles[static_cast<size_t>(i)];
        request.dataHandle = &h;
        int doc = 0;
        int detail = 0;
        if (qelxsStoreDoc(slm_, hFU, nullptr, nullptr, &request, &doc, &detail) == 0) {
          std::lock_guard<std::mutex> lock(mu);
          acked.push_back(doc);
        }
        return;
      }
      std::vector<uint8_t> b;
      putU32(b, QELDF_FOLDER_SYSTEM);
      putU32(b, QELWD_SOURCE_PULL);
      putU32(b, static_cast<uint32_t>(hFU));
      b.insert(b.end(), 16, 0);
      putU32(b, static_cast<uint32_t>(handles[static_cast<size_t>(i)]));
      putU32(b, 1);
      putU32(b, 0);
      putU32(b, 0);
      Client c;
      if (!c.connect(host_.port(), hFU)) return;
      c.send(message(QELWD_TAG_STORE_DOC, 1, b));
      std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
      c.close();
    });
  }
  for (std::thread& t : threads) t.join();

  // Every session ends; then the folder holds what it held and the acknowledged pulls.
  std::set<int> want(before.begin(), before.end());
  want.insert(acked.begin(), acked.end());
  std::set<int> got;
  for (int i = 0; i < 500; ++i) {
    const std::vector<int> now = indexOf(QELDF_FOLDER_SYSTEM);
    got = std::set<int>(now.begin(), now.end());
    if (got == want && qelwiGetSessionCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(acked.size(), static_cast<size_t>(kPulls / 2));
  EXPECT_EQ(got, want);
}

}  // namespace
