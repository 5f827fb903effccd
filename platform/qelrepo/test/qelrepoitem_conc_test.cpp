// qelrepoitem_conc_test.cpp - the document manager's threads on one repository, and a second
// connection to the same files standing in for another process: whole items, no lost members,
// and exactly one winner when sessions race for a check-out.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelrepo.h"
#include "qelrepotestseed.h"

namespace {

using namespace qelrepo;

// Runs four threads at once over two connections to the same repository files and counts what came
// out. Threads with an even number use the process-wide repository, odd ones the second
// connection, and each logs on for itself. Results are gathered in atomics and judged after the
// joins. The first test seeds the server CONC, which the second one also logs on to.
int64_t logon(Repository& r) {
  int64_t s = 0;
  int w = 0;
  EXPECT_TRUE(r.logon("CONC", "plain", qelrepotest::kPassword, 8, &s, &w).ok());
  return s;
}

TEST(RepositoryConcurrency, ThreadsAndASecondConnectionStoreWholeItems) {
  Repository& repo = Repository::process();
  ASSERT_TRUE(repo.seed(qelrepotest::seed("CONC")).ok());
  Repository other(repo.dir());  // its own connection, as another process has
  const std::string file = std::string(std::getenv("QEL_TEST_TMP")) + "/part";
  // The temporary stream closes at the end of this statement, so the content is on file before a
  // thread reads it.
  std::ofstream(file) << "content";
  int64_t s0 = logon(repo);
  ItemInfo folder;
  ASSERT_TRUE(repo.createItem(s0, 101, kFolder, {}, &folder).ok());

  constexpr int kThreads = 4, kItems = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Repository& r = t % 2 ? other : repo;
      int64_t s = logon(r);
      for (int i = 0; i < kItems; ++i) {
        ItemInfo doc;
        PartInfo p;
        p.number = 1;
        // The chain stops at the first failing call, so an item adds at most one to failures.
        if (!r.createItem(s, 100, kDocument, {{11, "t" + std::to_string(t)}}, &doc).ok() ||
            !r.storePart(s, doc.itemId, p, file).ok() ||
            !r.addMember(s, folder.itemId, doc.itemId).ok())
          ++failures;
      }
      r.logoff(s);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<std::string> members;
  ASSERT_TRUE(repo.members(s0, folder.itemId, &members).ok());
  // Four threads with fifteen documents each must leave 60 members in the one shared folder; a
  // lost update would show as fewer.
  EXPECT_EQ(members.size(), static_cast<size_t>(kThreads * kItems));
}

TEST(RepositoryConcurrency, OneSessionWinsARacedCheckOut) {
  Repository& repo = Repository::process();
  Repository other(repo.dir());
  int64_t s0 = logon(repo);
  for (int round = 0; round < 10; ++round) {
    ItemInfo doc;
    // A new item for each round, so the hold left by the last winner does not matter.
    ASSERT_TRUE(repo.createItem(s0, 100, kDocument, {{11, "x"}}, &doc).ok());
    std::atomic<int> wins{0}, refusals{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        Repository& r = t % 2 ? other : repo;
        int64_t s = logon(r);
        // No thread logs off. The winner's session stays live with the process, so a thread that
        // comes late still meets its hold and is refused.
        Status st = r.hold(s, doc.itemId, kCheckOut);
        if (st.ok()) ++wins;
        if (st.code == kHeldElsewhere) ++refusals;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(refusals.load(), 3);
  }
}

}  // namespace
