// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/summary.h"

#include <algorithm>

#include "batch/format.h"
#include "engine/statistics.h"
#include "engine/wide.h"

namespace kirveth::batch {

namespace {

using ull = unsigned long long;

// Mean and standard error from exact sums over every series, added in 128 bits, so that
// the result does not depend on how the series were grouped.
TimeSummary Moments(const std::vector<SeriesResult>& series, TimeSums SeriesResult::*which) {
  // The totals stay integers until the loop ends, because adding doubles would round at each step
  // and make the result depend on the order of the series.
  u64 count = 0;
  u128 sum = 0, squares = 0;
  for (const SeriesResult& r : series) {
    // The member pointer picks takeover_times or dieout_times, so the two summaries go through the
    // same arithmetic.
    count += (r.*which).count;
    sum += (r.*which).sum;
    squares += (r.*which).squares;
  }
  TimeSummary t;
  t.count = count;
  t.sum = ToDouble(sum);
  t.squares = ToDouble(squares);
  // The mean and error are worked out from the unrounded integers. The rounded t.sum and t.squares
  // above are kept because Summarize hands those of the takeovers on to the cut-off estimate.
  const MeanError m = MeanAndError(count, sum, squares);
  t.mean = m.mean;
  t.se = m.se;
  return t;
}

// Words the caution once the member Summary::RepeatsRuns() has decided that it is due. It has two
// forms because the evidence differs: a count of distinct starts, or merely more draws than the
// generator has states.
std::string RepeatsRuns(const Summary& sum) {
  // The strings behind the c_str() calls are temporaries that live until the full expression ends,
  // so they outlast the Printf call but must not be stored.
  if (sum.distinct_counted)
    return Printf(
        "of %llu finished runs only %llu were distinct (counted by their start "
        "states; every run starts from the same population, so a run that starts "
        "where an earlier one started repeats it): takeover proportion on the "
        "distinct runs %s, 95%% interval %s",
        static_cast<ull>(sum.Finished()), static_cast<ull>(sum.distinct),
        sum.distinct_proportion ? ChanceText(*sum.distinct_proportion).c_str() : "-",
        sum.distinct_proportion
            ? (ChanceText(sum.distinct_wilson.low) + " to " + ChanceText(sum.distinct_wilson.high))
                  .c_str()
            : "-");
  const u64 draws = sum.draws;
  return Printf(
      "the series drew %llu numbers in all, more than the random source's cycle of "
      "%llu states, so runs that start where an earlier run started repeat it: the "
      "runs are not all independent, and the interval and the standard errors are "
      "narrower than they would be for independent runs",
      static_cast<ull>(draws), static_cast<ull>(kGeneratorCycle));
}

// Where the source finishes last runs, the caution gives the number stopped at the finish limit.
// Otherwise it gives the expected effect of leaving the last runs out, from sum.cut_off, which
// Summarize fills in for that case alone.
std::string CutOff(const Summary& sum) {
  if (sum.finishes_last_runs)
    return Printf(
        "the last runs of %llu series were still going after %llu generations (%llu per "
        "nesting site), past the budget, and were cut off there, in progress: left out, they "
        "bias the estimates toward shorter runs (under overdominance --run-limit counts such "
        "runs as held)",
        static_cast<ull>(sum.in_progress), static_cast<ull>(sum.finish_limit),
        static_cast<ull>(kFinishLimitPerSite));
  const CutOffEffect& e = sum.cut_off;
  // With no effect on the proportion to report, value_or prints it as +0.00000. The time effect is
  // appended only when there is one.
  std::string effect = Printf("on the takeover proportion %+.5f (%.2f standard errors)",
                              e.proportion.value_or(0.0), e.proportion_errors);
  if (e.mean_time)
    effect += Printf(", on the mean takeover time %+.2f generations (%.2f standard errors)",
                     *e.mean_time, e.mean_time_errors);
  return "with the classic source the run still going when a series' budget is spent is cut "
         "off and left out, and the longer a run, the likelier it is that one: expected "
         "effect " +
         effect +
         "; estimate from longer series, or with the long source (--random xoshiro), which "
         "finishes that run";
}

std::string NotValid(u64 max_population) {
  return Printf(
      "the largest population was %llu, and the simulation is valid only while it "
      "stays below %llu (each sex at most 1024, where the picks of individuals are "
      "exact)",
      static_cast<ull>(max_population), static_cast<ull>(kPopulationBound));
}

}  // namespace

// Adds up the series first and derives the proportions, times and cut-off effect from those totals
// afterwards, so the order of the blocks matters. A point with no series keeps the default source
// and engine, and its counts stay zero.
Summary Summarize(const PointResult& point, const Series& base) {
  const std::vector<SeriesResult>& series = point.series;
  Summary t;
  // The first series speaks for all of them: MakeTasks gives the series of a point the same source
  // and the same engine.
  if (!series.empty()) {
    t.source = series.front().source;
    t.engine = series.front().engine;
  }
  for (const SeriesResult& r : series) {
    t.runs += r.st.runs;
    t.takeovers += r.st.A2Ext;
    t.dieouts += r.st.A1Ext;
    t.slow_dieouts += r.st.slowdie;
    t.crashes += r.st.crashes;
    t.in_progress += r.st.RunInProg;
    t.held += r.held;
    // The budget grows by base.max per series: 4 series of 1000 generations give 4000, against
    // which the generations simulated are compared.
    t.budget += base.max;
    // The counter ma stands one above the generations simulated. The subtraction is unsigned, so
    // ma must be at least 1.
    t.generations += r.st.ma - 1u;
    // Converted to double before multiplying, so large products do not wrap. For example, 100
    // sites and ma = 1001 give 1000 * 2 * 100 = 200000 organisms.
    t.organisms += static_cast<double>(r.st.ma - 1u) * 2.0 * base.num;
    t.series_seconds += r.seconds;
    // Widened to 64 bits before doubling. An nmax of 1000 counts as 2000, still below
    // kPopulationBound.
    t.max_population = std::max<u64>(t.max_population, u64{r.st.nmax} * 2);
    t.draws += r.draws;
  }
  const Proportion proportion = TakeoverProportion(t.takeovers, t.dieouts);
  t.ended = proportion.ended;
  t.proportion = proportion.value;
  t.wilson = proportion.wilson;
  // Held runs count as escapes here but are absent from the proportion above: 5 held, 3 takeovers
  // and 12 dieouts give 8/20 = 0.4 here and 3/15 = 0.2 there.
  t.escape = EscapeProportion(t.held, t.takeovers, t.dieouts);
  const TimeSummary takeovers = Moments(series, &SeriesResult::takeover_times);
  t.mean_time = takeovers.mean;
  t.se_time = takeovers.se;
  t.dieout_time = Moments(series, &SeriesResult::dieout_times);
  t.finishes_last_runs = FinishesLastRun(t.source);
  t.finish_limit = FinishLimit(base);
  if (!t.finishes_last_runs) {
    // The fields are filled by position, so their order must match PooledRuns. The two histogram
    // pointers borrow from `point`, which outlives this block.
    PooledRuns pooled{t.takeovers,
                      t.dieouts,
                      takeovers.sum,
                      takeovers.squares,
                      &point.lengths.takeovers,
                      &point.lengths.dieouts,
                      {}};
    // A series with a run in progress adds one age, the m at which that run was cut off.
    for (const SeriesResult& r : series)
      if (r.st.RunInProg) pooled.cut_ages.push_back(r.st.m);
    t.cut_off = CutOffRunsEffect(pooled);
  }
  t.distinct_no_memory = point.lengths.no_memory_for_starts;
  // Without counted starts distinct_counted stays false, and Summary::RepeatsRuns() falls back to
  // comparing the draws with the cycle.
  if (t.source == RandomSource::Classic && point.lengths.distinct) {
    t.distinct_counted = true;
    t.distinct = point.lengths.distinct->runs;
    t.distinct_takeovers = point.lengths.distinct->takeovers;
    t.distinct_dieouts = point.lengths.distinct->dieouts;
    const Proportion distinct = TakeoverProportion(t.distinct_takeovers, t.distinct_dieouts);
    t.distinct_proportion = distinct.value;
    t.distinct_wilson = distinct.wilson;
  }
  return t;
}

// The lines end in a newline and come in a fixed order, so callers can stream or append the result
// untested, even when it is empty.
std::string Cautions(const Summary& sum, const std::string& where) {
  std::string lines;
  if (!sum.Valid()) lines += "not valid: " + where + NotValid(sum.max_population) + "\n";
  if (sum.RepeatsRuns()) lines += "runs repeat: " + where + RepeatsRuns(sum) + "\n";
  if (CutOffCaution(sum)) lines += "cut-off runs: " + where + CutOff(sum) + "\n";
  return lines;
}

// One run stopped at the finish limit is enough for a caution; under the other rule the size of
// the estimated effect decides.
bool CutOffCaution(const Summary& sum) {
  return sum.finishes_last_runs ? sum.in_progress > 0 : sum.cut_off.Caution();
}

// A takeover chance that is present wins whatever cap_binds says; the flag matters only when that
// chance is missing.
std::optional<double> BranchingCurve(const Branching& b) {
  if (b.takeover) return b.takeover;
  if (b.cap_binds) return 0.0;
  return std::nullopt;
}

}  // namespace kirveth::batch
