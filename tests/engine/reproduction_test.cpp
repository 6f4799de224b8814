// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reproduction.h"

#include <gtest/gtest.h>

#include "control/replies.h"
#include "engine/literal_reproduction.h"
#include "engine/one_run.h"
#include "engine/poisson.h"
#include "engine/statistics.h"
#include "engine/streams.h"

namespace kirveth {
namespace {

Series* MakeSeries(const char* sites, const char* deviations, u32 seed, u32 max,
                   RandomSource source = RandomSource::Classic) {
  static Series s;
  s = Series{};
  GetParameterValues({sites, deviations, "0"}, s, s);
  StartSeries(s, seed, source, 2);
  s.max = max;
  return &s;
}

// Before each reproduction of a real series, a copy of the state breeds through the literal
// rules; the engine must leave the same population, generator and position, and both must
// have made exactly the draws that the rules count.
struct Comparison {
  Series& s;
  Series before;
  u64 calls = 0;

  bool yield() { return false; }
  bool next_column() { return false; }
  void mark_run_end(RunEnd) {}
  void plot_point(u64, u64) {
    // Called just before the loop takes ns and nmin and breeds; do the same on a copy.
    before = s;
    const u64* n = before.n;
    before.ns[0] = n[0] + n[1] + n[2];
    before.ns[1] = n[3] + n[4] + n[5];
    before.nmin = static_cast<u32>(before.num);
    if (before.ns[0] < before.nmin) before.nmin = before.ns[0];
    if (before.ns[1] < before.nmin) before.nmin = before.ns[1];
    if (before.nmin == 0) return;
    Series literal = before, fast = before;
    const u32 males = before.ns[1];
    const testing::LiteralResult expected = testing::LiteralReproduction(literal);
    Reproduction(fast);
    ++calls;

    u64 formula = (males - before.nmin) + before.nmin + expected.refused + expected.segregated +
                  expected.offspring;
    for (int f = 0; f < 3; ++f)
      for (int g = f; g < 3; ++g) formula += (expected.nmate[f][g] + 1) / 2;
    ASSERT_EQ(expected.draws, formula) << "call " << calls;
    ASSERT_EQ(fast.draws - before.draws, formula) << "call " << calls;
    ASSERT_EQ(fast.randint, literal.randint) << "call " << calls;
    if (s.source == RandomSource::Classic) {
      ASSERT_EQ(fast.randint, Advance(before.randint, formula)) << "call " << calls;
    } else {
      ASSERT_EQ(fast.blocks, literal.blocks) << "call " << calls;
      ASSERT_EQ(fast.blocks - before.blocks, (formula + kLanes - 1) / kLanes);
      // Blocks filled ahead or not, the stream goes on with the same draws.
      ASSERT_EQ(testing::NextDraws(fast, kCarryBlocks + 2),
                testing::NextDraws(literal, kCarryBlocks + 2))
          << "call " << calls;
    }
    ASSERT_EQ(fast.left3, literal.left3) << "call " << calls;
    for (int k = 0; k < 6; ++k) ASSERT_EQ(fast.n[k], literal.n[k]) << "call " << calls;
    for (int f = 0; f < 3; ++f)
      for (int g = 0; g < 3; ++g) ASSERT_EQ(fast.nmate[f][g], expected.nmate[f][g]);
    for (u32 c : fast.noff) ASSERT_EQ(c, 0u);
  }
};

struct SeriesCase {
  const char* name;
  const char* sites;
  const char* deviations;
  u32 seed;
  u32 max;
  RandomSource source = RandomSource::Classic;
  friend void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }
};

class ReproductionMatchesLiteralRules : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(ReproductionMatchesLiteralRules, OnEveryCallOfASeries) {
  const SeriesCase& c = GetParam();
  Series& s = *MakeSeries(c.sites, c.deviations, c.seed, c.max, c.source);
  Comparison check{s, s};
  RunSeries(s, check);
  EXPECT_GT(check.calls, 1000u);
}

INSTANTIATE_TEST_SUITE_P(
    Series, ReproductionMatchesLiteralRules,
    ::testing::Values(
        SeriesCase{"Default", "200", "2 4", 12345, 60000},
        SeriesCase{"OneSite", "1", "0 0", 4242, 20000},
        SeriesCase{"ThreeSites", "3", "30 60", 5, 20000},
        // A1 strongly favoured: picks often hit 12s and 11s, every mating type occurs.
        SeriesCase{"A1Common", "50", "40 90", 77, 40000},
        // Over 1024 individuals of a sex: the pick's 32-bit product wraps.
        SeriesCase{"Overflowing", "2000", "2 4", 99, 3000},
        // Fertile enough for the top family sizes.
        SeriesCase{"LargeFamilies", "30", "80 150", 3, 20000},
        SeriesCase{"LongDefault", "200", "2 4", 12345, 60000, RandomSource::Xoshiro},
        SeriesCase{"LongOneSite", "1", "0 0", 4242, 20000, RandomSource::Xoshiro},
        SeriesCase{"LongA1Common", "50", "40 90", 77, 40000, RandomSource::Xoshiro},
        SeriesCase{"LongLargeFamilies", "30", "80 150", 3, 20000, RandomSource::Xoshiro},
        // Beyond the program's source's valid sizes; every pick exact.
        SeriesCase{"LongLarge", "5000", "2 4", 99, 1500, RandomSource::Xoshiro}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reproduction, FirstGenerationPairsTheSingleHeterozygoteWithA22Female) {
  Series& s = *MakeSeries("200", "2 4", 1, 0);
  for (int k = 0; k < 6; ++k) s.n[k] = s.ni[k];
  s.ns[0] = s.ns[1] = s.nmin = 200;
  const u32 start = s.randint;
  Reproduction(s);
  EXPECT_EQ(s.nmate[0][2], 1u);
  EXPECT_EQ(s.nmate[2][2], 199u);
  EXPECT_EQ(s.nmate[0][0] + s.nmate[0][1] + s.nmate[1][1] + s.nmate[1][2], 0u);
  EXPECT_EQ(s.randint, Advance(start, s.draws));
}

TEST(Reproduction, OnePairTakesOneFemaleDraw) {
  Series& s = *MakeSeries("1", "0 0", 1, 0);
  const u32 n[6] = {0, 0, 1, 1, 0, 0};  // one female 22, one male 12
  for (int k = 0; k < 6; ++k) s.n[k] = n[k];
  s.ns[0] = s.ns[1] = s.nmin = 1;
  Reproduction(s);
  EXPECT_EQ(s.left3, 0u);
  EXPECT_EQ(s.nmate[0][2], 1u);
}

}  // namespace
}  // namespace kirveth
