// SPDX-License-Identifier: GPL-3.0-or-later
// A point's results summed over its series, with the cautions that say when they do not hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/sweep.h"
#include "theory/estimate.h"
#include "theory/theory.h"

namespace kirveth::batch {

inline constexpr u64 kPopulationBound = 2048;
inline constexpr u64 kGeneratorCycle = u64{1} << 32;

struct TimeSummary {
  u64 count = 0;
  double sum = 0.0, squares = 0.0;  // of the times, summed exactly and then rounded
  std::optional<double> mean, se;   // a mean with 1 run, its standard error with 2 or more
};

struct Summary {
  u64 runs = 0, takeovers = 0, dieouts = 0, slow_dieouts = 0, crashes = 0, in_progress = 0;
  u64 held = 0;                              // cut off by the per-run limit
  Proportion escape;                         // (held + takeovers) / (held + ended)
  u64 ended = 0;                             // takeovers + dieouts
  std::optional<double> proportion;          // takeovers / ended
  Interval wilson;                           // its 95% interval, when defined
  std::optional<double> mean_time, se_time;  // takeover times over every series
  TimeSummary dieout_time;
  // Generations: what the budgets give (series x budget) and what the series simulated, past
  // the budgets where the source finishes each series' last run (FinishesLastRun).
  u64 budget = 0, generations = 0;
  u64 PastBudget() const { return generations - budget; }
  // Where the source cuts the last run off at the budget (the program's rule), the expected
  // effect of leaving it out; where it finishes that run, the runs cut off all the same, at
  // `finish_limit` generations (counted in `in_progress`).
  bool finishes_last_runs = false;
  u64 finish_limit = 0;
  CutOffEffect cut_off;
  double organisms = 0.0;       // 2 * sites per generation, as the program counts
  double series_seconds = 0.0;  // the series' own times, summed
  u64 max_population = 0;       // the largest of the series' largest populations
  // With the program's source the picks of individuals are exact only while each sex has at
  // most 1024 members, so the results hold only while the largest population stays below
  // 2048. The long source's picks are exact at any size.
  bool Valid() const {
    return source != RandomSource::Classic || max_population < kPopulationBound;
  }
  // Every run starts from the same population, so a run is decided by the generator's state
  // at its start, and the generator has one cycle of 2^32 states for every seed. Once the
  // series of a point have drawn more numbers than that in all, runs that start where an
  // earlier one started repeat it, and the runs are not all independent, as the interval and
  // the standard errors take them to be.
  //
  // So with that source the runs are counted by their start states where the series ran on
  // one machine: `distinct` runs of the finished ones, `distinct_takeovers` of them takeovers,
  // and the interval on the distinct runs beside the usual one. The long source gives every
  // series a stream of its own and every run its own place in it, so its runs never repeat.
  u64 draws = 0;
  RandomSource source = RandomSource::Classic;
  Engine engine = Engine::Draws;
  bool distinct_counted = false;
  bool distinct_no_memory = false;  // not counted: no memory for the map of start states
  u64 distinct = 0, distinct_takeovers = 0, distinct_dieouts = 0;
  std::optional<double> distinct_proportion;
  Interval distinct_wilson;
  u64 Finished() const { return takeovers + dieouts + crashes; }
  bool RepeatsRuns() const {
    if (source != RandomSource::Classic) return false;
    if (distinct_counted) return distinct < Finished();
    return draws > kGeneratorCycle;
  }
};
Summary Summarize(const PointResult& point, const Series& base);

// The lines that say a point's results are not valid (its largest population reached the
// bound, with the program's source), that its runs repeat (two of its runs started at the
// same state, or, where the starts were not counted, its series drew more than the
// generator's cycle) or that the runs cut off at the series' ends bias it (with the program's
// source, by a quarter of a standard error or more; with the long one, runs cut off at the
// finish limit), each begun with what it is ("not valid: ", "runs repeat: ", "cut-off runs: ")
// and then `where` (e.g. "point 2: "); empty when none holds.
std::string Cautions(const Summary& sum, const std::string& where);
// Whether the runs cut off at the series' ends call for the caution above.
bool CutOffCaution(const Summary& sum);

// The branching process's takeover chance as a curve: 0 where the process is subcritical
// (A1 is lost for certain), none where the nest-site cap does not bind.
std::optional<double> BranchingCurve(const Branching& b);

}  // namespace kirveth::batch
