// The 14-digit local time fields and the replaceable clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qeldfutil.h"

namespace {

std::time_t fixedClock() { return 1700000000; }  // 2023-11-14 22:13:20 UTC

class CabinetTime : public ::testing::Test {
 protected:
  void SetUp() override { setZone("UTC0"); }
  void TearDown() override {
    qeldf::setClock(nullptr);
    setZone("UTC0");
  }
  static void setZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
};

TEST_F(CabinetTime, StampUsesTheClockAndLocalTimeWithoutTerminator) {
  qeldf::setClock(&fixedClock);
  struct Zone {
    const char* tz;
    const char* expected;
  };
  const Zone zones[] = {{"UTC0", "20231114221320"}, {"JST-9", "20231115071320"},
                        {"EST5", "20231114171320"}};
  for (const Zone& z : zones) {
    setZone(z.tz);
    QelDfFolderDescription d;
    std::memset(&d, 0x7F, sizeof d);
    ASSERT_TRUE(qeldf::stampNow(d.FolderCreateDateTime)) << z.tz;
    EXPECT_EQ(std::string(d.FolderCreateDateTime, 14), z.expected) << z.tz;
    EXPECT_EQ(uint32_t{d.Reserved1}, 0x7F7F7F7Fu) << z.tz << ": byte after the field was written";
  }
}

TEST_F(CabinetTime, ResettingTheClockReturnsToRealTime) {
  qeldf::setClock(&fixedClock);
  EXPECT_EQ(qeldf::now(), 1700000000);
  qeldf::setClock(nullptr);
  std::time_t before = std::time(nullptr);
  std::time_t t = qeldf::now();
  EXPECT_GE(t, before);
  EXPECT_LE(t, std::time(nullptr));
}

TEST_F(CabinetTime, FormatPadsEveryPart) {
  char field[QELDF_TIME_SIZE];
  ASSERT_TRUE(qeldf::formatTime(946782245, field));  // 2000-01-02 03:04:05 UTC
  EXPECT_EQ(std::string(field, 14), "20000102030405");
}

// Years outside 0..9999 do not fit 14 digits, down to the largest years local time can
// still hold, and times localtime_r refuses: false and fourteen '0' digits.
TEST_F(CabinetTime, TimesOutsideFourDigitYearsGiveZeros) {
  const std::time_t kSecondsPerYear = 31556952;  // 365.2425 days
  const std::time_t cases[] = {
      253402300800,                                      // 10000-01-01 00:00:00 UTC
      -62198755200,                                      // year -1
      (std::time_t{INT32_MAX} + 1000 - 1970) * kSecondsPerYear,  // tm_year near INT_MAX
      INT64_MAX,
  };
  for (std::time_t t : cases) {
    char field[QELDF_TIME_SIZE];
    std::memset(field, 'x', sizeof field);
    EXPECT_FALSE(qeldf::formatTime(t, field)) << t;
    EXPECT_EQ(std::string(field, 14), "00000000000000") << t;
  }
  char field[QELDF_TIME_SIZE];
  ASSERT_TRUE(qeldf::formatTime(253402300799, field));  // 9999-12-31 23:59:59 UTC
  EXPECT_EQ(std::string(field, 14), "99991231235959");
}

// A time field followed directly by other data: the reader takes 14 characters and stops.
TEST_F(CabinetTime, ReadTakesExactlyFourteenCharacters) {
  QelDfDocDescription d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.DocCreateDateTime, "20231114221320", 14);
  d.DocSize = 0x5A5A5A5A;  // "ZZZZ" right after the field
  d.DocBlockNum = 0x21212121;
  std::string t = qeldf::readTime(d.DocCreateDateTime);
  EXPECT_EQ(t.size(), 14u);
  EXPECT_EQ(t, "20231114221320");

  std::memcpy(d.DocCreateDateTime, "2023\0\0garbage!", 14);
  EXPECT_EQ(qeldf::readTime(d.DocCreateDateTime), std::string("2023\0\0garbage!", 14));
}

}  // namespace
