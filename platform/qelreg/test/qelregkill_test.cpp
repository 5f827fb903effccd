// qelregkill_test.cpp - the registry store when its process is killed: a child commits
// transactions of three values each, synced and deferred in turn, and is killed at random
// moments (the seed is printed). Afterwards the database always opens, every transaction the
// child saw committed is there whole, and no transaction is there in part.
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

TEST(RegistryKill, EveryCommittedTransactionIsWholeAfterAKill) {
  const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/kill.db";
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::set<int> committed;
  int next = 1;
  for (int round = 0; round < 8; ++round) {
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
  }
  ASSERT_FALSE(committed.empty());
  Registry reg(path);
  std::vector<std::string> keys;
  ASSERT_EQ(reg.subkeys(std::string(kMachine) + "\\SOFTWARE\\Kill", &keys), kOk);
  std::set<int> present;
  for (const std::string& k : keys) {
    const int n = std::atoi(k.c_str() + 1);
    present.insert(n);
    for (const char* v : {"a", "b", "c"}) {
      std::string s;
      ASSERT_EQ(reg.getString(keyOf(n), v, &s), kOk) << k << " " << v;  // never a part
      EXPECT_EQ(s, std::string(200 + n % 3000, *v)) << k;
    }
  }
  for (int n : committed) EXPECT_EQ(present.count(n), 1u) << "committed T" << n << " is gone";
  std::printf("%zu transactions committed over eight kills\n", committed.size());
}

}  // namespace
