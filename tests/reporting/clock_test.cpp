// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporting/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kirveth {
namespace {

// Checks the time of day computed from fixed inputs, then compares the live clock and date stamp
// with the C library's local time. The fixed cases come first because their results are exact.
TEST(Clock, ReadsTheTimeOfDayInHundredths) {
  struct Case {
    int hour, minute, second;
    long nanoseconds;
    double seconds;
  };
  // Fractions are cut, not rounded: 9,999,999 ns is just short of a hundredth and gives 0.0.
  const Case cases[] = {{0, 0, 0, 0, 0.0},
                        {0, 0, 0, 9999999, 0.0},
                        {12, 34, 56, 780000000, 45296.78},
                        {23, 59, 59, 999999999, 86399.99}};
  for (const Case& c : cases) {
    std::tm t{};
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_DOUBLE_EQ(SecondsOfDay(t, c.nanoseconds), c.seconds);
  }
  const double now = seconds();
  EXPECT_GE(now, 0.0);
  EXPECT_LT(now, 86400.0);
}

TEST(Clock, StampsTheReportWithTodaysDate) {
  const std::time_t before = std::time(nullptr);
  const AnalysisStamp when = StampNow();
  std::tm t{};
  localtime_r(&before, &t);
  EXPECT_EQ(when.year, t.tm_year + 1900);
  EXPECT_EQ(when.month, t.tm_mon + 1);
  EXPECT_EQ(when.day, t.tm_mday);
  EXPECT_EQ(when.hour, t.tm_hour);
  // A std::tm may hold second 60 for a leap second.
  EXPECT_LT(when.second, 61);
}

}  // namespace
}  // namespace kirveth
