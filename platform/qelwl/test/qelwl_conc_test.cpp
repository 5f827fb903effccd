// qelwlconc.cpp - lines of many threads and processes arrive whole and exactly once; the sink
// can be replaced and its context freed while other threads are writing operator lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qelwl.h"
#include "qelwltestutil.h"

using namespace qelwltest;

namespace {

class TracingConcurrency : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testDirectory();
    trace_ = dir_ + "/trace.log";
    setenv("QEL_TRACE_FILE", trace_.c_str(), 1);
    qelwlSetTracePath(nullptr);
    qelwlSetTraceLevel(3);
    qelwlSetSink(nullptr, nullptr);
  }
  void TearDown() override { qelwlSetSink(nullptr, nullptr); }
  std::string dir_;
  std::string trace_;
};

std::string longKana() {
  std::string s;
  for (int i = 0; i < 5000; ++i) s += "\xe3\x81\x82";
  return s;
}

// Each writer w writes lines "W<w> N<n> <payload>" for n in [0, count). Every 97th line is far
// longer than a line may be. Checks that every line is whole and every (w, n) comes once.
void writeLines(int writer, int count, int level) {
  static const std::string kana = longKana();
  for (int n = 0; n < count; ++n) {
    if (n % 97 == 0)
      QELWL_TRACE("qelwk", n, "writer(int)", level, "W%d N%d %s", writer, n, kana.c_str());
    else
      QELWL_TRACE("qelwk", n, "writer(int)", level, "W%d N%d payload-%d-%d", writer, n, writer, n);
  }
}

void checkLines(const std::string& path, int writers, int count) {
  bool whole = false;
  auto lines = readLines(path, &whole);
  ASSERT_TRUE(whole);
  ASSERT_EQ(lines.size(), static_cast<size_t>(writers) * count);
  std::set<std::pair<int, int>> seen;
  for (const auto& l : lines) {
    size_t at = l.find(" W");
    ASSERT_NE(at, std::string::npos) << l.substr(0, 200);
    int w = -1, n = -1;
    ASSERT_EQ(sscanf(l.c_str() + at, " W%d N%d", &w, &n), 2) << l.substr(0, 200);
    ASSERT_TRUE(seen.emplace(w, n).second) << "twice: " << w << " " << n;
    ASSERT_LE(l.size() + 1, size_t{QELWL_MAX_LINE});
    if (n % 97 == 0) {
      EXPECT_GE(l.size() + 1, size_t{QELWL_MAX_LINE} - 2);
      EXPECT_TRUE(validUtf8(l));
    } else {
      std::string tail = " payload-" + std::to_string(w) + "-" + std::to_string(n);
      ASSERT_EQ(l.compare(l.size() - tail.size(), tail.size(), tail), 0) << l;
    }
  }
}

TEST_F(TracingConcurrency, SixteenThreadsLinesArriveWholeAndOnce) {
  constexpr int kThreads = 16, kLines = 2000;
  std::atomic<int> sinkCalls{0};
  qelwlSetSink([](int, const char*, void* c) { ++*static_cast<std::atomic<int>*>(c); },
               &sinkCalls);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(writeLines, t, kLines, t % 4 == 0 ? 100 : 2);
  for (auto& t : threads) t.join();
  checkLines(trace_, kThreads, kLines);
  EXPECT_EQ(sinkCalls.load(), 4 * kLines);  // the four writers of operator lines
}

TEST_F(TracingConcurrency, ProcessesAppendingToOneFileNeverMixTheirLines) {
  constexpr int kProcesses = 4, kLines = 2000;
  QELWL_TRACE("m", 1, "f()", 1, "W-1 N0 opened before the fork");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (p % 2 == 1) qelwlSetTracePath(nullptr);  // half open the file anew
      writeLines(p, kLines, 1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Drop the parent's own line, then check the children's.
  auto lines = readLines(trace_);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("opened before the fork"), std::string::npos);
  std::string rest;
  for (size_t i = 1; i < lines.size(); ++i) rest += lines[i] + "\n";
  std::string restPath = dir_ + "/children.log";
  FILE* f = fopen(restPath.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fwrite(rest.data(), 1, rest.size(), f);
  fclose(f);
  checkLines(restPath, kProcesses, kLines);
}

struct Blocking {
  std::promise<void> entered;
  std::shared_future<void> release;
  std::atomic<bool> once{false};
};

TEST_F(TracingConcurrency, SetSinkWaitsForACallInProgress) {
  std::promise<void> release;
  Blocking b;
  b.release = release.get_future().share();
  qelwlSetSink(
      [](int, const char*, void* c) {
        auto* blk = static_cast<Blocking*>(c);
        if (blk->once.exchange(true)) return;
        blk->entered.set_value();
        blk->release.wait();
      },
      &b);
  std::thread writer([] { QELWL_TRACE("m", 1, "f()", 100, "blocks in the sink"); });
  b.entered.get_future().wait();
  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    qelwlSetSink(nullptr, nullptr);
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(replaced.load());  // the old sink is still running
  release.set_value();
  replacer.join();
  writer.join();
  EXPECT_TRUE(replaced.load());
}

struct Counter {
  std::atomic<int> calls{0};
};

TEST_F(TracingConcurrency, ContextMayBeFreedOnceSetSinkReturns) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      while (!stop.load()) QELWL_TRACE("m", 1, "f()", 110, "job done");
    });
  auto sink = [](int, const char*, void* c) { ++static_cast<Counter*>(c)->calls; };
  int total = 0;
  for (int i = 0; i < 300; ++i) {
    auto* counter = new Counter;
    qelwlSetSink(sink, counter);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    qelwlSetSink(nullptr, nullptr);
    total += counter->calls.load();
    delete counter;  // a call still running in it would be a use after free
  }
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_GT(total, 0);
}

// Threads write operation-log lines while the log switch goes on and off: once
// qelwlSetLogSwitch(0) has returned no line lands in the log file (moved away here, as an
// operator would) and the file is not opened again.
TEST_F(TracingConcurrency, NoLogLineLandsOnceTheSwitchIsOff) {
  const std::string log = dir_ + "/operations.log";
  const std::string moved = dir_ + "/operations.moved";
  ASSERT_EQ(0, qelwlSetLogPath(log.c_str()));
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&stop, w] {
      for (int n = 0; !stop.load(); ++n) qelwlLogMsg(0, "FU01", w, n, 0, -1, "", 0);
    });
  int late = 0;
  for (int round = 0; round < 300 && late == 0; ++round) {
    qelwlSetLogSwitch(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fileExists(log) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    qelwlSetLogSwitch(0);
    if (std::rename(log.c_str(), moved.c_str()) != 0) {
      ADD_FAILURE() << "no log file in round " << round;
      break;
    }
    const size_t size = readFile(moved).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (fileExists(log) || readFile(moved).size() != size) ++late;
    std::remove(moved.c_str());
  }
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_EQ(0, late) << "a log line was written after the switch went off";
}

}  // namespace
