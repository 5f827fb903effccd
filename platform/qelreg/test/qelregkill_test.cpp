// qelregkill_test.cpp - the registry store when its process is killed: a child commits
// transactions of three values each, synced and deferred in turn, and is killed at random
// moments, 24 times (the seed is printed; QEL_SOAK_SEED replays the schedule). After each kill
// the database opens, every transaction the child saw committed is there whole, and no
// transaction is there in part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"

using namespace qelreg;

namespace {

constexpr int kKills = 24;

std::string keyOf(int n) { return std::string(kMachine) + "\\SOFTWARE\\Kill\\T" + std::to_string(n); }

// In the child: transaction n writes a, b and c of key Tn; each committed n goes to fd.
[[noreturn]] void commitForever(const std::string& path, int first, int fd) {
  Registry reg(path);
  for (int n = first;; ++n) {
    Registry::Transaction txn(reg, n % 2 == 0 ? Registry::Durability::Synced
                                              : Registry::Durability::Deferred);
    if (txn.status() != kOk || reg.createKey(keyOf(n)) != kOk) _exit(2);
    for (const char* v : {"a", "b", "c"}) {
      if (reg.setString(keyOf(n), v, std::string(200 + n % 3000, *v)) != kOk) _exit(3);
    }
    if (txn.commit() != kOk) _exit(4);
    if (::write(fd, &n, sizeof n) != sizeof n) _exit(5);
  }
}

// Opens the database as the next process would and checks it: every transaction of committed
// is there, and every one that is there is whole. The number of transactions present.
size_t checkWhole(const std::string& path, const std::set<int>& committed) {
  Registry reg(path);
  std::vector<std::string> keys;
  const int rc = reg.subkeys(std::string(kMachine) + "\\SOFTWARE\\Kill", &keys);
  // Before the first commit the key is not there yet.
  EXPECT_TRUE(rc == kOk || (rc == kNotFound && committed.empty()))
      << "the database does not open after a kill: " << rc;
  std::set<int> present;
  for (const std::string& k : keys) {
    const int n = std::atoi(k.c_str() + 1);
    present.insert(n);
    for (const char* v : {"a", "b", "c"}) {
      std::string s;
      EXPECT_EQ(reg.getString(keyOf(n), v, &s), kOk) << k << " " << v;  // never a part
      EXPECT_EQ(s, std::string(200 + n % 3000, *v)) << k;
    }
  }
  for (int n : committed) EXPECT_EQ(present.count(n), 1u) << "committed T" << n << " is gone";
  return present.size();
}

TEST(RegistryKill, EveryCommittedTransactionIsWholeAfterAKill) {
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/kill.db";
  const char* fixed = std::getenv("QEL_SOAK_SEED");
  const unsigned seed = fixed != nullptr ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10))
                                         : std::random_device{}();
  std::printf("seed %u (QEL_SOAK_SEED=%u replays it)\n", seed, seed);
  std::mt19937 random(seed);
  std::set<int> committed;
  size_t present = 0;
  int next = 1;
  for (int round = 0; round < kKills; ++round) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(p[0]);
      commitForever(path, next, p[1]);
    }
    ::close(p[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    int n = 0;
    while (::read(p[0], &n, sizeof n) == sizeof n) committed.insert(n);
    ::close(p[0]);
    next += 100000;  // each round writes keys of its own
    present = checkWhole(path, committed);
    if (HasFailure()) break;
  }
  EXPECT_FALSE(committed.empty());
  std::printf("seed %u: %zu transactions committed over %d kills, %zu present, all whole\n", seed,
              committed.size(), kKills, present);
}

}  // namespace
