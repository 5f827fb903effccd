// The worker on its own thread against the scripted unit while the window's thread pauses and
// restarts the transfer, reads the definitions and the words, and a browse thread counts itself
// in the thread count: clean under ThreadSanitizer, and every document arrives once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qelwmcpyeng.h"
#include "qelwmcpywrk.h"
#include "qelxstestenv.h"

namespace {

using namespace qelwmcpy;

// Runs the worker on its own thread while this thread pauses and resumes it and another thread
// reads the settings. Six documents start in two source folders of the scripted unit and must
// reach the matching destinations. The threads share the settings and the control block, and the
// counts are compared only after both threads have been joined.
struct Quiet : LogSink {
  std::atomic<int> rows{0};
  void AddLog(const LogRow&) override { ++rows; }
};

struct Counting : EngineObserver {
  std::atomic<int> calls{0};
  void SetStatus(const std::string&) override { ++calls; }
  void SelectTransfer(size_t, const TransferInfo&) override { ++calls; }
  void DeSelectTransfer(size_t, const TransferInfo&) override { ++calls; }
  void DeSelectAllTransfer() override { ++calls; }
  void SetTransferImage(size_t, const TransferInfo&, int) override { ++calls; }
  void RequestDefinition() override { ++calls; }
};

TEST(WorkerConcurrency, PausesRestartsAndReadersMeetTheWorkerCleanly) {
  qelxstest::resetUnit();
  Quiet log;
  Counting observer;
  WorkerControl control;
  control.localHFU = qelxstest::kHfu;
  Settings settings(qelreg::Registry::machine(), &log);
  std::vector<TransferInfo> defs;
  // Each destination is the source plus 10: folder 5 goes to 15 and 6 to 16.
  for (uint32_t folder : {5u, 6u}) {
    TransferInfo t;
    t.SlmId = qelxstest::slmOf(qelxstest::unitPort());
    t.hFU = qelxstest::kHfu;
    t.FUName = "source";
    t.FolderId = folder;
    t.destinations.push_back({10 + folder, ""});
    defs.push_back(t);
  }
  ASSERT_EQ(0, settings.setTransfers(defs));
  Options o = settings.options();
  // The shortest interval, one second, lets the worker poll many times before the deadline.
  o.Interval = 1;
  ASSERT_EQ(0, settings.setOptions(o));
  for (int i = 0; i < 6; ++i) {
    qelxsfake::Doc d;
    d.blocks.push_back({1011, "doc" + std::to_string(i)});
    // Even i goes to folder 5 and odd i to 6, three documents each.
    qelxstest::unit().addDoc(i % 2 ? 6 : 5, d);
  }
  Engine engine(settings, control, log, observer, qelreg::Registry::machine());
  Worker worker(engine, settings, control, observer);
  // Set before the start, so that the worker does not begin paused.
  control.running = true;
  worker.start();
  std::thread browse([&] {
    ++control.threadCount;
    for (int i = 0; i < 50; ++i) {
      (void)settings.transfers();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    --control.threadCount;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    if (qelxstest::unit().docs(15).size() == 3 && qelxstest::unit().docs(16).size() == 3) break;
    // False in rounds 1, 5, 9 and so on, lasting the 100 ms until it is set again below.
    control.running = round % 4 != 1;  // now and then a pause
    for (const TransferInfo& t : settings.transfers()) EXPECT_NE(0, t.State);
    (void)control.idle.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    control.running = true;
  }
  browse.join();
  // After this nothing can move any more, so a count of exactly three rules out both loss and
  // duplicates.
  worker.stopAndJoin();
  EXPECT_EQ(0, control.threadCount);
  EXPECT_EQ(3u, qelxstest::unit().docs(15).size());
  EXPECT_EQ(3u, qelxstest::unit().docs(16).size());
  EXPECT_TRUE(qelxstest::unit().docs(5).empty());
  EXPECT_TRUE(qelxstest::unit().docs(30000).empty());
  EXPECT_GT(observer.calls, 0);
}

}  // namespace
