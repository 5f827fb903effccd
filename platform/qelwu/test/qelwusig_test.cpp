// qelwusig_test.cpp - the signal handler: a shutdown request is reported through the
// descriptor, a fatal signal still ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "qelwu.h"

TEST(Signals, InterruptIsReportedThroughTheDescriptor) {
  const int fd = qelwsSignalFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(qelwsSignalFd(), fd);
  auto previous = signal(SIGINT, qelwsSignalHandler);
  raise(SIGINT);
  signal(SIGINT, previous);
  char byte = 0;
  ASSERT_EQ(read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, SIGINT);
  EXPECT_EQ(qelwsSignalPending(), SIGINT);
}

TEST(SignalsDeathTest, FatalSignalStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        signal(SIGFPE, qelwsSignalHandler);
        raise(SIGFPE);
      },
      "fatal signal");
}
