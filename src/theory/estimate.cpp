// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/estimate.h"

#include <algorithm>
#include <cmath>

namespace kirveth {

Interval Wilson(double k, double n, double z) {
  const double p = k / n, z2 = z * z;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  // Rounding can put an end a hair outside [0, 1] when k is 0 or n.
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

MeanError MeanAndError(u64 count, double sum, double squares) {
  MeanError r;
  if (count == 0) return r;
  const double n = static_cast<double>(count);
  const double mean = sum / n;
  r.mean = mean;
  if (count > 1) {
    // The difference can round below 0 when every value is the same.
    const double variance = std::max(0.0, (squares - sum * mean) / (n - 1));
    r.se = std::sqrt(variance / n);
  }
  return r;
}

Proportion TakeoverProportion(u64 takeovers, u64 dieouts) {
  Proportion r;
  r.ended = takeovers + dieouts;
  if (r.ended == 0) return r;
  r.value = static_cast<double>(takeovers) / static_cast<double>(r.ended);
  r.wilson = Wilson(static_cast<double>(takeovers), static_cast<double>(r.ended));
  return r;
}

CutOffEffect CutOffRunsEffect(const PooledRuns& r) {
  CutOffEffect e;
  const u64 ended = r.takeovers + r.dieouts;
  if (ended == 0 || r.series == 0 || !(r.generations > 0)) return e;
  const double n = static_cast<double>(ended), series = static_cast<double>(r.series);
  const double p = static_cast<double>(r.takeovers) / n;
  const double g_takeover = (r.takeover_sum + r.cut_generations) / r.generations;
  const double g_ended = (r.takeover_sum + r.dieout_sum + r.cut_generations) / r.generations;
  e.proportion = -(g_takeover - p * g_ended) / (n / series);
  const double se = std::sqrt(p * (1 - p) / n);
  if (se > 0) e.proportion_errors = std::fabs(*e.proportion) / se;
  if (r.takeovers > 1) {
    const double k = static_cast<double>(r.takeovers), mean = r.takeover_sum / k;
    const double spread = std::max(0.0, r.takeover_squares / k - mean * mean);  // Var(T)
    e.mean_time = -spread / (r.generations / series);
    const double se_time = std::sqrt(spread / (k - 1));
    if (se_time > 0) e.mean_time_errors = std::fabs(*e.mean_time) / se_time;
  }
  return e;
}

}  // namespace kirveth
