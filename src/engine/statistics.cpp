// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/statistics.h"

#include <cmath>
#include <limits>

namespace kirveth {
namespace {

// Divides unguarded: both callers test ProportionsDefined first, since zero ended runs would give
// 0/0, a NaN.
void Proportions(RunStatistics& st) {
  const double ended = static_cast<double>(EndedRuns(st));
  st.prop = static_cast<double>(st.A2Ext) / ended;
  st.prop2 = static_cast<double>(st.slowdie) / ended;
}

}  // namespace

void ResetStatistics(RunStatistics& st) {
  st.runs = st.A2Ext = st.A1Ext = st.crashes = 0;
  st.RunInProg = st.slowdie = st.slowdiesum = 0;
  st.sumsumA1 = st.sumsumA11 = st.sumsumA12 = 0;
  st.sum_m = 0;
  st.sum_mm = 0.0;
}

void RunningProportions(RunStatistics& st) {
  if (ProportionsDefined(st)) {
    Proportions(st);
  } else {
    st.prop = st.prop2 = 0.0;
  }
}

double Elapsed(double from, double to) {
  const double d = to - from;
  // From 86390 to 10 the difference is -86380, and adding a day gives 20; only one midnight can be
  // made up for.
  return d < 0.0 ? d + kSecondsPerDay : d;
}

i32 Rate(u32 generations, i32 num, double rtime) {
  // Negated so that a NaN time also returns 0.
  if (!(rtime > 0.0)) return 0;
  const double rate = static_cast<double>(generations) * 2.0 * num / rtime;
  // Casting an out-of-range double is undefined, so both ends are clamped first; truncation
  // towards zero lets 2147483647.5 through.
  if (!(rate < 2147483648.0)) return std::numeric_limits<i32>::max();
  if (!(rate > -2147483649.0)) return std::numeric_limits<i32>::min();
  return static_cast<i32>(rate);
}

void ComputeStatistics(RunStatistics& st, i32 num, double now) {
  // A value whose guard fails keeps its earlier content, so readers must test the same guard.
  if (ProportionsDefined(st)) Proportions(st);
  if (MeanDefined(st)) st.mean_m = st.sum_m / static_cast<double>(st.A2Ext);
  if (SpreadDefined(st)) {
    // Needs mean_m from just above. Times 10 and 14: (296 - 24 * 12) / 1 = 8.
    st.var_m =
        (st.sum_mm - static_cast<double>(st.sum_m) * st.mean_m) / static_cast<double>(st.A2Ext - 1);
    st.sd_m = std::sqrt(st.var_m);
    st.se_m = st.sd_m / std::sqrt(static_cast<double>(st.A2Ext));
  }
  if (SlowDieoutMeansDefined(st)) {
    st.mean_sumA1 = st.sumsumA1 / static_cast<double>(st.slowdiesum);
    st.mean_sumA11 = st.sumsumA11 / static_cast<double>(st.slowdiesum);
    st.mean_sumA12 = st.sumsumA12 / static_cast<double>(st.slowdiesum);
  }
  st.rtime = Elapsed(st.start, now);
  st.rate = Rate(st.ma - 1, num, st.rtime);
}

u32 SeedFromClock(double seconds) {
  const double product = seconds * 49710.0;
  // Catches NaN as well as zero and negative readings.
  if (!(product > 0.0)) return 0;
  // A full day, 86400, gives 4294944000, still below this cap.
  if (product >= 4294967295.0) return 4294967295u;
  return static_cast<u32>(product);
}

}  // namespace kirveth
