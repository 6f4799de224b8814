// SPDX-License-Identifier: GPL-3.0-or-later
// What the runs so far say: the takeover proportion with its 95% Wilson interval, and the
// mean of a set of times with its standard error. Shared by kirveth-batch's summary and the
// lesson's running estimate, so that both print the same numbers from the same counts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/random.h"
#include "theory/histogram.h"
#include "theory/wording.h"

namespace kirveth {

// The 95% Wilson score interval of k successes in n trials (n > 0), within [0, 1].
struct Interval {
  double low = 0.0, high = 0.0;
};
Interval Wilson(double k, double n, double z = 1.959963984540054);

// The mean of `count` whole values from their exact sum and sum of squares, and its standard
// error (the sample standard deviation over the square root of the count). The mean needs one
// value, the error two. The spread is taken from the integers, where subtracting the
// rounded sums loses every digit of it (two times of 2147483646 and 2147483647 have a
// standard error of 0.5).
struct MeanError {
  std::optional<double> mean, se;
};
MeanError MeanAndError(u64 count, u128 sum, u128 squares);

// The takeover proportion among the runs that ended in takeover or dieout, when any did.
struct Proportion {
  u64 ended = 0;                // takeovers + dieouts
  std::optional<double> value;  // takeovers / ended
  Interval wilson;              // its 95% interval, when the value is defined
};
Proportion TakeoverProportion(u64 takeovers, u64 dieouts);

// Under a per-run limit, the proportion of runs that escaped early loss: those held at the
// limit and those that took over, of the runs held, taken over or died out (crashes and the
// runs that budgets cut off left out), with its 95% Wilson interval.
Proportion EscapeProportion(u64 held, u64 takeovers, u64 dieouts);

// A chance or a proportion as every output writes it: five significant digits, in powers of
// ten below 0.0001 (printf's %#.5g), and 0 as 0: 0.038591, 0.00010118, 3.1172e-06.
std::string ChanceText(double v);
// The same number as a value of a message, for any wording.
Value ChanceValue(double v);

// A whole number in groups of three digits: 5,000,000.
std::string GroupDigits(u64 v);

// A mean time of theory as every output writes it: 8.108, 401.1, 15,024 or 1.054e+08
// generations, and "more than 10^308 generations" for one too long for a double.
std::string TimeText(double generations);
// The same time as a message, for any wording.
Message TimeWords(double generations);

// The runs of several series pooled, as the effect of the runs that their budgets cut off is
// estimated from: the runs that ended in takeover or dieout (their count, the takeover times'
// sums and both kinds' lengths, binned) and the generations each cut-off run had lasted.
struct PooledRuns {
  u64 takeovers = 0, dieouts = 0;
  double takeover_sum = 0.0, takeover_squares = 0.0;  // of the takeover times
  const TimeHistogram* takeover_lengths = nullptr;
  const TimeHistogram* dieout_lengths = nullptr;
  std::vector<u32> cut_ages;  // one entry per run cut off
};

// The expected effect on the pooled estimates of leaving out, in every series, the run that
// its budget cuts off (the program's rule): the estimates as they are, minus the estimates
// with the cut runs finished as the ended runs say they would end. A run cut off after a
// generations ends in takeover with the chance that an ended run which lasted a generations
// or more took over, and then lasts as long as such takeovers on average (from the binned
// lengths, a bin at a time). The cut run is chosen by its length (the longer a run, the
// likelier it is the one in progress), and long runs are mostly takeovers, so both the
// proportion and the mean takeover time come out low. Where takeovers last about as long as a
// series, the longest of them are cut off before any ends, and the estimate falls short of the
// mean time's shift (measured at 200 sites with series of 2,000 generations: 0.96 of the
// proportion's shift and 0.88 of the mean time's at deviations 2,4; 0.94 and 0.42 at the
// neutral point, whose takeovers last about as long as such a series).
// Each is set where its estimate is defined (a proportion, two takeovers for the mean), with
// its size in standard errors of the estimate.
struct CutOffEffect {
  std::optional<double> proportion, mean_time;
  double proportion_errors = 0.0, mean_time_errors = 0.0;
  // A quarter of a standard error: a 95% interval shifted by that still covers the true value
  // 94.3% of the time; by half of one, 92.1%.
  static constexpr double kCautionErrors = 0.25;
  bool Caution() const {
    return proportion_errors >= kCautionErrors || mean_time_errors >= kCautionErrors;
  }
};
CutOffEffect CutOffRunsEffect(const PooledRuns& runs);

// What leaving out the run cut off at a budget of `generations` does to the takeover
// proportion p on average over series of that length, by renewal theory: the run in progress
// at a fixed generation is a takeover with the share of generations in takeover runs,
// p T / L (T the mean takeover time, L the mean run length), against p for a run taken at
// random, and a series holds about generations / L runs; so the proportion is off by about
// -p (T - L) / generations, whose share of p, (T - L) / generations, more series do not
// shrink. First order in L / generations.
double ExpectedCutOffEffect(double p, double mean_takeover_time, double mean_run_length,
                            double generations);

}  // namespace kirveth
