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

}  // namespace kirveth
