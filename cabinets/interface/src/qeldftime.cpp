// qeldftime.cpp - the 14-digit local time fields "YYYYMMDDhhmmss" and the replaceable clock.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "qeldfutil.h"

namespace qeldf {
namespace {

std::time_t realClock() { return std::time(nullptr); }

std::atomic<ClockFn> gClock{&realClock};

}  // namespace

void setClock(ClockFn clock) { gClock.store(clock != nullptr ? clock : &realClock); }

std::time_t now() { return gClock.load()(); }

bool formatTime(std::time_t t, char (&field)[QELDF_TIME_SIZE]) {
  std::tm tm{};
  // Years outside 0..9999 would not fit 14 digits; such a time is treated as not convertible.
  // tm_year is compared as it is: adding 1900 to a year near INT_MAX would overflow.
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) {
    std::memset(field, '0', QELDF_TIME_SIZE);
    return false;
  }
  char text[QELDF_TIME_SIZE + 1];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::memcpy(field, text, QELDF_TIME_SIZE);
  return true;
}

bool stampNow(char (&field)[QELDF_TIME_SIZE]) { return formatTime(now(), field); }

std::string readTime(const char (&field)[QELDF_TIME_SIZE]) {
  return std::string(field, QELDF_TIME_SIZE);
}

}  // namespace qeldf
