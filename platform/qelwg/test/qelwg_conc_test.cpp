// qelwgconc.cpp - the global attributes are read on session threads while a record is encoded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qelwg.h"

// Four readers keep fetching and copying the global list while the main thread encodes 2000
// records with time-outs of 200 and 100 seconds in turn. Readers count failures in an atomic,
// which is checked after they have joined.
TEST(AttributesConcurrency, ReadersSeeWholeValuesWhileTheTimeoutChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      std::vector<unsigned char> buf(QELWG_ATTR_BUFFER_SIZE(4));
      while (!stop.load()) {
        const qelwdAttribList* g = qelwgGetGlobalAttr();
        if (!g || g->Count != 4 || qelwgGetAttr(nullptr, g, buf.data(), buf.size()) != 0) {
          ++bad;
          continue;
        }
        uint32_t v = g->Entries[0].Value;
        // The default of 300 is accepted because a reader can run before the first encode.
        if (v != 100 && v != 200 && v != QELWG_DEFAULT_TIMEOUT) ++bad;
      }
    });
  }
  unsigned char record[QELWG_FUDR_MAX_SIZE];
  for (int i = 0; i < 2000; ++i) {
    int length;
    ASSERT_EQ(qelwgEncodeFUDR("Unit", "", "", i % 2 ? 100 : 200, sizeof record, record, &length),
              0);
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}
