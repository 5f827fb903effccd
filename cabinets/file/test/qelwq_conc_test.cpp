// The file cabinet called from many session threads at once while another thread starts and
// stops it: every call answers one of its documented codes and none touches freed state.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelwfiol.h"

namespace {

TEST(FileCabinetThreads, CallsRaceWithInitAndTerm) {
  qelreg::Registry::machine().deleteTree(kQelwfListKey);
  QelwfFioList list;
  const uint32_t id = list.addFio(QELWQ_SO, "");
  ASSERT_NE(id, 0u);
  const QelDfEntryTable& e = list.findFio(id)->entries;

  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      QelDfFolderDescription out[4];
      while (!stop.load()) {
        int handle = 0, count = 4;
        int rc = e.qelDfGetFolderDescription(&handle, &count, out);
        if (!(rc == 0 && handle == -1 && count == 0) && !(rc == 101 && handle == 0)) {
          ++unexpected;
        }
        handle = 0;
        rc = e.qelDfStoreDoc(4096, &handle, nullptr, 1, nullptr, 0, "o", 1, "c", 1);
        if ((rc != 902 && rc != 101) || handle != 0) ++unexpected;
        rc = e.qelDfAbortHandle(1);
        if (rc != 805 && rc != 101) ++unexpected;
        Flags f{1, 1, 1};
        rc = e.qelDfStoreData(1, f, "x", 1, nullptr);
        if (rc != 805 && rc != 101) ++unexpected;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 3 && !stop.load(); ++i) {
      if (e.qelDfConfigModule(0) != 0) ++unexpected;  // reads the settings record
    }
  });
  for (int round = 0; round < 2000; ++round) {
    if (e.qelDfInitFIO() != 0) ++unexpected;
    std::this_thread::yield();
    e.qelDfTermFIO();
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
