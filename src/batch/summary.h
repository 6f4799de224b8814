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
  std::optional<double> mean, se;  // a mean with 1 run, its standard error with 2 or more
};

struct Summary {
  u64 runs = 0, takeovers = 0, dieouts = 0, slow_dieouts = 0, crashes = 0, in_progress = 0;
  u64 ended = 0;                             // takeovers + dieouts
  std::optional<double> proportion;          // takeovers / ended
  Interval wilson;                           // its 95% interval, when defined
  std::optional<double> mean_time, se_time;  // takeover times over every series
  TimeSummary dieout_time;
  double organisms = 0.0;                    // 2 * sites per generation, as the program counts
  double series_seconds = 0.0;               // the series' own times, summed
  u64 max_population = 0;                    // the largest of the series' largest populations
  // The picks of individuals are exact only while each sex has at most 1024 members, so the
  // results hold only while the largest population stays below 2048.
  bool Valid() const { return max_population < kPopulationBound; }
  // Every run starts from the same population, so a run is decided by the generator's state
  // at its start, and the generator has one cycle of 2^32 states for every seed. Once the
  // series of a point have drawn more numbers than that in all, runs that start where an
  // earlier one started repeat it, and the runs are not all independent, as the interval and
  // the standard errors take them to be.
  u64 draws = 0;
  bool RepeatsRuns() const { return draws > kGeneratorCycle; }
};
Summary Summarize(const std::vector<SeriesResult>& series, const Series& base);

// The lines that say a point's results are not valid (its largest population reached the
// bound) or that its runs repeat (its series drew more than the generator's cycle), each
// begun with what it is ("not valid: ", "runs repeat: ") and then `where` (e.g.
// "point 2: "); empty when neither holds.
std::string Cautions(const Summary& sum, const std::string& where);

// The branching process's takeover chance as a curve: 0 where the process is subcritical
// (A1 is lost for certain), none where the nest-site cap does not bind.
std::optional<double> BranchingCurve(const Branching& b);

}  // namespace kirveth::batch
