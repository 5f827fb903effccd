// Concurrency of the registry inside one process: create-or-open reports "created" to exactly
// one of many racing threads, a thread's transaction covers only its own thread's writes, and
// threads that used the registry and ended leave no descriptor open.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"

using namespace qelreg;

namespace {

std::string scratchPath(const std::string& file) {
  const char* dir = std::getenv("QEL_TEST_TMP");
  return std::string(dir ? dir : "/tmp") + "/" + file;
}

const std::string kBase = std::string(kMachine) + "\\SOFTWARE\\Race";

int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d != nullptr && readdir(d) != nullptr) ++n;
  if (d != nullptr) closedir(d);
  return n;
}

TEST(RegistryThreads, CreateKeyReportsCreatedToExactlyOneThread) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 40;
  Registry reg(scratchPath("threads.db"));
  std::atomic<int> createdCount[kKeys] = {};
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int k = 0; k < kKeys; ++k) {
        bool created = false;
        // Deep keys: each call also races for the shared parents.
        std::string key = kBase + "\\K" + std::to_string(k) + "\\Leaf";
        if (reg.createKey(key, &created) != kOk) failures.fetch_add(1);
        if (created) createdCount[k].fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int k = 0; k < kKeys; ++k) EXPECT_EQ(createdCount[k].load(), 1) << "key " << k;
  std::vector<std::string> subs;
  ASSERT_EQ(reg.subkeys(kBase, &subs), kOk);
  EXPECT_EQ(subs.size(), static_cast<size_t>(kKeys));
}

TEST(RegistryThreads, TransactionCoversOnlyItsOwnThread) {
  Registry reg(scratchPath("txn.db"));
  ASSERT_EQ(reg.createKey(kBase), kOk);
  std::atomic<bool> otherDone{false};
  {
    Registry::Transaction txn(reg);
    ASSERT_EQ(txn.status(), kOk);
    ASSERT_EQ(reg.setDword(kBase, "Mine", 1), kOk);
    // Another thread's write waits for this transaction instead of joining it.
    std::thread other([&] {
      EXPECT_EQ(reg.setDword(kBase, "Theirs", 2), kOk);
      otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(otherDone.load());
    // Not yet visible to another thread either.
    std::thread reader([&] {
      uint32_t v = 0;
      EXPECT_EQ(reg.getDword(kBase, "Mine", &v), kNotFound);
    });
    reader.join();
    txn.rollback();
    other.join();
  }
  uint32_t v = 0;
  EXPECT_EQ(reg.getDword(kBase, "Mine", &v), kNotFound);  // rolled back
  EXPECT_EQ(reg.getDword(kBase, "Theirs", &v), kOk);       // not part of it
  EXPECT_EQ(v, 2u);
}

TEST(RegistryThreads, ParallelWritersAndReadersOnSharedKeys) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 50;
  Registry reg(scratchPath("mixed.db"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string key = kBase + "\\T" + std::to_string(t);
      for (int r = 0; r < kRounds; ++r) {
        Registry::Transaction txn(reg);
        if (reg.setDword(key, "A", static_cast<uint32_t>(r)) != kOk ||
            reg.setDword(key, "B", static_cast<uint32_t>(r)) != kOk || txn.commit() != kOk)
          failures.fetch_add(1);
        // A reader always sees both values of one transaction.
        uint32_t a = 0, b = 0;
        const std::string other = kBase + "\\T" + std::to_string((t + 1) % kThreads);
        Registry::Transaction snap(reg);
        int ra = reg.getDword(other, "A", &a), rb = reg.getDword(other, "B", &b);
        if (ra != rb || a != b) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(RegistryThreads, ThreadsThatEndedLeaveNoDescriptorBehind) {
  constexpr int kThreads = 40;
  Registry reg(scratchPath("fds.db"));
  // This thread keeps using the registry, as a program's main thread does.
  ASSERT_EQ(reg.setDword(kBase, "V", 1), kOk);
  uint32_t v = 0;
  ASSERT_EQ(reg.getDword(kBase, "V", &v), kOk);
  const int before = openDescriptors();
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      uint32_t got = 0;
      if (reg.getDword(kBase, "V", &got) != kOk) failures.fetch_add(1);
      if (reg.setDword(kBase, "T" + std::to_string(t), 1) != kOk) failures.fetch_add(1);
      Registry::Transaction txn(reg);
      if (reg.getDword(kBase, "V", &got) != kOk || txn.commit() != kOk) failures.fetch_add(1);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
