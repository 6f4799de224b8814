// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kirveth::batch {
namespace {

TEST(Progress, TimeLeftFromSecondsToDaysAndNoFurther) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* shown;
  };
  // Fractions are cut off, not rounded (59.9 gives 0:59), and from one day on the seconds are
  // dropped: 2 * 86400 + 3661 leaves 1 h 1 min 1 s, shown as 01:01. The last value before the cap
  // is 99999 days 23:59.
  for (const Case c :
       {Case{0, "0:00"}, Case{59.9, "0:59"}, Case{3599, "59:59"}, Case{3600, "1:00:00"},
        Case{86399, "23:59:59"}, Case{86400, "1 day 00:00"}, Case{2 * 86400 + 3661, "2 days 01:01"},
        // Beyond what an int holds in seconds: in days, not negative.
        Case{3e9, "34722 days 05:20"}, Case{99999 * 86400.0 + 86399, "99999 days 23:59"},
        Case{1e300, "more than 99999 days"}, Case{inf, "more than 99999 days"},
        Case{std::nan(""), "unknown"}, Case{-5, "0:00"}})
    EXPECT_EQ(TimeLeft(c.seconds), c.shown) << c.seconds;
}

TEST(Progress, ALineForARunOfYears) {
  // 10^16 generations left at a thousand a second.
  const std::string line = ProgressLine(1000, 10000000000001000ull, 1.0);
  EXPECT_NE(line.find("  more than 99999 days left"), std::string::npos) << line;
  EXPECT_EQ(line.find('-'), std::string::npos) << line;
  EXPECT_EQ(ProgressLine(0, 100, 0.0).substr(0, 32), "[                              ]");
  EXPECT_NE(ProgressLine(50, 100, 5.0).find("50.0%"), std::string::npos);
  // Past the budgets (the long source finishes the last runs): nothing left, not 2^64.
  EXPECT_NE(ProgressLine(105, 100, 5.0).find(" 0:00 left"), std::string::npos)
      << ProgressLine(105, 100, 5.0);
}

}  // namespace
}  // namespace kirveth::batch
