// Tests of the folder list: keyed by folder number, duplicates refused, in-place update, and
// readers running while writers change the list.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qelwffld.h"

namespace {

// Exercises the folder list first on one thread, then under contention. The single-threaded tests
// fix the contract: the first entry for a number wins, failed lookups leave the output alone, and
// snapshots come back in ascending number. The last test runs two writers against four readers on
// one shared list and counts inconsistencies in atomics, which are checked after all threads have
// joined.
QelwfFolderInfo folder(uint32_t id, uint32_t fio, std::string owner, std::string comment) {
  QelwfFolderInfo f;
  f.folderId = id;
  f.FioId = fio;
  f.owner = std::move(owner);
  f.comment = std::move(comment);
  return f;
}

TEST(FolderList, DuplicateNumberIsRefusedAndKeepsTheFirst) {
  QelwfFolderList list;
  EXPECT_TRUE(list.addFolder(folder(100, 2, "/srv/a", "first")));
  EXPECT_FALSE(list.addFolder(folder(100, 3, "/srv/b", "second")));
  const QelwfFolderInfo dup = folder(100, 4, "", "");
  EXPECT_FALSE(list.addFolder(&dup));
  // The cast gives the null the pointer type that the call above passes; a null element is refused
  // with false and does not crash.
  EXPECT_FALSE(list.addFolder(static_cast<const QelwfFolderInfo*>(nullptr)));
  QelwfFolderInfo out;
  ASSERT_TRUE(list.findFolder(100, &out));
  EXPECT_EQ(out.FioId, 2u);
  EXPECT_EQ(out.comment, "first");
  EXPECT_EQ(list.count(), 1u);
}

TEST(FolderList, LookupDeleteUpdateAndOrder) {
  QelwfFolderList list;
  // Added out of order so that the snapshot check below proves sorting, not insertion order.
  // Numbers from 30000 up go to cabinet 1, the others to cabinet 2.
  for (uint32_t id : {30002u, 4097u, 30000u, 4096u, 30001u}) {
    ASSERT_TRUE(list.addFolder(folder(id, id >= 30000 ? 1 : 2, "o", std::to_string(id))));
  }
  EXPECT_EQ(list.fioIdOf(30001), 1u);
  EXPECT_EQ(list.fioIdOf(4096), 2u);
  // 0 is the answer for an unknown folder, so it cannot stand for a cabinet.
  EXPECT_EQ(list.fioIdOf(5), 0u);
  EXPECT_FALSE(list.contains(5));

  // Filled with marker text to show that a failed findFolder does not write to its output.
  QelwfFolderInfo out = folder(9, 9, "untouched", "untouched");
  EXPECT_FALSE(list.findFolder(5, &out));
  EXPECT_EQ(out.owner, "untouched");
  EXPECT_FALSE(list.findFolder(4096, nullptr));

  // Texts are bytes, kept whole (no terminator needed, none cut).
  const std::string bytes("a\0b\xe3\x81\x82", 6);
  // The six bytes hold an embedded NUL and one three-byte UTF-8 character; handling them as a C
  // string would keep only "a".
  EXPECT_TRUE(list.updateFolder(4097, bytes, "renamed"));
  EXPECT_FALSE(list.updateFolder(5, "x", "y"));
  ASSERT_TRUE(list.findFolder(4097, &out));
  EXPECT_EQ(out.owner, bytes);
  EXPECT_EQ(out.comment, "renamed");
  // An update replaces owner and comment only; the cabinet number stays.
  EXPECT_EQ(out.FioId, 2u);

  std::vector<uint32_t> ids;
  for (const QelwfFolderInfo& f : list.snapshot()) ids.push_back(f.folderId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{4096, 4097, 30000, 30001, 30002}));

  EXPECT_TRUE(list.deleteFolder(4096));
  EXPECT_FALSE(list.deleteFolder(4096));
  EXPECT_EQ(list.count(), 4u);
  // After a delete the number is free again.
  EXPECT_TRUE(list.addFolder(folder(4096, 3, "", "")));
  list.clear();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(list.snapshot().empty());
}

// Readers route folders while writers add, rename and delete others; each reader must always
// see a whole element (owner and comment from the same update).
TEST(FolderList, ConcurrentReadersSeeWholeElements) {
  QelwfFolderList list;
  constexpr uint32_t kStable = 50;
  for (uint32_t id = 1; id <= kStable; ++id) {
    ASSERT_TRUE(list.addFolder(folder(id, 1, "owner0", "comment0")));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> misrouted{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 1; round <= 500; ++round) {
        // Both writers walk the same ids, so they also contend with each other: round 1 updates id
        // 2, round 49 id 50, and round 50 wraps to id 1.
        const uint32_t id = 1 + static_cast<uint32_t>(round % kStable);
        const std::string n = std::to_string(round);
        list.updateFolder(id, "owner" + n, "comment" + n);
        // Writer 0 uses 1001 to 1500 and writer 1 uses 11001 to 11500, so they never meet each
        // other's extra folders or the stable ids.
        const uint32_t extra = 1000 + static_cast<uint32_t>(w * 10000 + round);
        list.addFolder(folder(extra, 2, "x", "y"));
        list.deleteFolder(extra);
      }
    });
  }
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      QelwfFolderInfo out;
      while (!stop.load()) {
        for (uint32_t id = 1; id <= kStable; ++id) {
          if (list.fioIdOf(id) != 1) ++misrouted;
          if (!list.findFolder(id, &out)) {
            ++misrouted;
            continue;
          }
          // Skips the prefixes "owner" (5) and "comment" (7) and compares the round numbers;
          // "owner12" beside "comment13" would be a torn element.
          if (out.owner.substr(5) != out.comment.substr(7)) ++torn;
        }
        // Extra folders may push the size above kStable, but the stable ones are never deleted, so
        // it must not fall below.
        if (list.snapshot().size() < kStable) ++misrouted;
      }
    });
  }
  // The writers are joined before stop is set, so the readers keep running for as long as the list
  // is changing.
  threads[0].join();
  threads[1].join();
  stop = true;
  for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(misrouted.load(), 0);
  // Each extra folder was deleted in the round that added it, so just the stable ones remain.
  EXPECT_EQ(list.count(), kStable);
}

}  // namespace
