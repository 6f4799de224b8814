// SPDX-License-Identifier: GPL-3.0-or-later
// Exact samplers for whole generations: binomial, hypergeometric, multinomial and
// multivariate hypergeometric counts drawn from 32-bit draws, at a cost that does not grow
// with the counts.
//
// Every sampler takes `next`, any callable that returns the next 32-bit draw, and reads as
// many draws as it needs (a rejection method reads a varying number). No normal, Poisson or
// other approximation of a distribution is made anywhere: the methods are exact for real
// arithmetic and exact uniforms, and the only departures are these, bounded where they enter:
//   - a uniform is one of the 2^52 values (i + 1/2) / 2^52, so every probability of an
//     inversion is realised to within 2^-52;
//   - a probability given as a ratio of integers (BinomialOfRatio) is rounded to double once,
//     a relative error of at most 2^-53;
//   - the acceptance tests of the rejection methods are evaluated in double precision, in
//     forms free of cancellation (see LogBinomialRatio and LogHypergeometricRatio): an
//     acceptance probability is off by a relative 16 * 2^-52 * (|k - m| + 1) at most, k the
//     candidate and m the mode, which weighted by the distribution is below 1e-9 for every
//     count below 2^40; below 8192 items, from tabled log-factorials, by 5e-10 at most;
//   - the log-factorial corrections are tabulated to double precision below 16 and summed from
//     five terms of the Stirling series above, whose remainder is below 6e-17;
//   - logarithms and exponentials are the engine's own (elementary.h), within one unit in the
//     last place (log1p within three), the same on every machine.
// Counts are 64-bit; every count that is converted to double is below 2^53 and so exact.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/elementary.h"
#include "engine/random.h"
#include "engine/wide.h"

