// qelwulogin_test.cpp - the rule of the wait after failed logins, on a clock of the test's own.
#include <gtest/gtest.h>

#include "qelwulogin.h"

using qelwu::LoginThrottle;

namespace {

constexpr LoginThrottle::Rule kRule{100, 400, 1000};

TEST(LoginWait, GrowsWithEachFailureUpToItsBoundAndCountsFromTheLastFailure) {
  LoginThrottle t;
  t.reset(kRule);
  EXPECT_EQ(t.waitMs("10.0.0.1", 0), 0);
  struct Row {
    int64_t failAt;
    int64_t askAt;
    int64_t wait;
  } rows[] = {
      {0, 0, 100},      // first failure: 100 ms
      {100, 150, 150},  // second: 200 ms from the failure, 50 of them passed
      {300, 300, 400},  // third: 400
      {700, 700, 400},  // fourth: still 400, the bound
      {1100, 1600, 0},  // the wait is over
  };
  for (const Row& r : rows) {
    t.record("10.0.0.1", false, r.failAt);
    EXPECT_EQ(t.waitMs("10.0.0.1", r.askAt), r.wait) << "failure at " << r.failAt;
  }
}

TEST(LoginWait, IsPerAddressClearedBySuccessAndForgottenAfterAQuietTime) {
  LoginThrottle t;
  t.reset(kRule);
  t.record("10.0.0.1", false, 0);
  t.record("10.0.0.1", false, 10);
  EXPECT_EQ(t.waitMs("10.0.0.2", 10), 0);  // another address
  EXPECT_EQ(t.waitMs("10.0.0.1", 10), 200);
  t.record("10.0.0.1", true, 20);  // a login that worked
  EXPECT_EQ(t.waitMs("10.0.0.1", 20), 0);

  t.record("10.0.0.2", false, 100);
  t.record("10.0.0.2", false, 200);
  EXPECT_EQ(t.waitMs("10.0.0.2", 1199), 0);  // waited out, not yet forgotten
  t.record("10.0.0.2", false, 1250);           // 1050 ms quiet: counts as the first again
  EXPECT_EQ(t.waitMs("10.0.0.2", 1250), 100);
  EXPECT_EQ(t.waitMs("10.0.0.2", 2250), 0);    // forgotten
  t.record("10.0.0.2", false, 2250);
  EXPECT_EQ(t.waitMs("10.0.0.2", 2250), 100);
}

}  // namespace
