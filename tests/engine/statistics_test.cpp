// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kirveth {
namespace {

// Checks how the raw counters of a series of runs become means, spreads, proportions, elapsed time
// and a rate. Each test fills a RunStatistics by hand, calls one step and reads the results from
// the same struct. ComputeStatistics leaves a value untouched when its divisor would be zero, so
// callers can ask the ...Defined functions whether it means anything. ResetStatistics clears the
// counters but keeps the start time, earlier means and the fields set up with the parameters.
TEST(Statistics, ResetZeroesTheCountersOnly) {
  RunStatistics st;
  st.runs = st.A2Ext = st.A1Ext = st.crashes = st.sum_m = 7;
  st.RunInProg = st.slowdie = st.slowdiesum = st.sumsumA1 = st.sumsumA11 = st.sumsumA12 = 7;
  st.sum_mm = 7.0;
  st.min_genes = st.nmax = st.ma = 7;
  st.start = 7.0;
  st.mean_m = 7.0;
  ResetStatistics(st);
  EXPECT_EQ(st.runs + st.A2Ext + st.A1Ext + st.crashes + st.sum_m, 0);
  EXPECT_EQ(st.RunInProg + st.slowdie + st.slowdiesum + st.sumsumA1 + st.sumsumA11 + st.sumsumA12,
            0u);
  EXPECT_EQ(st.sum_mm, 0.0);
  // Three fields still holding 7 give 21.
  EXPECT_EQ(st.min_genes + st.nmax + st.ma, 21u);
  EXPECT_EQ(st.start, 7.0);
  EXPECT_EQ(st.mean_m, 7.0);
}

TEST(Statistics, TwoTakeoversOf10And20Generations) {
  RunStatistics st;
  st.A2Ext = 2;
  st.sum_m = 30;
  // The sum of squares is 100 + 400. The variance divides by one less than the count: (500 - 30 *
  // 30 / 2) / 1 = 50, and the standard error is sqrt(50 / 2) = 5.
  st.sum_mm = 500.0;
  st.ma = 1;
  ComputeStatistics(st, 200, 0.0);
  EXPECT_EQ(st.mean_m, 15.0);
  EXPECT_EQ(st.var_m, 50.0);
  EXPECT_NEAR(st.sd_m, 7.0711, 1e-4);
  EXPECT_DOUBLE_EQ(st.se_m, 5.0);
  EXPECT_EQ(st.prop, 1.0);
}

// At the largest budgets the sums pass 2^32: 50,000,000 takeovers of 100 generations, and
// slow dieouts whose generations and gene counts add up past it too.
TEST(Statistics, SumsPastThirtyTwoBitsKeepTheirMeans) {
  RunStatistics st;
  st.A2Ext = 50000000;
  // The ull suffix makes the product 64 bits wide: 5,000,000,000 would overflow an int before
  // being stored.
  st.sum_m = 50000000ull * 100;
  st.sum_mm = 50000000.0 * 100 * 100;
  st.slowdie = 20000000;
  st.slowdiesum = 20000000ull * 250;
  st.sumsumA1 = st.slowdiesum * 3;
  st.sumsumA11 = st.slowdiesum / 2;
  st.sumsumA12 = st.slowdiesum * 2;
  st.ma = 1;
  ComputeStatistics(st, 200, 0.0);
  EXPECT_EQ(st.mean_m, 100.0);
  EXPECT_EQ(st.var_m, 0.0);
  EXPECT_EQ(st.mean_sumA1, 3.0);
  EXPECT_EQ(st.mean_sumA11, 0.5);
  EXPECT_EQ(st.mean_sumA12, 2.0);
}

TEST(Statistics, GuardsLeaveUndefinedValuesAlone) {
  RunStatistics st;
  // No result here can be -1 by calculation, so a value still at -1 was not written.
  st.prop = st.prop2 = st.mean_m = st.var_m = st.mean_sumA1 = -1.0;
  st.RunInProg = 1;  // the budget was used up by one undecided run
  ComputeStatistics(st, 200, 0.0);
  EXPECT_EQ(st.prop, -1.0);
  EXPECT_EQ(st.mean_m, -1.0);
  EXPECT_EQ(st.var_m, -1.0);
  EXPECT_EQ(st.mean_sumA1, -1.0);

  st.A2Ext = 1;  // one takeover: a mean but no variance
  st.sum_m = 42;
  ComputeStatistics(st, 200, 0.0);
  EXPECT_EQ(st.mean_m, 42.0);
  EXPECT_EQ(st.var_m, -1.0);
}

// The guards at their edges, and with counts past 2^31 and 2^32, where 32-bit counters wrapped.
TEST(Statistics, WhichValuesAreDefined) {
  constexpr u64 kMax = 2147483647, k32 = u64{1} << 32;
  // Proportions need one ended run of either kind, the mean one takeover, the spread two, and the
  // slow means a nonzero slowdiesum. In the last row the low 32 bits of both counts are zero, so a
  // count cut to 32 bits would look like no runs at all.
  const struct {
    u64 A2Ext, A1Ext;
    u32 slowdiesum;
    bool proportions, mean, spread, slow_means;
  } cases[] = {
      {0, 0, 0, false, false, false, false},  {0, 1, 0, true, false, false, false},
      {1, 0, 0, true, true, false, false},    {2, 0, 0, true, true, true, false},
      {0, 3, 900, true, false, false, true},  {kMax, 1, 0, true, true, true, false},
      {1, kMax, 0, true, true, false, false}, {k32, k32, 0, true, true, true, false},
  };
  for (const auto& c : cases) {
    RunStatistics st;
    st.A2Ext = c.A2Ext;
    st.A1Ext = c.A1Ext;
    st.slowdiesum = c.slowdiesum;
    SCOPED_TRACE(::testing::Message() << c.A2Ext << " " << c.A1Ext << " " << c.slowdiesum);
    EXPECT_EQ(ProportionsDefined(st), c.proportions);
    EXPECT_EQ(MeanDefined(st), c.mean);
    EXPECT_EQ(SpreadDefined(st), c.spread);
    EXPECT_EQ(SlowDieoutMeansDefined(st), c.slow_means);
  }
}

TEST(Statistics, ProportionsAndSlowDieoutMeans) {
  RunStatistics st;
  st.A2Ext = 3;
  st.A1Ext = 97;
  st.slowdie = 2;
  st.slowdiesum = 500;
  st.sumsumA1 = 1000;
  st.sumsumA11 = 50;
  st.sumsumA12 = 900;
  ComputeStatistics(st, 200, 0.0);
  // Both proportions divide by all 100 ended runs, so prop2 is 2 / 100 and not 2 / 97. The slow
  // means divide by the 500 generations, not by the 2 dieouts: 1000 / 500 = 2.
  EXPECT_DOUBLE_EQ(st.prop, 0.03);
  EXPECT_DOUBLE_EQ(st.prop2, 0.02);
  EXPECT_EQ(st.mean_sumA1, 2.0);
  EXPECT_EQ(st.mean_sumA11, 0.1);
  EXPECT_EQ(st.mean_sumA12, 1.8);
}

TEST(Statistics, RunningProportionsAreZeroUntilARunHasEnded) {
  RunStatistics st;
  st.prop = st.prop2 = 0.5;
  // Crashes do not count as ended runs, so the divisor is still zero. Unlike ComputeStatistics,
  // this function then overwrites the old 0.5 with 0.
  st.crashes = 4;
  RunningProportions(st);
  EXPECT_EQ(st.prop, 0.0);
  EXPECT_EQ(st.prop2, 0.0);
  st.A2Ext = 1;
  st.A1Ext = 3;
  st.slowdie = 1;
  RunningProportions(st);
  EXPECT_EQ(st.prop, 0.25);
  EXPECT_EQ(st.prop2, 0.25);
}

TEST(Statistics, ElapsedTimeAndRate) {
  struct Case {
    double start, now;
    u32 generations;
    i32 num;
    double rtime;
    i32 rate;
  };
  // The rate is individuals per second, two per site: 2 * 3 * 10 = 60 over the elapsed time. Past
  // midnight the clock restarts, so a day of 86400 seconds is added: 1 - 86399 + 86400 = 2.
  const Case cases[] = {
      {100.0, 107.0, 10, 3, 7.0, 8},              // 60 / 7 truncates to 8
      {86399.0, 1.0, 10, 3, 2.0, 30},             // across midnight
      {50.0, 50.0, 10, 3, 0.0, 0},                // no time measured
      {0.0, 0.01, 4000000000u, 1073741823, 0.01,  // far beyond 32 bits
       std::numeric_limits<i32>::max()},
  };
  for (const Case& c : cases) {
    RunStatistics st;
    st.start = c.start;
    // The rate counts ma - 1 generations, hence the added 1.
    st.ma = c.generations + 1;
    ComputeStatistics(st, c.num, c.now);
    EXPECT_NEAR(st.rtime, c.rtime, 1e-9) << c.start << " " << c.now;
    EXPECT_EQ(st.rate, c.rate) << c.start << " " << c.now;
  }
}

// The seed is the seconds since midnight times 49710, with the fraction cut off: 0.01 gives 497.1,
// so 497. Even a full day, 86400 * 49710 = 4294944000, stays below 2^32, so the conversion to u32
// cannot overflow within a day.
TEST(Statistics, SeedFromTheClock) {
  EXPECT_EQ(SeedFromClock(0.0), 0u);
  EXPECT_EQ(SeedFromClock(1.0), 49710u);
  EXPECT_EQ(SeedFromClock(0.01), 497u);
  EXPECT_EQ(SeedFromClock(86399.99), 4294943502u);
}

}  // namespace
}  // namespace kirveth
