// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/samplers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/streams.h"

#include <gtest/gtest.h>

namespace kirveth::samplers {
namespace {

using i64 = std::int64_t;

// Draws from one xoshiro128++ generator with a fixed state per case.
struct TestDraws {
  Xoshiro128 g;
  explicit TestDraws(u32 seed) : g{{seed, 0x9E3779B9u, 0x7F4A7C15u ^ seed, 0x2545F491u}} {}
  u32 operator()() { return g.next(); }
};

// Probabilities of the outcomes that hold all but about 1e-25 of the mass, found from the
// mode outwards by the ratios f(k + 1) / f(k) in long double, normalised, and summed in bins
// of `width` outcomes: bin i holds lo + i * width ... lo + (i + 1) * width - 1.
struct Pmf {
  i64 lo = 0;
  u64 width = 1;
  std::vector<long double> p;
};
template <class Ratio>
Pmf FromMode(u64 mode, u64 last, u64 width, Ratio ratio) {
  std::vector<long double> up(1, 0.0L), down;
  long double f = 1.0L;
  for (u64 k = mode, i = 0;; ++k, ++i) {
    if (i == width) {
      up.push_back(0.0L);
      i = 0;
    }
    up.back() += f;
    if (k == last) break;
    f *= ratio(k);
    if (f < 1e-25L) break;
  }
  f = 1.0L;
  for (u64 k = mode, i = width; k > 0; --k, ++i) {
    f /= ratio(k - 1);
    if (f < 1e-25L) break;
    if (i == width) {
      down.push_back(0.0L);
      i = 0;
    }
    down.back() += f;
  }
  Pmf pmf;
  pmf.width = width;
  pmf.lo = static_cast<i64>(mode) - static_cast<i64>(width * down.size());
  pmf.p.assign(down.rbegin(), down.rend());
  pmf.p.insert(pmf.p.end(), up.begin(), up.end());
  long double sum = 0;
  for (long double x : pmf.p) sum += x;
  for (long double& x : pmf.p) x /= sum;
  return pmf;
}

// Bins of about a fortieth of a standard deviation.
u64 BinWidth(long double variance) {
  return std::max<u64>(1, static_cast<u64>(std::sqrt(variance) / 40));
}

Pmf BinomialPmf(u64 n, long double p) {
  const u64 mode = std::min<u64>(n, static_cast<u64>(std::floor((n + 1.0L) * p)));
  return FromMode(mode, n, BinWidth(n * p * (1 - p)),
                  [&](u64 k) { return (n - k) * p / ((k + 1) * (1.0L - p)); });
}

Pmf HypergeometricPmf(u64 total, u64 marked, u64 sample) {
  const u64 lo = sample > total - marked ? sample - (total - marked) : 0;
  const u64 hi = std::min(marked, sample);
  u64 mode = static_cast<u64>(std::floor((sample + 1.0L) * (marked + 1.0L) / (total + 2.0L)));
  mode = std::clamp(mode, lo, hi);
  const long double p = static_cast<long double>(marked) / total;
  const long double variance =
      sample * p * (1 - p) * (total - sample) / std::max<long double>(1, total - 1.0L);
  return FromMode(mode, hi, BinWidth(variance), [&](u64 k) -> long double {
    return static_cast<long double>(marked - k) * (sample - k) /
           (static_cast<long double>(k + 1) * (total - marked - sample + k + 1));
  });
}

// Pearson's statistic of observed counts against a distribution, bins grouped into
// neighbouring runs that each expect at least `least` of the samples. Fails with a message
// when an outcome outside the distribution's bins was seen or the statistic is beyond the
// 1 - 1e-6 point of its chi-square distribution (Wilson and Hilferty's approximation).
::testing::AssertionResult FitsDistribution(const Pmf& pmf, const std::map<u64, u64>& seen,
                                            u64 samples) {
  std::vector<double> observed(pmf.p.size(), 0.0);
  for (const auto& [k, c] : seen) {
    const i64 offset = static_cast<i64>(k) - pmf.lo;
    const u64 bin = offset < 0 ? pmf.p.size() : static_cast<u64>(offset) / pmf.width;
    if (bin >= pmf.p.size())
      return ::testing::AssertionFailure() << c << " samples of " << k << ", beyond the support";
    observed[bin] += static_cast<double>(c);
  }
  const double least = std::max(10.0, static_cast<double>(samples) / 300.0);
  double statistic = 0, expected = 0, seen_here = 0;
  int groups = 0;
  for (std::size_t i = 0; i < pmf.p.size(); ++i) {
    expected += static_cast<double>(pmf.p[i]) * static_cast<double>(samples);
    seen_here += observed[i];
    if (expected >= least || i + 1 == pmf.p.size()) {
      const double diff = seen_here - expected;
      statistic += diff * diff / std::max(expected, 1e-300);
      ++groups;
      expected = seen_here = 0;
    }
  }
  const double df = std::max(1, groups - 1);
  const double z = 4.75;  // one-sided 1 - 1e-6
  const double limit = df * std::pow(1 - 2 / (9 * df) + z * std::sqrt(2 / (9 * df)), 3);
  if (statistic <= limit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "chi-square " << statistic << " on " << df << " degrees of freedom, limit " << limit;
}

template <class Sample>
std::map<u64, u64> Tally(u64 samples, Sample sample) {
  std::map<u64, u64> seen;
  for (u64 i = 0; i < samples; ++i) ++seen[sample()];
  return seen;
}

constexpr u64 k2p40 = u64{1} << 40;

struct BinomialCase {
  u64 n;
  double p;
};

// Each path (set bits, inversion, BTRD, the flip above one half) at its edges: one trial,
// chances near 0 and 1, the switch between inversion and BTRD at a mean of 10, and n near
// 2^40 on both sides of that switch.
TEST(Samplers, BinomialMatchesItsProbabilities) {
  const BinomialCase cases[] = {
      {1, 0.5},       {1, 0.003},          {1, 0.997},        {7, 0.5},
      {20, 0.3},      {15, 0.6},           {99, 0.101},       {100, 0.1},
      {1000, 1e-3},   {1000, 1 - 1e-4},    {1000, 0.5},       {300, 0.5},
      {1000000, 0.3}, {1000000, 0.999998}, {k2p40, 0.5},      {k2p40, 3e-12},
      {k2p40, 1e-11}, {k2p40, 1 - 2e-12},  {k2p40, 0.123456}, {3000000000u, 0.25}};
  u32 seed = 1;
  for (const BinomialCase& c : cases) {
    TestDraws next(seed++);
    const u64 samples = 200000;
    const auto seen = Tally(samples, [&] { return Binomial(next, c.n, c.p); });
    EXPECT_TRUE(FitsDistribution(BinomialPmf(c.n, c.p), seen, samples))
        << "n " << c.n << " p " << c.p;
  }
}

TEST(Samplers, HalfBinomialMatchesItsProbabilities) {
  u32 seed = 100;
  for (u64 n : {u64{1}, u64{2}, u64{31}, u64{32}, u64{33}, u64{64}, u64{255}, u64{256}, u64{257},
                u64{100000}, k2p40}) {
    TestDraws next(seed++);
    const u64 samples = 200000;
    const auto seen = Tally(samples, [&] { return HalfBinomial(next, n); });
    EXPECT_TRUE(FitsDistribution(BinomialPmf(n, 0.5L), seen, samples)) << "n " << n;
  }
}

// A chance of 1 - 1e-15 as a ratio of integers keeps its failures' chance exact, where
// 1 - p in double would round it away.
TEST(Samplers, BinomialOfRatioNearOne) {
  TestDraws next(7);
  const u64 whole = u64{1} << 50, part = whole - 3;  // failure chance 3 / 2^50
  const u64 n = u64{1} << 46;                        // 192 failures expected
  const u64 samples = 50000;
  const auto seen = Tally(samples, [&] { return n - BinomialOfRatio(next, n, part, whole); });
  EXPECT_TRUE(FitsDistribution(BinomialPmf(n, 3.0L / whole), seen, samples));
}

struct HypergeometricCase {
  u64 total, marked, sample;
};

// Every reduction (the sample and the marked count above half the total, the smaller of the
// two as the marked ones) and both methods, with the support's ends: one item, a sample of
// all but one, a single marked item among ten thousand million.
TEST(Samplers, HypergeometricMatchesItsProbabilities) {
  const HypergeometricCase cases[] = {
      {1, 1, 1},
      {2, 1, 1},
      {10, 3, 5},
      {10, 7, 9},
      {220, 1, 20},
      {220, 20, 200},
      {220, 200, 200},
      {1000, 500, 500},
      {1000, 64, 300},
      {1000, 65, 300},
      {1000, 999, 1},
      {10000, 100, 5000},
      {10000000000u, 1, 9999999999u},
      {10000000000u, 64, 1000000000u},
      {10000000000u, 5000, 3000000},
      {10000000000u, 3000000000u, 7000000000u},
      {k2p40, 5, k2p40 / 2},
      {k2p40, 1000, 1000000},
      {k2p40, k2p40 / 2 + 3, k2p40 / 4},
      {k2p40 - 1, k2p40 / 2, k2p40 / 2 + 17},
  };
  u32 seed = 200;
  for (const HypergeometricCase& c : cases) {
    TestDraws next(seed++);
    const u64 samples = 200000;
    const auto seen =
        Tally(samples, [&] { return Hypergeometric(next, c.total, c.marked, c.sample); });
    EXPECT_TRUE(FitsDistribution(HypergeometricPmf(c.total, c.marked, c.sample), seen, samples))
        << "total " << c.total << " marked " << c.marked << " sample " << c.sample;
  }
}

// The chains of the multinomial and the multivariate hypergeometric over small counts, whose
// outcomes can all be listed with their exact probabilities: a part's chance taken of the
// whole instead of what the parts before it left, or a group's count of the total instead of
// the rest, changes them.
u64 Choose(u64 n, u64 k) {
  u64 c = 1;
  for (u64 i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

TEST(Samplers, MultinomialMatchesItsProbabilities) {
  const u64 weight[4] = {5, 0, 17, 10};  // one part that cannot occur
  const u64 n = 6;
  TestDraws next(300);
  const u64 samples = 200000;
  std::map<u64, u64> seen;  // outcome coded in base n + 1
  for (u64 i = 0; i < samples; ++i) {
    u64 out[4];
    Multinomial(next, n, weight, 4, out);
    ASSERT_EQ(out[0] + out[1] + out[2] + out[3], n);
    ++seen[((out[0] * 7 + out[1]) * 7 + out[2]) * 7 + out[3]];
  }
  Pmf pmf;
  pmf.p.assign(7 * 7 * 7 * 7, 0.0L);
  for (u64 a = 0; a <= n; ++a)
    for (u64 c = 0; a + c <= n; ++c) {
      const u64 d = n - a - c;
      const long double ways = Choose(n, a) * Choose(n - a, c);
      pmf.p[((a * 7) * 7 + c) * 7 + d] =
          ways * std::pow(5.0L / 32, a) * std::pow(17.0L / 32, c) * std::pow(10.0L / 32, d);
    }
  // Grouping neighbours of the code is still a valid test; the impossible outcomes are 0.
  EXPECT_TRUE(FitsDistribution(pmf, seen, samples));
}

TEST(Samplers, MultivariateHypergeometricMatchesItsProbabilities) {
  const u64 count[3] = {3, 2, 4};
  const u64 sample = 5;
  TestDraws next(301);
  const u64 samples = 200000;
  std::map<u64, u64> seen;
  for (u64 i = 0; i < samples; ++i) {
    u64 out[3];
    MultivariateHypergeometric(next, count, 3, sample, out);
    ASSERT_LE(out[0], count[0]);
    ASSERT_LE(out[1], count[1]);
    ASSERT_LE(out[2], count[2]);
    ++seen[out[0] * 6 + out[1]];
  }
  Pmf pmf;
  pmf.p.assign(36, 0.0L);
  for (u64 a = 0; a <= 3; ++a)
    for (u64 b = 0; b <= 2; ++b)
      if (a + b <= sample && sample - a - b <= 4)
        pmf.p[a * 6 + b] =
            static_cast<long double>(Choose(3, a) * Choose(2, b) * Choose(4, sample - a - b)) /
            Choose(9, sample);
  EXPECT_TRUE(FitsDistribution(pmf, seen, samples));
}

// The acceptance tests' logarithms at counts near 2^40, against values computed with 50
// digits: a plain difference of log-factorials there is off by about 1e-3.
TEST(Samplers, LogRatiosKeepTheirPrecisionAtLargeCounts) {
  struct Case {
    u64 n, k, m;
    double p, expected;
  };
  const Case binomial[] = {
      {k2p40, k2p40 / 2 + 1500000, k2p40 / 2, 0.5, -4.0927261579795328935},
      {k2p40, 1051576, 1048576, 0x1p-20, -4.2888801024761626252},
      {k2p40, 123456789, 123450000, 123450000 / static_cast<double>(k2p40), -0.1867219103554917045},
      {1000, 530, 500, 0.5, -1.7992795147436329294},
      {40, 3, 20, 0.5, -16.451139002508511871},
  };
  for (const Case& c : binomial)
    EXPECT_NEAR(LogBinomialRatio(c.n, c.k, c.m, c.p / (1 - c.p)), c.expected, 1e-9)
        << c.n << " " << c.k << " " << c.m;
  struct HCase {
    u64 total, marked, sample, k, m;
    double expected;
  };
  const HCase hyper[] = {
      {k2p40, u64{1} << 38, u64{1} << 39, (u64{1} << 37) + 600000, u64{1} << 37,
       -3.4924596548060846879},
      {k2p40, 1000000, 1000000000, 1020, 909, -6.5203339508046463461},
      {10000000000u, 3000000000u, 4000000000u, 1200030000, 1200000000, -0.89285810636343818284},
      {1000, 100, 300, 45, 30, -5.6485435001480417545},
  };
  for (const HCase& c : hyper)
    EXPECT_NEAR(LogHypergeometricRatio(c.total, c.marked, c.sample, c.k, c.m), c.expected, 1e-9)
        << c.total << " " << c.marked << " " << c.sample << " " << c.k;
}

// The engine's own logarithm and exponential: within their units in the last place of a
// long double reference over the ranges the samplers use, and the same bits for the same
// arguments wherever doubles are IEEE doubles (these values are the x86-64 build's; the
// browser's must give them too, or a series would differ between them). Not on the x87 of
// 32-bit x86, which computes in a wider format and rounds otherwise now and then.
TEST(Elementary, WithinTheirUnitsInTheLastPlaceAndTheSameEverywhere) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  GTEST_SKIP() << "the x87 keeps doubles in a wider format, results and errors alike";
#endif
  // The error relative to 2^-52, the spacing of doubles from 1 to 2: within a unit in the
  // last place where it is at most 1 (results of normal size only, so that it holds).
  auto ulps = [](double got, long double want) {
    return static_cast<double>(std::fabs((got - want) / want) * 0x1p52L);
  };
  TestDraws next(400);
  double worst_log = 0, worst_exp = 0, worst_log1p = 0;
  for (int i = 0; i < 200000; ++i) {
    const double u = Uniform(next), v = Uniform(next);
    const double x = std::ldexp(0.5 + u / 2, static_cast<int>(next() % 2000) - 1000);
    worst_log =
        std::max(worst_log, ulps(elementary::Log(x), std::log(static_cast<long double>(x))));
    const double y = i % 2 ? -700 * v : 4 * v - 2;
    worst_exp =
        std::max(worst_exp, ulps(elementary::Exp(y), std::exp(static_cast<long double>(y))));
    const double z = i % 2 ? std::ldexp(u, -static_cast<int>(next() % 60)) * (v < 0.5 ? -1 : 1)
                           : 1000 * v - 0.999;
    worst_log1p =
        std::max(worst_log1p, ulps(elementary::Log1p(z), std::log1p(static_cast<long double>(z))));
  }
  EXPECT_LE(worst_log, 1.0);
  EXPECT_LE(worst_exp, 1.0);
  EXPECT_LE(worst_log1p, 3.0);

  struct Case {
    double (*f)(double);
    double x, expected;
  };
  const Case cases[] = {
      {elementary::Log, 0x1.d99999999999ap+1, 0x1.4eeee650ae55p+0},
      {elementary::Log, 0x1.56e1fc2f8f359p-997, -0x1.5963447f87fb5p+9},
      {elementary::Log, 0x1.6a09e65dc27dfp-1, -0x1.62e4300c77ae8p-2},
      {elementary::Exp, -0x1.5e4p+9, 0x1.4ff475c68ca02p-1011},
      {elementary::Exp, -0x1.3333333333333p-2, 0x1.7b4c869c37c05p-1},
      {elementary::Exp, -0x1.c666666666666p+3, 0x1.6d802ee0c6828p-21},
      {elementary::Log1p, -0x1.ff7ced916872bp-1, -0x1.ba18a998fff9fp+2},
      {elementary::Log1p, 0x1.19799812dea11p-40, 0x1.19799812de065p-40},
      {elementary::Log1p, -0x1.040bfe3b03e21p-15, -0x1.040d0664c6a31p-15},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.x), c.expected) << std::hexfloat << c.x;
}

}  // namespace
}  // namespace kirveth::samplers
