// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/estimate.h"

#include <algorithm>
#include <cmath>

namespace kirveth {

Interval Wilson(double k, double n, double z) {
  const double p = k / n, z2 = z * z;
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  // With k 0 (or n) the lower (upper) end is 0 (1) exactly, where rounding leaves a hair on
  // either side of it: a tiny positive lower end would stand for a chance on a log axis.
  return {k == 0 ? 0.0 : std::max(0.0, centre - half), k == n ? 1.0 : std::min(1.0, centre + half)};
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

Proportion EscapeProportion(u64 held, u64 takeovers, u64 dieouts) {
  return TakeoverProportion(held + takeovers, dieouts);
}

std::string ChanceText(double v) { return Worded(ChanceValue(v), kPlainWording); }

Value ChanceValue(double v) { return v == 0 ? Number("%.0f", 0.0) : Number("%#.5g", v); }

std::string GroupDigits(u64 v) {
  const std::string digits = std::to_string(v);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string TimeText(double v) { return Plain(Text(TimeWords(v))); }

Message TimeWords(double v) {
  // TRANSLATORS: a mean time of theory (8.108, 15,024 or 1.054 x 10^8 generations; the
  // number is written as the page's language writes numbers).
  const char* const generations = N_("%s generations");
  // TRANSLATORS: a mean time of theory too long for a number.
  if (!std::isfinite(v)) return {N_("more than 10^308 generations"), {}};
  if (v >= 1e7) return {generations, {Number("%.3e", v)}};
  if (v < 1000) return {generations, {Number("%#.4g", v)}};
  return {generations, {Grouped(static_cast<u64>(std::llround(v)))}};
}

CutOffEffect CutOffRunsEffect(const PooledRuns& r) {
  CutOffEffect e;
  const u64 ended = r.takeovers + r.dieouts;
  if (ended == 0) return e;
  // From the longest bin down: the takeovers, the ended runs and the takeovers' generations
  // (each bin's runs taken at its middle) in that bin and above.
  const std::vector<u64> none;
  const std::vector<u64>& taken = r.takeover_lengths ? r.takeover_lengths->counts : none;
  const std::vector<u64>& lost = r.dieout_lengths ? r.dieout_lengths->counts : none;
  const std::size_t bins = std::max(taken.size(), lost.size());
  std::vector<double> above_t(bins + 1, 0.0), above_all(bins + 1, 0.0), above_sum(bins + 1, 0.0);
  for (std::size_t b = bins; b-- > 0;) {
    const double t = b < taken.size() ? static_cast<double>(taken[b]) : 0.0;
    const double d = b < lost.size() ? static_cast<double>(lost[b]) : 0.0;
    const double middle = (static_cast<double>(TimeBinStart(static_cast<u32>(b))) +
                           static_cast<double>(TimeBinStart(static_cast<u32>(b + 1)) - 1)) /
                          2;
    above_t[b] = above_t[b + 1] + t;
    above_all[b] = above_all[b + 1] + t + d;
    above_sum[b] = above_sum[b + 1] + t * middle;
  }
  double takeovers = 0.0, takeover_time = 0.0;  // expected of the cut runs, finished
  for (const u32 age : r.cut_ages) {
    const std::size_t b = std::min<std::size_t>(TimeBin(std::max<u32>(age, 1)), bins);
    // Longer than every ended run: taken as a takeover of its present length.
    const double q = above_all[b] > 0 ? above_t[b] / above_all[b] : 1.0;
    const double length = above_t[b] > 0 ? std::max<double>(age, above_sum[b] / above_t[b]) : age;
    takeovers += q;
    takeover_time += q * length;
  }
  const double n = static_cast<double>(ended), k = static_cast<double>(r.takeovers);
  const double cut = static_cast<double>(r.cut_ages.size());
  const double p = k / n;
  e.proportion = p - (k + takeovers) / (n + cut);
  const double se = std::sqrt(p * (1 - p) / n);
  if (se > 0) e.proportion_errors = std::fabs(*e.proportion) / se;
  if (r.takeovers > 1) {
    const double mean = r.takeover_sum / k;
    e.mean_time = mean - (r.takeover_sum + takeover_time) / (k + takeovers);
    const double variance = std::max(0.0, (r.takeover_squares - r.takeover_sum * mean) / (k - 1));
    const double se_time = std::sqrt(variance / k);
    if (se_time > 0) e.mean_time_errors = std::fabs(*e.mean_time) / se_time;
  }
  return e;
}

double ExpectedCutOffEffect(double p, double mean_takeover_time, double mean_run_length,
                            double generations) {
  return -p * (mean_takeover_time - mean_run_length) / generations;
}

}  // namespace kirveth
