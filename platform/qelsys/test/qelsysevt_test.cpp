// Named events: one holder at a time, released however the holder ends, and the request to
// come forward reaches the holder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qelsysevt.h"

namespace {

class NamedEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(std::getenv("QEL_TEST_TMP")) + "/run";
    ::setenv("QEL_RUNTIME_DIR", dir_.c_str(), 1);
  }
  std::string dir_;
};

TEST_F(NamedEventTest, SecondCreateSeesTheFirstAndTheRequestReachesIt) {
  qelsys::NamedEvent first;
  ASSERT_EQ(first.create("Started"), qelsys::NamedEvent::Result::Created);
  EXPECT_GE(first.listenFd(), 0);
  EXPECT_TRUE(qelsys::namedEventExists("Started"));
  qelsys::NamedEvent second;
  EXPECT_EQ(second.create("Started"), qelsys::NamedEvent::Result::Exists);
  EXPECT_TRUE(qelsys::requestForeground("Started"));
  EXPECT_EQ(first.takeRequests(), 1);
  EXPECT_EQ(first.takeRequests(), 0);
  EXPECT_FALSE(qelsys::namedEventExists("Other"));
}

TEST_F(NamedEventTest, ReleasedOnDestructionAndWhenTheHolderIsKilled) {
  {
    qelsys::NamedEvent e;
    ASSERT_EQ(e.create("Started"), qelsys::NamedEvent::Result::Created);
  }
  EXPECT_FALSE(qelsys::namedEventExists("Started"));
  EXPECT_FALSE(qelsys::requestForeground("Started"));  // the socket went with it

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qelsys::NamedEvent e;
    const char ok = e.create("Started") == qelsys::NamedEvent::Result::Created ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, '1');
  EXPECT_TRUE(qelsys::namedEventExists("Started"));
  ::kill(child, SIGKILL);  // leaves its lock file and socket file behind
  ::waitpid(child, nullptr, 0);
  qelsys::NamedEvent next;
  EXPECT_EQ(next.create("Started"), qelsys::NamedEvent::Result::Created);
  EXPECT_GE(next.listenFd(), 0);  // the stale socket file was replaced
  EXPECT_TRUE(qelsys::requestForeground("Started"));
}

TEST_F(NamedEventTest, BadNamesAndAnOpenDirectoryAreRefused) {
  qelsys::NamedEvent e;
  EXPECT_EQ(e.create("../x"), qelsys::NamedEvent::Result::Failed);
  EXPECT_EQ(e.create(""), qelsys::NamedEvent::Result::Failed);
  ASSERT_EQ(qelsys::runtimeDirectory(), dir_ + "/");
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // others could put their own lock there first
  EXPECT_EQ(qelsys::runtimeDirectory(), "");
  EXPECT_EQ(e.create("Started"), qelsys::NamedEvent::Result::Failed);
  ::chmod(dir_.c_str(), 0700);
}

}  // namespace
