// qelxswipe_test.cpp - the copies of a password that a request makes (for the thread that opens
// its session) are wiped before they are freed. A free hook of the sanitizers' allocator looks
// into every block the process frees while the request runs against the unit of this process.
#include <gtest/gtest.h>
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "qelwu.h"
#include "qelxstestenv.h"

using namespace qelxstest;

namespace {

constexpr char kPassword[] = "Client-Wipe-Check-0815";

std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};

void onMalloc(const volatile void*, size_t) {}

void onFree(const volatile void* p) {
  if (!g_watching.load(std::memory_order_relaxed) || p == nullptr) return;
  const void* block = const_cast<const void*>(p);
  if (memmem(block, __sanitizer_get_allocated_size(block), kPassword, sizeof kPassword - 1))
    g_found.fetch_add(1);
}

// Installed before any thread starts, as the allocator asks.
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

TEST(Passwords, NoCopyOfARequestsPasswordIsFreedUnwiped) {
  ASSERT_GT(g_hooks, 0);
  resetUnit();
  ASSERT_EQ(0, qelwuAccountAdd("carol", kPassword));
  g_found = 0;
  g_watching = true;
  QelxsFolderList* list = nullptr;
  int detail = -1;
  EXPECT_EQ(0, qelxsListFolder(localSlm(), kHfu, "carol", kPassword, &list, &detail)) << detail;
  qelxsFreeBuffer(list);
  unit().exchanges();  // the unit's session has ended
  // The last terminate returns once every helper thread of the library has ended.
  EXPECT_EQ(0, qelxsTerminateD(&detail));
  EXPECT_EQ(0, qelxsInitializeD(&detail));
  g_watching = false;
  EXPECT_EQ(0, g_found.load()) << "freed blocks that still held the password";
}

}  // namespace
