// qelwuwipe_conc_test.cpp - no buffer that held a password is freed unwiped: not the client's OPEN
// frame, not the server's frame and reader, not the OPEN of a child session. A free hook of the
// sanitizers' allocator looks into every block the process frees while a check runs.
#include <gtest/gtest.h>
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qelwu.h"
#include "qelwutestunit.h"

using namespace qelwutest;

namespace {

constexpr char kPassword[] = "Wipe-Check-Password-4711";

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

// Runs f and returns how many blocks freed meanwhile still held the password.
int blocksFreedWithThePassword(const std::function<void()>& f) {
  g_found = 0;
  g_watching = true;
  f();
  g_watching = false;
  return g_found.load();
}

std::vector<std::string> g_keep;  // so that the copy below is really made and freed

}  // namespace

class Wiping : public UnitFixture {
 protected:
  void SetUp() override {
    ASSERT_GT(g_hooks, 0);
    UnitFixture::SetUp();
    ASSERT_EQ(qelwuAccountAdd("alice", kPassword), 0);
    startUnit();
  }
};

TEST_F(Wiping, TheCheckFindsAPasswordLeftInAFreedBlock) {
  const int found = blocksFreedWithThePassword([] {
    g_keep.push_back(std::string(kPassword) + " in a copy that nobody wipes");
    g_keep.clear();
  });
  EXPECT_GT(found, 0);
}

TEST_F(Wiping, ClientServerAndChildLeaveNoPasswordInFreedMemory) {
  std::atomic<int> createRc{-1};
  ScopedAction action([&](const Call& c) {
    if (c.event == QELWI_MSG_RECV && c.text == "pull") {
      const QelwSLMID local{};
      createRc = qelwsCreateClient(sessionOf(c.instance), &local, 5, "alice", kPassword);
    } else if (c.event == QELWI_MSG_CLIENT_OPEN) {
      qelwsCloseSession(sessionOf(c.instance));
    }
  });
  const int found = blocksFreedWithThePassword([&] {
    QelwucConnection* c = nullptr;
    int detail = -1;
    ASSERT_EQ(qelwucConnect("127.0.0.1", port_, 5, "alice", kPassword, 5, &c, &detail), 0);
    ASSERT_EQ(qelwucSend(c, reinterpret_cast<const uint8_t*>("pull"), 4), 0);
    EXPECT_TRUE(eventually([&] { return createRc.load() != -1; }));
    EXPECT_EQ(createRc.load(), 0);
    EXPECT_TRUE(eventually(
        [] { return instancesWith(Recorder::get().calls(), QELWI_MSG_OPEN).size() == 2; }));
    qelwucClose(c);
    // Every session has ended and is freed, with its reader.
    EXPECT_TRUE(eventually([] { return qelwiGetSessionCount() == 0; }));
    qelwiGetSessionCount();
  });
  EXPECT_EQ(found, 0) << "freed blocks that still held the password";
}
