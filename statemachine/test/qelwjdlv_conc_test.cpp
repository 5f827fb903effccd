// qelwjdlv_conc_test.cpp - twenty devices store into one destination at once: every document
// arrives exactly once, whole, and nothing stays in the system folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "qelwjdfix.h"

namespace {

class DeliveryConcurrency : public qelwjtest::DeliveryTest {};

TEST_F(DeliveryConcurrency, TwentyDevicesStoringAtOnceEachArriveExactlyOnce) {
  startHost();
  const std::vector<int> transit = indexOf(QELDF_FOLDER_SYSTEM);
  const std::vector<int> parked = indexOf(QELDF_FOLDER_ERROR_DOCUMENT);
  constexpr int kDevices = 20;
  std::vector<std::string> payloads;
  for (int i = 0; i < kDevices; ++i)
    payloads.push_back("device " + std::to_string(i) + "\n" + qelwjtest::pattern(3000 + i, i));
  std::vector<int> results(kDevices, -1), numbers(kDevices, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i)
    threads.emplace_back([&, i] {
      const std::string& p = payloads[static_cast<size_t>(i)];
      // Twenty connections from one address at once can meet the unit's limit of connections
      // not yet opened per address (16): such a one is refused (10000) before anything is
      // stored, and the device tries again, as a device does.
      int rc = -1;
      for (int attempt = 0; attempt < 20; ++attempt) {
        rc = store(qelwjtest::kAcceptFolder, {p.substr(0, 1000), p.substr(1000)},
                   &numbers[static_cast<size_t>(i)], "scanner", "page", 700);
        if (rc != 10000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      results[static_cast<size_t>(i)] = rc;
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kDevices; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], 0) << i;
  std::vector<qelwjtest::Arrived> got;
  for (int i = 0; i < 500 && (got = arrived()).size() < kDevices; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(got.size(), static_cast<size_t>(kDevices));
  std::multiset<std::string> want(payloads.begin(), payloads.end()), have;
  for (const auto& a : got) have.insert(a.data);
  EXPECT_TRUE(want == have);
  EXPECT_TRUE(waitCount(QELDF_FOLDER_SYSTEM, transit.size()));
  EXPECT_EQ(indexOf(QELDF_FOLDER_ERROR_DOCUMENT), parked);
}

}  // namespace
