// The operation log from many threads at once: the session layer's callback and the tracing
// sink append while the GUI side reads, clears and swaps its notifier.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qelwl.h"
#include "qelwmlog.h"

namespace {

TEST(OperationLogConcurrency, CallbackAndSinkFromManyThreads) {
  QelwmLogModel log;
  std::atomic<int> notices{0};
  log.setNotifier([&notices] { notices.fetch_add(1); });
  qelwmSetLogTarget(&log);
  qelwlSetSink(qelwmLogSink, &log);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    uint64_t next = 0;
    while (!stop.load()) {
      uint64_t first = 0;
      next += log.linesFrom(next, &first).size();
      if (next < first) next = first;
      log.takeNotice();
      if (log.size() > QelwmLogModel::kMaxLines) ADD_FAILURE() << "over the limit";
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 400; ++i) {
        if (i % 2 == 0) qelwmFUMessage(("layer line\n" + std::to_string(t)).c_str());
        else QELWL_TRACE("qelwmtest", __LINE__, "", QELWL_LEVEL_OPERATOR, "operator %d %d", t, i);
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    log.clear();
    log.setNotifier([&notices] { notices.fetch_add(1); });
    std::this_thread::yield();
  }
  for (auto& w : writers) w.join();
  stop.store(true);
  reader.join();
  qelwlSetSink(nullptr, nullptr);  // once this returns, no sink call runs
  qelwmSetLogTarget(nullptr);
  qelwmFUMessage("dropped");
  const size_t before = log.size();
  QELWL_TRACE("qelwmtest", __LINE__, "", QELWL_LEVEL_OPERATOR, "not logged");
  EXPECT_EQ(log.size(), before);
  EXPECT_GT(notices.load(), 0);
  // With no clear in between, every line arrives.
  log.clear();
  qelwmSetLogTarget(&log);
  std::vector<std::thread> more;
  for (int t = 0; t < 4; ++t)
    more.emplace_back([] {
      for (int i = 0; i < 200; ++i) qelwmFUMessage("x");
    });
  for (auto& w : more) w.join();
  qelwmSetLogTarget(nullptr);
  EXPECT_EQ(log.size(), 800u);
}

}  // namespace
