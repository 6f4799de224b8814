// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/histogram.h"

#include <gtest/gtest.h>

namespace kirveth::batch {
namespace {

// The bins cover every run length once, in order: each length lies in the bin that starts
// at or before it and ends after it, up to the longest budget.
TEST(RunLengthBins, EveryLengthInExactlyOneBin) {
  auto check = [](u32 m) {
    const u32 b = TimeBin(m);
    ASSERT_LE(TimeBinStart(b), m) << m;
    ASSERT_GT(TimeBinStart(b + 1), m) << m;
  };
  for (u32 m = 1; m <= 200000; ++m) check(m);
  for (u32 m = 4294967294u - 100000; m != 4294967295u; ++m) check(m);
  check(4294967295u);
  EXPECT_EQ(TimeBin(1), 0u);
  EXPECT_EQ(TimeBin(16), 15u);
  EXPECT_EQ(TimeBinStart(16), 18u) << "from 16 on, 8 bins to a doubling";
  EXPECT_EQ(TimeBin(32) - TimeBin(16), 8u);

  // A budget's histogram has a bin for its longest run, and counts add up bin by bin.
  TimeHistogram a(5000000), b(5000000);
  a.Add(5000000);
  a.Add(3);
  b.Add(3);
  a.AddAll(b);
  EXPECT_EQ(a.counts.size(), TimeBin(5000000) + 1);
  EXPECT_EQ(a.counts[TimeBin(3)], 2u);
  EXPECT_EQ(a.counts.back(), 1u);
}

}  // namespace
}  // namespace kirveth::batch
