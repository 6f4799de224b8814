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

namespace {

// n times the variance's numerator, the sum of squared deviations from the mean: Q - T^2 / n
// for n values of sum T and sum of squares Q, from the integers. With T = q n + r (r < n),
// T^2 / n = q^2 n + 2 q r + r^2 / n, and M = Q - q^2 n - 2 q r is a whole number; the rest,
// M - r^2 / n, is (M n - r^2) / n, exact in 128 bits while M is below 2^64 and otherwise
// well clear of the rounding. Values that no set of numbers has (Q below T^2 / n) give 0.
double SquaredDeviations(u64 n, u64 sum, u128 squares) {
  const u64 q = sum / n, r = sum % n;
  const u128 whole = MulWide(q, q * n) + MulWide(q, r) + MulWide(q, r);  // q^2 n + 2 q r
  if (squares < whole) return 0.0;
  const u128 m = squares - whole;
  if (High64(m) == 0) {
    const u128 mn = MulWide(Low64(m), n), rr = MulWide(r, r);
    return mn < rr ? 0.0 : ToDouble(mn - rr) / static_cast<double>(n);
  }
  return ToDouble(m) - static_cast<double>(r) * (static_cast<double>(r) / static_cast<double>(n));
}

}  // namespace

MeanError MeanAndError(u64 count, u128 sum, u128 squares) {
  MeanError r;
  if (count == 0) return r;
  const double n = static_cast<double>(count);
  r.mean = ToDouble(sum) / n;
  if (count > 1) {
    // A sum past 64 bits (no run lengths come near) is left to the doubles.
    const double deviations = High64(sum) == 0
                                  ? SquaredDeviations(count, Low64(sum), squares)
                                  : std::max(0.0, ToDouble(squares) - ToDouble(sum) * *r.mean);
    r.se = std::sqrt(deviations / (n - 1) / n);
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
