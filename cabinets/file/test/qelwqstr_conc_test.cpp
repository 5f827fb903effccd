// Stores into one folder from many threads at once, while other threads walk the folder list:
// every document gets its own number and its own files, and no temporary file is left.
#include <atomic>
#include <set>
#include <thread>

#include "qelwqtest.h"

namespace {

using namespace qelwqtest;

class FileCabinetStoreThreads : public CabinetTest {};

TEST_F(FileCabinetStoreThreads, ParallelStoresTakeDistinctNumbers) {
  auto f = folderRecord(4096, target_);
  f->DataFormat = 1;
  f->DocDescFile = 1;
  auto g = folderRecord(4097, target_);
  start({f.get(), g.get()});
  const std::string tif = tiff(2);
  constexpr int kThreads = 6, kStores = 6;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::vector<int>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStores; ++i) {
        const StoreResult r = store(4096, {{i % 2 == 0 ? 1011u : 1600u, i % 2 == 0 ? tif : kPdf}});
        if (r.rc != 0) ++failures;
        ids[t].push_back(r.docId);
      }
    });
  }
  std::thread walker([&] {
    while (!done.load()) {
      if (qelwqCabinet().folderDescriptions().size() != 2) ++failures;
    }
  });
  for (auto& th : threads) th.join();
  done = true;
  walker.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int> all;
  for (const auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kStores));
  // Each document: its data (a file or a directory) and its description file.
  EXPECT_EQ(listing(target_).size(), static_cast<size_t>(2 * kThreads * kStores));
  EXPECT_EQ(listing(temp_), std::vector<std::string>{});
}

}  // namespace