namespace kirveth::samplers {

// A uniform number in (0, 1): (i + 1/2) / 2^52 with i of 52 bits from two draws. Never 0 or
// 1, so that its logarithm and its inverse are finite.
template <class Next>
inline double Uniform(Next& next) {
  const u64 hi = next(), lo = next();
  const u64 i = (hi << 20) | (lo >> 12);
  return (static_cast<double>(i) + 0.5) * 0x1p-52;
}

// The correction of Stirling's formula: log(k!) = (k + 1/2) log(k + 1) - (k + 1)
// + log(2 pi) / 2 + LogFactorialCorrection(k).
inline double LogFactorialCorrection(u64 k) {
  static constexpr double kTable[16] = {
      0.08106146679532726,  0.0413406959554093,    0.02767792568499834,  0.020790672103765093,
      0.016644691189821193, 0.013876128823070748,  0.01189670994589177,  0.010411265261972096,
      0.009255462182712733, 0.00833056343336287,   0.007573675487951841, 0.00694284010720953,
      0.006408994188004207, 0.0059513701127588475, 0.005554733551962801, 0.0052076559196096404};
  if (k < 16) return kTable[k];
  const double z = static_cast<double>(k) + 1.0, z2 = z * z;
  return (1.0 / 12 - (1.0 / 360 - (1.0 / 1260 - (1.0 / 1680 - 1.0 / (1188 * z2)) / z2) / z2) / z2) /
         z;
}

// log(k!) for k below kTabledFactorials, from Stirling's formula with its correction, each
// within a few units of 2^-52 relatively (the values are below 7e4, so within 5e-11): for the
// samplers of small populations, where a difference of these is precise enough and costs no
// logarithm.
inline constexpr u64 kTabledFactorials = u64{1} << 13;
inline const double* LogFactorials() {
  static const double* const table = [] {
    static double t[kTabledFactorials];
    for (u64 k = 0; k < kTabledFactorials; ++k) {
      const double z = static_cast<double>(k) + 1.0;
      t[k] = (z - 0.5) * elementary::Log(z) - z + 0.9189385332046728 + LogFactorialCorrection(k);
    }
    t[0] = t[1] = 0.0;
    return t;
  }();
  return table;
}

// log(f(k) / f(m)) for the binomial probabilities f of n trials with odds r = p / q. Written
// so that no two large terms cancel: with d = k - m, each log1p term is about d and the last
// log is of a number near 1 near the mode, so the absolute error stays within a few units of
// 2^-52 times |d| + 1, where a plain difference of log-factorials near 2^40 would lose 2^-12.
inline double LogBinomialRatio(u64 n, u64 k, u64 m, double r) {
  const double d = static_cast<double>(k) - static_cast<double>(m);
  const double dm = static_cast<double>(m), dn = static_cast<double>(n);
  const double dk = static_cast<double>(k);
  return -(dm + 0.5) * elementary::Log1p(d / (dm + 1.0)) -
         (dn - dm + 0.5) * elementary::Log1p(-d / (dn - dm + 1.0)) +
         d * elementary::Log((dn - dk + 1.0) * r / (dk + 1.0)) + LogFactorialCorrection(m) +
         LogFactorialCorrection(n - m) - LogFactorialCorrection(k) - LogFactorialCorrection(n - k);
}

// log(x! / y!) less (x - y) log(y + 1) - (x - y): what stays of a log-factorial difference
// once the terms proportional to x - y are taken out (see LogHypergeometricRatio).
inline double LogFactorialStep(u64 x, u64 y) {
  const double dx = static_cast<double>(x), dy = static_cast<double>(y);
  return (dx + 0.5) * elementary::Log1p((dx - dy) / (dy + 1.0)) + LogFactorialCorrection(x) -
         LogFactorialCorrection(y);
}

// log(f(k) / f(m)) for the hypergeometric probabilities f of `sample` items drawn from
// `total` of which `marked` are marked, f(k) proportional to
// 1 / (k! (marked - k)! (sample - k)! (total - marked - sample + k)!). The four
// log-factorial differences are each about d log(count) for d = k - m; their terms in d
// log(...) are gathered into one log of a number near 1 near the mode and the rest are
// each about d, so the absolute error is a few units of 2^-52 times |d| + 1.
inline double LogHypergeometricRatio(u64 total, u64 marked, u64 sample, u64 k, u64 m) {
  const u64 rest = total - marked - sample;
  const double d = static_cast<double>(k) - static_cast<double>(m);
  const double gathered = (static_cast<double>(marked - k + 1) / static_cast<double>(k + 1)) *
                          (static_cast<double>(sample - k + 1) / static_cast<double>(rest + k + 1));
  return LogFactorialStep(m, k) + LogFactorialStep(marked - m, marked - k) +
         LogFactorialStep(sample - m, sample - k) + LogFactorialStep(rest + m, rest + k) +
         d * elementary::Log(gathered);
}

// The set bits of x, in a few operations where the baseline processor has no instruction for
// it (std::popcount would call a library routine).
constexpr u64 BitCount(u64 x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (x * 0x0101010101010101u) >> 56;
}

// Binomial(n, 1/2) for n up to kMostHalfBits: the set bits of n random bits, each bit of a
// draw being an even chance.
inline constexpr u64 kMostHalfBits = 256;
template <class Next>
inline u64 HalfBits(Next& next, u64 n) {
  u64 k = 0;
  for (; n >= 64; n -= 64) {
    const u64 hi = next();
    k += BitCount((hi << 32) | next());
  }
  if (n > 32) {
    const u64 hi = next();
    k += BitCount(((hi << 32) | next()) >> (64 - n));
  } else if (n > 0) {
    k += BitCount(u64{next()} >> (32 - n));
  }
  return k;
}

// Binomial(n, p) by inversion, for 0 < p <= 1/2 and n p below kInversionMean: one uniform,
// then the probabilities f(0) = q^n, f(k + 1) = f(k) (n - k) p / ((k + 1) q) passed from 0
// on. q^n = exp(n log1p(-p)) is within 3 units of 2^-52 relatively (n p < 10). Should the
// rounding of the probabilities leave the uniform beyond kInversionLast, where the true tail
// is below 2^-200, a fresh uniform is drawn.
inline constexpr double kInversionMean = 10.0;
inline constexpr u64 kInversionLast = 110;

// Inversion of a distribution on 0..last from its first probability f0 and the ratios
// f(k + 1) / f(k) = ratio(k): one uniform, the probabilities passed from 0 on; where rounding
// leaves the uniform past `last`, a fresh one is drawn.
template <class Next, class Ratio>
inline u64 Invert(Next& next, double f0, u64 last, Ratio ratio) {
  for (;;) {
    double u = Uniform(next);
    double f = f0;
    for (u64 k = 0;; ++k) {
      if (u < f) return k;
      u -= f;
      if (k == last) break;
      f *= ratio(k);
    }
  }
}

template <class Next>
inline u64 BinomialInversion(Next& next, u64 n, double p, double q) {
  const double r = p / q;
  const double f0 = elementary::Exp(static_cast<double>(n) * elementary::Log1p(-p));
  return Invert(next, f0, std::min(n, kInversionLast),
                [&](u64 k) { return r * static_cast<double>(n - k) / static_cast<double>(k + 1); });
}

// Binomial(n, p) by transformed rejection with decomposition (BTRD; Hormann, "The generation
// of binomial random variates", J. Statist. Comput. Simul. 46, 1993), for 0 < p <= 1/2 and
// n p >= kInversionMean. About 1.1 uniforms a variate at any n; the steps below carry the
// paper's numbering. The final acceptance test uses LogBinomialRatio instead of the paper's
// difference of large logarithms.
template <class Next>
inline u64 BinomialBtrd(Next& next, u64 n, double p, double q) {
  const double dn = static_cast<double>(n);
  const u64 m = static_cast<u64>(std::floor((dn + 1.0) * p));  // the mode
  const double r = p / q, npq = dn * p * q, sq = std::sqrt(npq);
  const double b = 1.15 + 2.53 * sq, a = -0.0873 + 0.0248 * b + 0.01 * p, c = dn * p + 0.5;
  const double alpha = (2.83 + 5.1 / b) * sq, vr = 0.92 - 4.2 / b, urvr = 0.86 * vr;
  for (;;) {
    // 1: the centre of the hat, accepted at once (its k is always within 0 ... n).
    double v = Uniform(next);
    double u;
    if (v <= urvr) {
      u = v / vr - 0.43;
      return static_cast<u64>(std::floor((2.0 * a / (0.5 - std::fabs(u)) + b) * u + c));
    }
    // 2: the rest of the hat.
    if (v >= vr) {
      u = Uniform(next) - 0.5;
    } else {
      u = v / vr - 0.93;
      u = std::copysign(0.5, u) - u;
      v = Uniform(next) * vr;
    }
    // 3.0: the candidate k and the height v under the hat at it.
    const double us = 0.5 - std::fabs(u);
    const double kd = std::floor((2.0 * a / us + b) * u + c);
    if (kd < 0.0 || kd > dn) continue;
    const u64 k = static_cast<u64>(kd);
    v = v * alpha / (a / (us * us) + b);
    const u64 km = k > m ? k - m : m - k;
    if (km <= 15) {
      // 3.1: f(k) / f(m) as a product of the ratios f(i) / f(i - 1) = r (n + 1 - i) / i.
      double f = 1.0;
      if (m < k) {
        for (u64 i = m + 1; i <= k; ++i)
          f *= r * static_cast<double>(n + 1 - i) / static_cast<double>(i);
      } else {
        for (u64 i = k + 1; i <= m; ++i)
          v *= r * static_cast<double>(n + 1 - i) / static_cast<double>(i);
      }
      if (v <= f) return k;
      continue;
    }
    // 3.2: squeezes around the normal shape of log(f(k) / f(m)).
    v = elementary::Log(v);
    const double kmd = static_cast<double>(km);
    const double rho = (kmd / npq) * (((kmd / 3.0 + 0.625) * kmd + 1.0 / 6.0) / npq + 0.5);
    const double t = -kmd * kmd / (2.0 * npq);
    if (v < t - rho) return k;
    if (v > t + rho) continue;
    // 3.3 and 3.4: the exact test.
    if (v <= LogBinomialRatio(n, k, m, r)) return k;
  }
}

// Binomial(n, p), 0 <= p <= 1: the number of successes in n independent trials of chance p.
// p above one half is drawn as n less the failures, whose chance 1 - p is then exact.
template <class Next>
inline u64 Binomial(Next& next, u64 n, double p) {
  if (n == 0 || !(p > 0.0)) return 0;
  if (p >= 1.0) return n;
  const bool flip = p > 0.5;
  if (flip) p = 1.0 - p;
  const double q = 1.0 - p;
  const u64 k = static_cast<double>(n) * p < kInversionMean ? BinomialInversion(next, n, p, q)
                                                            : BinomialBtrd(next, n, p, q);
  return flip ? n - k : k;
}

// Binomial(n, 1/2): set bits for small n, BTRD otherwise.
template <class Next>
inline u64 HalfBinomial(Next& next, u64 n) {
  if (n <= kMostHalfBits) return HalfBits(next, n);
  return BinomialBtrd(next, n, 0.5, 0.5);
}

// Binomial(n, part / whole) for integers part <= whole < 2^53: the smaller of part / whole and
// (whole - part) / whole is formed from the integers, so a chance near 1 keeps its precision.
template <class Next>
inline u64 BinomialOfRatio(Next& next, u64 n, u64 part, u64 whole) {
  if (part == 0) return 0;
  if (part == whole) return n;
  const u64 other = whole - part;
  const double w = static_cast<double>(whole);
  if (part <= other) {
    const double p = static_cast<double>(part) / w;
    return Binomial(next, n, p);
  }
  return n - Binomial(next, n, static_cast<double>(other) / w);
}

// The mode of the hypergeometric distribution below: floor((sample + 1)(marked + 1) /
// (total + 2)), found in double and settled with exact integer comparisons of the ratio
// f(m + 1) / f(m) = (marked - m)(sample - m) / ((m + 1)(rest + m + 1)) with 1.
inline u64 HypergeometricMode(u64 total, u64 marked, u64 sample) {
  const u64 rest = total - marked - sample;
  const double guess =
      std::floor(static_cast<double>(sample + 1) *
                 (static_cast<double>(marked + 1) / static_cast<double>(total + 2)));
  u64 m = static_cast<u64>(std::fmin(guess, static_cast<double>(marked)));
  // f(m + 1) > f(m): the mode lies above.
  while (m < marked && MulWide(m + 1, rest + m + 1) < MulWide(marked - m, sample - m)) ++m;
  // f(m - 1) > f(m): below.
  while (m > 0 && MulWide(marked - m + 1, sample - m + 1) < MulWide(m, rest + m)) --m;
  return m;
}

// Hypergeometric by inversion, for marked <= kInversionMarked (after the reductions below):
// f(0) = prod over i < marked of (total - sample - i) / (total - i), within 2 marked units of
// 2^-52 relatively, then f(k + 1) = f(k) (marked - k)(sample - k) / ((k + 1)(rest + k + 1)).
inline constexpr u64 kInversionMarked = 64;
inline constexpr double kHypergeometricInversionMean = 16.0;
template <class Next>
inline u64 HypergeometricInversion(Next& next, u64 total, u64 marked, u64 sample) {
  const u64 rest = total - marked - sample;
  double f0 = 1.0;
  if (total < kTabledFactorials) {
    const double* lf = LogFactorials();
    f0 = elementary::Exp(lf[total - sample] + lf[total - marked] - lf[total] - lf[rest]);
  } else {
    for (u64 i = 0; i < marked; ++i)
      f0 *= static_cast<double>(total - sample - i) / static_cast<double>(total - i);
  }
  return Invert(next, f0, marked, [&](u64 k) {
    return static_cast<double>(marked - k) * static_cast<double>(sample - k) /
           (static_cast<double>(k + 1) * static_cast<double>(rest + k + 1));
  });
}

// Hypergeometric by ratio of uniforms (HRUA; Stadlober, "The ratio of uniforms approach for
// generating discrete random variates", J. Comput. Appl. Math. 31, 1990), for
// marked <= sample <= total / 2: a table-mountain hat of width h around mean + 1/2, the
// candidate k = floor(a + h (v - 1/2) / u) accepted when u^2 <= f(k) / f(m). Over the whole
// support 0 ... marked (no tail is cut), with squeezes from log x <= x - 1 and
// log x >= 1 - 1/x before the logarithm.
template <class Next>
inline u64 HypergeometricHrua(Next& next, u64 total, u64 marked, u64 sample) {
  constexpr double kD1 = 1.7155277699214135;  // 2 sqrt(2 / e)
  constexpr double kD2 = 0.8989161620588988;  // 3 - 2 sqrt(3 / e)
  const double dt = static_cast<double>(total), dk = static_cast<double>(marked);
  const double ds = static_cast<double>(sample);
  const double p = dk / dt, q = static_cast<double>(total - marked) / dt;
  const double a = ds * p + 0.5;
  const double var = (dt - ds) * ds * p * q / (dt - 1.0);
  const double h = kD1 * std::sqrt(var + 0.5) + kD2;
  const u64 m = HypergeometricMode(total, marked, sample);
  const double b = dk + 1.0;
  // Below kTabledFactorials, log(f(k) / f(m)) as a difference of eight tabled log-factorials:
  // within 5e-10.
  const u64 rest = total - marked - sample;
  const double* lf = total < kTabledFactorials ? LogFactorials() : nullptr;
  const double g = lf ? lf[m] + lf[marked - m] + lf[sample - m] + lf[rest + m] : 0.0;
  for (;;) {
    const double u = Uniform(next), v = Uniform(next);
    const double x = a + h * (v - 0.5) / u;
    if (!(x >= 0.0 && x < b)) continue;
    const u64 k = static_cast<u64>(x);
    const double t = lf ? g - (lf[k] + lf[marked - k] + lf[sample - k] + lf[rest + k])
                        : LogHypergeometricRatio(total, marked, sample, k, m);
    if (u * (4.0 - u) - 3.0 <= t) return k;
    if (u * (u - t) >= 1.0) continue;
    if (2.0 * elementary::Log(u) <= t) return k;
  }
}

// Hypergeometric: of `sample` items drawn without replacement from `total`, of which `marked`
// are marked, the number marked (marked, sample <= total). Reduced by symmetry to a sample and
// a marked count each at most half the total, the smaller of the two in the role of the
// marked ones (the distribution is symmetric in them).
template <class Next>
inline u64 Hypergeometric(Next& next, u64 total, u64 marked, u64 sample) {
  if (marked == 0 || sample == 0) return 0;
  if (marked == total) return sample;
  if (sample == total) return marked;
  // The marked items left out of a sample are those in its complement.
  const bool sample_flipped = sample > total - sample;
  const u64 s = sample_flipped ? total - sample : sample;
  // The unmarked items of a sample are the marked ones of the other colour.
  const bool marked_flipped = marked > total - marked;
  const u64 k = marked_flipped ? total - marked : marked;
  const u64 lo = k < s ? k : s, hi = k < s ? s : k;
  u64 x;
  if (lo <= kInversionMarked &&
      static_cast<double>(lo) * (static_cast<double>(hi) / static_cast<double>(total)) <
          kHypergeometricInversionMean) {
    x = HypergeometricInversion(next, total, lo, hi);
  } else {
    x = HypergeometricHrua(next, total, lo, hi);
  }
  if (marked_flipped) x = s - x;
  if (sample_flipped) x = marked - x;
  return x;
}

// Multinomial(n; weight[0] / W, ..., weight[parts - 1] / W), W the sum of the weights (below
// 2^53), into out: a chain of binomials, part j taking Binomial(left, weight[j] / (weight[j]
// + ... + weight[parts - 1])) of the trials the parts before it left.
template <class Next>
inline void Multinomial(Next& next, u64 n, const u64* weight, int parts, u64* out) {
  u64 whole = 0;
  for (int j = 0; j < parts; ++j) whole += weight[j];
  for (int j = 0; j < parts - 1; ++j) {
    const u64 x = n == 0 ? 0 : BinomialOfRatio(next, n, weight[j], whole);
    out[j] = x;
    n -= x;
    whole -= weight[j];
  }
  out[parts - 1] = n;
}

// Multivariate hypergeometric: of `sample` items drawn without replacement from groups of
// count[0], ..., count[parts - 1] items, how many come from each group, into out: a chain of
// hypergeometrics, group j taking its share of what the groups before it left.
template <class Next>
inline void MultivariateHypergeometric(Next& next, const u64* count, int parts, u64 sample,
                                       u64* out) {
  u64 total = 0;
  for (int j = 0; j < parts; ++j) total += count[j];
  for (int j = 0; j < parts - 1; ++j) {
    const u64 x = Hypergeometric(next, total, count[j], sample);
    out[j] = x;
    sample -= x;
    total -= count[j];
  }
  out[parts - 1] = sample;
}

}  // namespace kirveth::samplers
