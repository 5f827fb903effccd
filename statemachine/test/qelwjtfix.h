// qelwjtfix.h - what the state machine's session tests share: the test cabinets registered in
// the test's own registry, the test host on a free loopback port, and a session procedure that
// wraps qelwjSessionProc so a test can look into a session on the session's own thread (posted
// events kForce and kProbe, which the state machine never sees).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qelwjhost.h"
#include "qelwjtcli.h"
#include "qelwjtctl.h"
#include "qelwu.h"

struct QelwjCB;

namespace qelwjtest {

// Posted to an instance: runs the test's action on the session's thread with its block.
inline constexpr int kInspect = 90;

// The test cabinets (names as in qelwjtctl) and their library files.
struct TestCabinet {
  const char* name;
  const char* path;
};
extern const TestCabinet kSys;       // module 1, folders 30000..30002
extern const TestCabinet kFile;      // module 2, folder 5 "Inbox"
extern const TestCabinet kNoThread;  // module 2 without thread entries, folder 6
extern const TestCabinet kRepo;      // module 4 with qelDfGetErrorMsg, folder 7
extern const TestCabinet kPrint;     // module 3, folder 8

// Registers the cabinets in the registry's cabinet list (the system cabinet first).
void registerCabinets(const std::vector<TestCabinet>& cabinets);

// The session procedure the fixture hands to the host.
int testProc(QelwHInst instance, int event, uint8_t* message, uint16_t length, int argument);
// The instances that got event 3 (opened), in order.
std::vector<QelwHInst> openedInstances();
// Runs action(record, block) on the instance's thread and waits for it; false when the post
// failed or nothing ran in time.
bool inspect(QelwHInst instance, const std::function<void(QelwInstance*, QelwjCB*)>& action);

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the host with these time-outs over the registered cabinets.
  void startHost(uint32_t idle = 600, uint32_t transfer = 300);
  // Connects c and waits until its session is in command wait; returns its instance or 0.
  QelwHInst openSession(Client& c);
  // The operation-log lines (level 0) so far.
  std::vector<std::string> logLines(int level = 0);

  qelwjhost::Host host_;
};

}  // namespace qelwjtest
