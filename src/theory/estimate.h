// SPDX-License-Identifier: GPL-3.0-or-later
// What the runs so far say: the takeover proportion with its 95% Wilson interval, and the
// mean of a set of times with its standard error. Shared by kirveth-batch's summary and the
// lesson's running estimate, so that both print the same numbers from the same counts.
#pragma once

#include <optional>

#include "engine/random.h"

namespace kirveth {

// The 95% Wilson score interval of k successes in n trials (n > 0), within [0, 1].
struct Interval {
  double low = 0.0, high = 0.0;
};
Interval Wilson(double k, double n, double z = 1.959963984540054);

// The mean of `count` values from their sum and the sum of their squares (each summed
// exactly by the caller, then rounded to a double), and its standard error (the sample
// standard deviation over the square root of the count). The mean needs one value, the error
// two.
struct MeanError {
  std::optional<double> mean, se;
};
MeanError MeanAndError(u64 count, double sum, double squares);

// The takeover proportion among the runs that ended in takeover or dieout, when any did.
struct Proportion {
  u64 ended = 0;                // takeovers + dieouts
  std::optional<double> value;  // takeovers / ended
  Interval wilson;              // its 95% interval, when the value is defined
};
Proportion TakeoverProportion(u64 takeovers, u64 dieouts);

// Runs of several series pooled: what the effect of the runs that budgets cut off is
// estimated from.
struct PooledRuns {
  u64 series = 0;
  double generations = 0.0;      // all the series' generations
  double cut_generations = 0.0;  // those of the runs cut off
  u64 takeovers = 0, dieouts = 0;
  double takeover_sum = 0.0, takeover_squares = 0.0;  // of the takeover times
  double dieout_sum = 0.0;                            // of the dieout times
};

// The expected effect on the pooled estimates of leaving out, in every series, the run that
// its budget cuts off (the program's rule), to first order in 1 / (runs per series). By
// renewal theory the run in progress at a fixed generation is a takeover with the chance g_T
// that a generation belongs to a takeover run, and a dieout with g_D (both measured from the
// series themselves, among the generations of the runs that ended), against p and 1 - p for
// a run taken at random; with R ended runs a
// series, the proportion is then off by about -(g_T - p (g_T + g_D)) / R. The takeover cut
// off is also a long one (chosen by its length): the mean takeover time is off by about
// -Var(T) / (generations per series). Each is set where its estimate is defined (a
// proportion, two takeovers for the mean), with its size in standard errors of the estimate.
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

}  // namespace kirveth
