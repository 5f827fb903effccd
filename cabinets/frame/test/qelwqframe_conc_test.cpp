// Concurrency tests of the frame's handles: many threads opening, using, releasing and aborting
// handles at once, and a stop while a step runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qelwqfrm.h"
#include "qelwqscb.h"

namespace {

struct Block : QelwqSCB {
  Block() : QelwqSCB(7) {}
};

int openBlock(QelwqFrame& frame, uint32_t* handle) {
  auto b = std::make_shared<Block>();
  return frame.withNewBlock(b, [&](Block& blk) {
    *handle = blk.handle;
    return 0;
  });
}

// Many threads open, use and release handles; others abort handles they guess. Every handle
// is held by one block at a time, every block is released exactly once, and at the end no
// handle is open.
TEST(Frame, ConcurrentOpenUseReleaseAndAbort) {
  QelwqFrame frame;
  ASSERT_EQ(frame.start(), 0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::atomic<int> releases{0};
  std::atomic<int> opened{0};
  std::atomic<int> badState{0};

  struct Counted : QelwqSCB {
    Counted() : QelwqSCB(7) {}
    int steps = 0;      // guarded by stepMutex
    const void* owner = nullptr;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto b = std::make_shared<Counted>();
        b->owner = b.get();
        uint32_t h = 0;
        if (frame.withNewBlock(b, [&](Counted& blk) { h = blk.handle; return 0; }) != 0) {
          ++badState;
          continue;
        }
        ++opened;
        if (h == 0 || h > kThreads * 2) ++badState;  // never more open than the threads
        for (int s = 0; s < 3; ++s) {
          frame.withBlock<Counted>(static_cast<int>(h), [&](Counted& blk) {
            if (blk.handle != h) ++badState;
            ++blk.steps;
            // Our handle reached another block: only after ours was released by an abort.
            if (blk.owner != b.get()) {
              std::lock_guard mine(b->stepMutex);
              if (!b->released) ++badState;
            }
            return 0;
          });
        }
        // Release by the step, unless an aborter got there first.
        frame.withBlock<Counted>(static_cast<int>(h), [&](Counted& blk) {
          if (blk.released) ++badState;
          if (blk.owner != b.get()) return 0;  // ours was aborted; h belongs to another now
          frame.release(blk);
          ++releases;
          return 0;
        });
      }
    });
  }
  std::atomic<bool> stop{false};
  std::thread aborter([&] {
    int h = 1;
    while (!stop.load()) {
      frame.withBlock<Counted>(h, [&](Counted& blk) {
        frame.release(blk);
        ++releases;
        return 0;
      });
      h = h % (kThreads + 1) + 1;
    }
  });
  for (auto& t : threads) t.join();
  stop = true;
  aborter.join();
  EXPECT_EQ(badState.load(), 0);
  EXPECT_EQ(releases.load(), opened.load());
  EXPECT_EQ(frame.openCount(), 0u);
}

// A stop while a step runs frees the table; the running step finishes on its own block.
TEST(Frame, StopWhileAStepRunsIsSafe) {
  QelwqFrame frame;
  ASSERT_EQ(frame.start(), 0);
  uint32_t h = 0;
  ASSERT_EQ(openBlock(frame, &h), 0);
  std::atomic<bool> inside{false};
  std::atomic<bool> go{false};
  std::thread step([&] {
    frame.withBlock<Block>(static_cast<int>(h), [&](Block& b) {
      inside = true;
      while (!go.load()) std::this_thread::yield();
      frame.release(b);
      return 0;
    });
  });
  while (!inside.load()) std::this_thread::yield();
  frame.stop();
  go = true;
  step.join();
  EXPECT_EQ(frame.withBlock<Block>(static_cast<int>(h), [](Block&) { return 0; }),
            QELDF_RC_NO_HANDLE);
}

}  // namespace
