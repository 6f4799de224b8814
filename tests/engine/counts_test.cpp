// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/counts.h"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/reproduction.h"

#include <gtest/gtest.h>

namespace kirveth {
namespace {

// Running first to fourth central moments of a count, by Welford's updates.
struct Moments {
  double count = 0, mean = 0, m2 = 0, m3 = 0, m4 = 0;
  void add(double x) {
    const double n1 = count;
    count += 1;
    const double delta = x - mean, dn = delta / count, dn2 = dn * dn, term = delta * dn * n1;
    mean += dn;
    m4 += term * dn2 * (count * count - 3 * count + 3) + 6 * dn2 * m2 - 4 * dn * m3;
    m3 += term * dn * (count - 2) - 3 * dn * m2;
    m2 += term;
  }
  double variance() const { return m2 / count; }
  // The variance of the sample variance, from the fourth moment.
  double variance_of_variance() const {
    const double v = variance();
    return std::max(m4 / count - v * v, 1e-300) / count;
  }
};

// The fifteen counts a generation is judged by: the offspring by sex and genotype, the
// offspring by genotype, and the six mating types.
constexpr int kQuantities = 15;
const char* const kNames[kQuantities] = {"females 12", "females 11", "females 22", "males 12",
                                         "males 11",   "males 22",   "young 12",   "young 11",
                                         "young 22",   "12 x 12",    "12 x 11",    "12 x 22",
                                         "11 x 11",    "11 x 22",    "22 x 22"};

template <class Count>
void Record(Moments (&m)[kQuantities], const Count* n, const auto& nmate) {
  for (int k = 0; k < 6; ++k) m[k].add(static_cast<double>(n[k]));
  for (int g = 0; g < 3; ++g)
    m[6 + g].add(static_cast<double>(n[g]) + static_cast<double>(n[3 + g]));
  const int types[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int t = 0; t < 6; ++t) m[9 + t].add(static_cast<double>(nmate[types[t][0]][types[t][1]]));
}

struct State {
  const char* name;
  i32 sites;
  double d12, d11;
  u32 n[6];
  int repeats;
  friend void PrintTo(const State& c, std::ostream* os) { *os << c.name; }
};

class OneGeneration : public ::testing::TestWithParam<State> {};

// From the same adults, many generations of each engine, each from fresh draws of one stream:
// every count's mean and variance must agree within 4.5 standard errors. A cap of the family
// sizes dropped, the runs of male genotype paired with the wrong females or a segregation
// ratio changed moves at least one of them by far more.
TEST_P(OneGeneration, CountsAgreeWithDraws) {
  const State& c = GetParam();
  Series s;
  SetParameters({.sites = c.sites, .d12 = c.d12, .d11 = c.d11}, s, s);
  StartSeries(s, 1, RandomSource::Xoshiro, StreamNumber(1, 0));
  u64 ns0 = 0, ns1 = 0;
  for (int k = 0; k < 3; ++k) ns0 += c.n[k];
  for (int k = 3; k < 6; ++k) ns1 += c.n[k];
  const u64 nmin = std::min<u64>({static_cast<u64>(s.num), ns0, ns1});
  ASSERT_GE(nmin, 1u);

  Moments draws[kQuantities], counts[kQuantities];
  Series d = s;
  for (int i = 0; i < c.repeats; ++i) {
    for (int k = 0; k < 6; ++k) d.n[k] = c.n[k];
    d.ns[0] = static_cast<u32>(ns0);
    d.ns[1] = static_cast<u32>(ns1);
    d.nmin = static_cast<u32>(nmin);
    ReproductionScalar(d);
    Record(draws, d.n, d.nmate);
  }

  XoshiroLanes lanes = StreamStart(StreamNumber(2, 0));
  DrawCarry carry;
  for (int i = 0; i < c.repeats; ++i) {
    u64 n[6], nmate[3][3];
    for (int k = 0; k < 6; ++k) n[k] = c.n[k];
    GenerationDraws next(lanes, carry);
    GenerationFromCounts(s, n, nmin, next, nmate);
    next.finish();
    Record(counts, n, nmate);
  }

  for (int q = 0; q < kQuantities; ++q) {
    const Moments &a = draws[q], &b = counts[q];
    const double se = std::sqrt(a.variance() / a.count + b.variance() / b.count);
    if (se == 0) {
      EXPECT_EQ(a.mean, b.mean) << kNames[q];
      continue;
    }
    EXPECT_LE(std::fabs(a.mean - b.mean) / se, 4.5)
        << kNames[q] << ": mean " << a.mean << " (draws) against " << b.mean << " (counts)";
    const double se_var = std::sqrt(a.variance_of_variance() + b.variance_of_variance());
    EXPECT_LE(std::fabs(a.variance() - b.variance()) / se_var, 4.5)
        << kNames[q] << ": variance " << a.variance() << " (draws) against " << b.variance()
        << " (counts)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, OneGeneration,
    ::testing::Values(
        // A run's first generation: one male 12 among 22s.
        State{"FirstGeneration", 200, 2, 4, {0, 0, 200, 1, 0, 199}, 40000},
        // Mid-takeover, surplus females and males, every mating type.
        State{"MidTakeover", 200, 2, 4, {70, 40, 100, 80, 45, 95}, 40000},
        // Three sites, two males removed.
        State{"Tiny", 3, 30, 60, {1, 0, 2, 1, 1, 3}, 40000},
        State{"OnePair", 1, 0, 0, {0, 1, 0, 1, 0, 0}, 40000},
        // Families far above the caps of 13 and 20.
        State{"TruncatedFamilies", 300, 150, 160, {120, 60, 150, 110, 70, 140}, 40000},
        // Enough matings of every type for the multinomial families.
        State{"Large", 20000, 2, 4, {5000, 3000, 12000, 5200, 2900, 12500}, 6000},
        State{"LargeTruncated", 20000, 150, 160, {6000, 5000, 10000, 6500, 4500, 9500}, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

// A generation reads its draws from a block boundary of the stream, takes the blocks carried
// over from a reproduction first, and passes every block it filled.
TEST(GenerationDraws, ReadsTheStreamInOrderFromACarry) {
  XoshiroLanes lanes = StreamStart(StreamNumber(5, 0)), reference = lanes;
  u32 expected[10 * kLanes];
  FillBlocksScalar(reference, expected, 10);
  DrawCarry carry;
  FillBlocksScalar(lanes, carry.draws, 2);
  carry.blocks = 2;
  GenerationDraws next(lanes, carry);
  for (u32 i = 0; i < 3 * kLanes; ++i) ASSERT_EQ(next(), expected[i]) << i;
  EXPECT_EQ(next.finish(), 2 + GenerationDraws::kFillBlocks);
  EXPECT_EQ(carry.blocks, 0u);
  GenerationDraws after(lanes, carry);
  EXPECT_EQ(after(), expected[(2 + GenerationDraws::kFillBlocks) * kLanes]);
}

// Whole series of each engine: the takeover proportion and the mean takeover and dieout
// times must agree.
struct RunTimes {
  Series& s;
  double dieouts = 0, dieout_sum = 0, dieout_squares = 0;
  bool yield() { return false; }
  bool next_column() { return false; }
  void plot_point(u64, u64) {}
  void mark_run_end(RunEnd end) {
    if (end != RunEnd::Dieout) return;
    dieouts += 1;
    dieout_sum += s.m;
    dieout_squares += static_cast<double>(s.m) * s.m;
  }
};

struct SeriesFigures {
  double takeovers, ended, proportion, mean_takeover, se_takeover, mean_dieout, se_dieout;
};

SeriesFigures RunEngine(i32 sites, double d12, double d11, u32 budget, Engine engine) {
  Series s;
  SetParameters({.sites = sites, .d12 = d12, .d11 = d11}, s, s);
  StartSeries(s, 11, RandomSource::Xoshiro, StreamNumber(11, engine == Engine::Counts), engine);
  s.max = budget;
  RunTimes sink{s};
  RunSeries(s, sink);
  SeriesFigures f;
  f.takeovers = static_cast<double>(s.A2Ext);
  f.ended = static_cast<double>(s.A2Ext + s.A1Ext);
  f.proportion = f.takeovers / f.ended;
  f.mean_takeover = static_cast<double>(s.sum_m) / f.takeovers;
  const double var_t = s.sum_mm / f.takeovers - f.mean_takeover * f.mean_takeover;
  f.se_takeover = std::sqrt(var_t / f.takeovers);
  f.mean_dieout = sink.dieout_sum / sink.dieouts;
  const double var_d = sink.dieout_squares / sink.dieouts - f.mean_dieout * f.mean_dieout;
  f.se_dieout = std::sqrt(var_d / sink.dieouts);
  return f;
}

struct RunCase {
  const char* name;
  i32 sites;
  double d12, d11;
  u32 budget;
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class WholeRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRuns, CountsAgreeWithDraws) {
  const RunCase& c = GetParam();
  const SeriesFigures d = RunEngine(c.sites, c.d12, c.d11, c.budget, Engine::Draws);
  const SeriesFigures k = RunEngine(c.sites, c.d12, c.d11, c.budget, Engine::Counts);
  ASSERT_GT(d.takeovers, 50);
  ASSERT_GT(k.takeovers, 50);
  const double pooled = (d.takeovers + k.takeovers) / (d.ended + k.ended);
  const double se_p = std::sqrt(pooled * (1 - pooled) * (1 / d.ended + 1 / k.ended));
  EXPECT_LE(std::fabs(d.proportion - k.proportion) / se_p, 4)
      << "takeover proportion " << d.proportion << " (draws, " << d.ended << " runs) against "
      << k.proportion << " (counts, " << k.ended << ")";
  EXPECT_LE(std::fabs(d.mean_takeover - k.mean_takeover) / std::hypot(d.se_takeover, k.se_takeover),
            4)
      << "mean takeover time " << d.mean_takeover << " against " << k.mean_takeover;
  EXPECT_LE(std::fabs(d.mean_dieout - k.mean_dieout) / std::hypot(d.se_dieout, k.se_dieout), 4)
      << "mean dieout time " << d.mean_dieout << " against " << k.mean_dieout;
}

INSTANTIATE_TEST_SUITE_P(Series, WholeRuns,
                         ::testing::Values(RunCase{"TwoHundredSites", 200, 2, 4, 2000000},
                                           RunCase{"TwentyThousandSites", 20000, 10, 20, 60000},
                                           RunCase{"TruncatedFamilies", 200, 150, 160, 300000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run's start is a block of its series' stream: replayed alone from there, on a series
// started afresh, it ends the same way after the same generations, as the per-run file's
// run_start promises.
TEST(CountsEngine, ARunReplaysAloneFromItsStart) {
  struct Ends {
    Series& s;
    std::vector<std::tuple<u64, RunEnd, u32>> runs;  // start, end, generations
    bool yield() { return false; }
    bool next_column() { return false; }
    void plot_point(u64, u64) {}
    void mark_run_end(RunEnd end) { runs.emplace_back(s.run_start, end, s.m); }
  };
  Series s;
  SetParameters({.sites = 5000, .d12 = 10, .d11 = 20}, s, s);
  StartSeries(s, 8, RandomSource::Xoshiro, StreamNumber(8, 3), Engine::Counts);
  s.max = 20000;
  Ends ends{s, {}};
  RunSeries(s, ends);
  ASSERT_GT(ends.runs.size(), 20u);
  int takeovers = 0, others = 0;
  for (const auto& [start, end, generations] : ends.runs) {
    // Every takeover, and the first ten of the other runs.
    if (end != RunEnd::Takeover && ++others > 10) continue;
    Series again;
    SetParameters({.sites = 5000, .d12 = 10, .d11 = 20}, again, again);
    StartSeries(again, 8, RandomSource::Xoshiro, StreamNumber(8, 3), Engine::Counts);
    again.max = 4000000000u;
    ResumeDraws(again, start);
    NullSink sink;
    EXPECT_EQ(OneRun(again, sink), end) << "the run from block " << start;
    EXPECT_EQ(again.m, generations) << "the run from block " << start;
    EXPECT_EQ(again.run_start, start);
    takeovers += end == RunEnd::Takeover;
  }
  EXPECT_GT(takeovers, 0);
}

}  // namespace
}  // namespace kirveth
