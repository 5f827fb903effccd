// The settings model and the trace under several threads: readers copy while writers change
// and write through, and trace lines of many threads stay whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qelwmcpymdl.h"
#include "qelwmcpyreg.h"
#include "qelwmcpytrc.h"

namespace {

using namespace qelwmcpy;

// Three readers copy the transfer list and write trace lines while two writers append definitions
// and change options, all on one Settings object. Each definition's destination count follows from
// its folder number, so a reader can tell a half-written copy without knowing the writers'
// progress. After the joins the totals are compared in memory and in the registry.
TEST(SettingsConcTest, ReadersCopyWhileWritersWriteThrough) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  reg.deleteTree(kDtuKey);
  const std::string dir = std::string(std::getenv("QEL_TEST_TMP")) + "/";
  Trace::instance().open(dir, 1);
  Settings s(reg, nullptr);
  s.load(Options{}, {});
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto list = s.transfers();
        // Folder 4 must have 4 % 3 + 1 = 2 destinations, the number the writer's loop gives it.
        for (const auto& t : list)
          if (t.destinations.size() != t.FolderId % 3 + 1) ++bad;
        Trace::instance().traceLine("reader " + std::to_string(list.size()));
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        TransferInfo t;
        // Folders 0 to 9 and 100 to 109, so the writers share no folder and 20 definitions remain.
        t.FolderId = static_cast<uint32_t>(w * 100 + i);
        for (uint32_t d = 0; d <= t.FolderId % 3; ++d) t.destinations.push_back({d + 1, ""});
        EXPECT_EQ(s.appendTransfers({t}), 0);
        Options o = s.options();
        o.Interval = i + 1;
        EXPECT_EQ(s.setOptions(o), 0);
      }
    });
  }
  for (auto& t : writers) t.join();
  // Set only after the writers are done, so the readers can run against them to the end.
  stop = true;
  for (auto& t : readers) t.join();
  // Closed before the file is read back below.
  Trace::instance().close();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(s.transfers().size(), 20u);
  std::vector<TransferInfo> stored;
  ASSERT_EQ(LoadTransfer(reg, {}, nullptr, &stored), LoadStatus::Ok);
  EXPECT_EQ(stored.size(), 20u);
  std::ifstream txt(dir + "qelwmcpy/qelwmcpy.txt");
  std::string line;
  // A second "reader" within a line would mean that two threads' lines ran into each other.
  while (std::getline(txt, line))
    if (line.starts_with("reader")) EXPECT_TRUE(line.find("reader", 1) == std::string::npos);
}

}  // namespace
