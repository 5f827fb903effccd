// qelwjthr_conc_test.cpp - what sessions on different threads share: the cabinets started per
// thread, the export-handle table and the texts of the error mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qelsysthread.h"
#include "qelwjcb.h"
#include "qelwjexh.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::Client;
using qelwjtest::inspect;

// Tests what sessions on different threads share and what each thread has for itself. usable()
// asks through inspect, because whether a cabinet can be used depends on the thread that asks.
// waitCount polls the cabinets' recorded calls, since a session's thread starts and ends
// independently of the test. The first two tests cover cabinet start and end per thread; the other
// two call the export-handle table and the error mapping from several plain threads at once.
class Threads : public qelwjtest::SessionTest {
 protected:
  // Whether the folder's cabinet is usable on the instance's thread.
  bool usable(QelwHInst inst, int folder) {
    bool ok = false;
    // ok can be captured by reference because inspect waits for the action; if nothing ran it
    // stays false and the EXPECT fails.
    EXPECT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB*) { ok = getCabinetOfFolder(folder) != nullptr; }));
    return ok;
  }
  static bool waitCount(const char* cabinet, const char* call, int n) {
    // 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500; ++i) {
      if (qelwjt::countCalls(cabinet, call) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(Threads, AThreadEndOnOneSessionLeavesTheCabinetsUsableOnAnother) {
  startHost();
  Client a;
  Client b;
  const QelwHInst ia = openSession(a);
  const QelwHInst ib = openSession(b);
  ASSERT_NE(ia, 0);
  ASSERT_NE(ib, 0);
  for (int folder : {30000, 5, 6}) {
    EXPECT_TRUE(usable(ia, folder)) << folder;
    EXPECT_TRUE(usable(ib, folder)) << folder;
  }
  // Counted before the close, so the wait below is for a further call and not satisfied by an
  // earlier one.
  const int ended = qelwjt::countCalls("file", "TermFIOThread");
  a.close();
  ASSERT_TRUE(waitCount("file", "TermFIOThread", ended + 1));
  // By now a's thread has ended its use of the cabinets; b's must not be affected.
  for (int folder : {30000, 5, 6}) EXPECT_TRUE(usable(ib, folder)) << folder;
  EXPECT_EQ(host_.fioList().findFio(2)->initThreadDone, 1);
  EXPECT_FALSE(usable(ib, 77));  // a folder nobody owns
}

TEST_F(Threads, AFailedThreadStartLeavesTheCabinetUnusableOnThatThreadOnly) {
  startHost();
  // That start takes a result from the same queue, so the failure is scripted only after it;
  // otherwise the control thread could use up the 5.
  ASSERT_TRUE(waitCount("file", "InitFIOThread", 1));  // the control thread's start
  // Changes a copy of the current script, because a fresh Script would lose folder 5.
  qelwjt::Script file = qelwjt::script("file");
  // A single failure: the first session to start takes the 5 and the next gets 0, which is why a
  // is opened completely before b.
  file.initThread = {5};
  qelwjt::setScript("file", file);
  Client a;
  const QelwHInst ia = openSession(a);
  ASSERT_NE(ia, 0);
  Client b;
  const QelwHInst ib = openSession(b);
  ASSERT_NE(ib, 0);
  EXPECT_FALSE(usable(ia, 5));
  EXPECT_TRUE(usable(ia, 6));  // no qelDfInitFIOThread at all counts as started
  EXPECT_TRUE(usable(ia, 30000));
  EXPECT_TRUE(usable(ib, 5));
  // The thread that never started the cabinet does not end it.
  const int ended = qelwjt::countCalls("file", "TermFIOThread");
  const int sysEnded = qelwjt::countCalls("sys", "TermFIOThread");
  a.close();
  // A call that must not happen cannot be waited for, so the sys cabinet's end on the same thread
  // serves as the signal to compare the file cabinet's count.
  ASSERT_TRUE(waitCount("sys", "TermFIOThread", sysEnded + 1));
  EXPECT_EQ(qelwjt::countCalls("file", "TermFIOThread"), ended);
}

TEST_F(Threads, ExportHandlesAreTakenAndRedeemedByOneSessionEach) {
  startHost();
  QelwjExportTable* table = qelwjExportHandles();
  ASSERT_NE(table, nullptr);
  constexpr int kThreads = 6;
  constexpr int kEach = 10;
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends to its own inner vector, and the outer one already has its full size,
      // so no lock is needed.
      for (int i = 0; i < kEach; ++i) got[static_cast<size_t>(t)].push_back(table->addExportHandle(1, i + 1));
    });
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& v : got)
    for (uint32_t h : v) {
      EXPECT_NE(h, 0u);
      all.insert(h);
    }
  // A handle given out twice would leave fewer than 6 * 10 = 60 in the set.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));

  const uint32_t shared = *all.begin();
  std::atomic<int> redeemed{0};
  threads.clear();
  // All six threads try the same handle; exactly one may get Redeemed.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      QelwjExportHandle eh;
      if (table->redeemExportHandle(shared, &eh) == QelwjExportTable::Claim::Redeemed) ++redeemed;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(redeemed.load(), 1);
}

TEST_F(Threads, EachCallOfTheMappingBuildsItsOwnText) {
  startHost();
  const std::vector<std::pair<int, std::string>> cases = {
      {902, "Cabinet error. : The folder ID is incorrect."},
      {904, "Cabinet error. : The disk is full."},
      {805, "Cabinet error. : The data handle is incorrect."},
      {801, "Cabinet error. : Temporarily busy."},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < cases.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        std::string text;
        mapCabinetError(11001, cases[t].first, &text, nullptr);
        // If the mapping built its text in a shared buffer, one thread could see another's message
        // here; 4 threads with 300 calls each give that 1200 chances.
        if (text != cases[t].second) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
