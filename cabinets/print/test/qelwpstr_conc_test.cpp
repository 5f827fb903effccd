// qelwpstr_conc_test.cpp - stores into several printer folders at once, from several threads,
// some aborted half way, while the folders are walked: each store is its own job with its own
// pages, nothing of an aborted one prints, and no temporary file is left.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qeldf.h"
#include "qeldftest.h"
#include "qelreg.h"
#include "qelwpfake.h"
#include "qelwplst.h"
#include "qelwpopt.h"
#include "qelwqfixture.h"

namespace fs = std::filesystem;

// Four threads each store six documents into a folder of their own, 5000 + t, and list all folders
// after every store. Registry, temporary directory and recording backend are set up before
// qelDfInitFIO, and the backend is taken away only after qelDfTermFIO. Threads only count
// failures; the records are checked once all have been joined, because reading them then needs no
// lock.
TEST(PrintCabinetThreads, ParallelStoresAreJobsOfTheirOwn) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  reg.deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
  const std::string temp = qeldftest::freshDir("temp");
  ASSERT_EQ(reg.setString(kQelwpPrintCabinetKey, "TempDirectory", temp), qelreg::kOk);
  qelwptest::FakeBackend fake;
  qelprt::setBackend(&fake);
  {
    // The block ends this list before the cabinet is initialised, which then has to find the four
    // folders in the registry.
    QelwpFolderList list;
    for (uint32_t n : {5000u, 5001u, 5002u, 5003u}) {
      auto r = std::make_unique<QelwpFolderInfo>(n);
      r->PrinterName = "office";
      r->AutoPaperSize = n % 2;
      ASSERT_TRUE(list.addFolder(std::move(r)));
    }
  }
  ASSERT_EQ(qelDfInitFIO(), 0);
  const std::string tiff = qelwqtest::threePageTiff();
  constexpr int kThreads = 4, kStores = 6;
  std::atomic<int> failures{0}, aborted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStores; ++i) {
        int handle = 0;
        if (qelDfStoreDoc(5000 + t, &handle, nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0) != 0) {
          ++failures;
          continue;
        }
        qelwdDBD dbd{};
        dbd.DataFormatCode = QELDF_FMT_TIF;
        // True for i = 2 and 5, so each thread aborts 2 of 6 stores: 8 of 24 in all, leaving 16 to
        // end.
        const bool abort = i % 3 == 2;
        int rc = qelDfStoreDDD(handle, nullptr, 0, &dbd);
        // Sends just the first 10 bytes. The abort therefore comes while the TIFF is incomplete,
        // before any page can be drawn.
        rc = rc != 0 ? rc : qelDfStoreData(handle, Flags{1, 0, 0}, tiff.data(), 10, nullptr);
        if (abort) {
          rc = rc != 0 ? rc : qelDfAbortHandle(handle);
          ++aborted;
        } else {
          rc = rc != 0 ? rc
                       : qelDfStoreData(handle, Flags{0, 1, 1}, tiff.data() + 10,
                                        static_cast<int>(tiff.size() - 10), nullptr);
        }
        if (rc != 0) ++failures;
        int walk = 0, count = 8;
        QelDfFolderDescription out[8];
        // count goes in as the room for 8 and must come back as 4, even while other threads are
        // storing.
        if (qelDfGetFolderDescription(&walk, &count, out) != 0 || count != 4) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  qelDfTermFIO();
  qelprt::setBackend(nullptr);
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(fake.jobs.size(), static_cast<size_t>(kThreads * kStores));
  int ended = 0;
  for (const qelwptest::JobRecord& j : fake.jobs) {
    // For two bools, unequal means exactly one is set: no job may be both ended and aborted, or
    // neither.
    EXPECT_NE(j.ended, j.aborted);
    if (j.ended) {
      ++ended;
      EXPECT_EQ(j.pages.size(), 3u);
    } else {
      EXPECT_TRUE(j.pages.empty());
    }
  }
  EXPECT_EQ(ended, kThreads * kStores - aborted.load());
  EXPECT_TRUE(fs::is_empty(temp));
}
