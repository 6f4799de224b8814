// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/poisson.h"

#include <gtest/gtest.h>

#include <vector>

namespace kirveth {
namespace {

FamilyTables TablesFor(double w0, double w1, double w2) {
  Parameters par;
  par.w[0] = w0;
  par.w[1] = w1;
  par.w[2] = w2;
  FamilyTables tab;
  Poisson(par, tab);
  return tab;
}

TEST(Poisson, KnownRowsForFertility1_6) {
  const FamilyTables tab = TablesFor(1.6, 1.6, 1.6);
  EXPECT_EQ(tab.pi[0][0][0], 332021331u);
  EXPECT_EQ(tab.pi[0][0][1], 1181995941u);
  EXPECT_EQ(tab.pi[0][0][2], 2269963442u);
  EXPECT_EQ(tab.pi2[2][1][0], 25666822u);
  EXPECT_EQ(tab.pi2[2][1][1], 157080956u);
}

TEST(Poisson, ZeroFertilityGivesEmptyFamilies) {
  const FamilyTables tab = TablesFor(0.0, 1.6, 1.6);
  for (int g = 0; g < 3; ++g) {
    for (int k = 0; k < 14; ++k) EXPECT_EQ(tab.pi[0][g][k], 4294967295u);
    for (int k = 0; k < 21; ++k) EXPECT_EQ(tab.pi2[g][0][k], 4294967295u);
  }
  EXPECT_EQ(FastSearch(tab.two[0][2], 4294967295u), 0u);
}

TEST(Poisson, RowsAreMirroredNonDecreasingAndEndAtTheTop) {
  const FamilyTables tab = TablesFor(1.6128, 1.6444, 1.5811);
  for (int f = 0; f < 3; ++f) {
    for (int g = 0; g < 3; ++g) {
      for (int k = 0; k < 14; ++k) EXPECT_EQ(tab.pi[f][g][k], tab.pi[g][f][k]);
      for (int k = 0; k < 21; ++k) EXPECT_EQ(tab.pi2[f][g][k], tab.pi2[g][f][k]);
      for (int k = 1; k < 14; ++k) EXPECT_LE(tab.pi[f][g][k - 1], tab.pi[f][g][k]);
      for (int k = 1; k < 21; ++k) EXPECT_LE(tab.pi2[f][g][k - 1], tab.pi2[f][g][k]);
      EXPECT_EQ(tab.pi[f][g][13], 4294967295u);
      EXPECT_EQ(tab.pi2[f][g][20], 4294967295u);
    }
  }
}

TEST(Poisson, LargeMeansAreCutAtTheTopSize) {
  // Mean 9: P(X >= 13) is 0.1242; two families (mean 18): P(Y >= 20) is 0.3491.
  const FamilyTables tab = TablesFor(3.0, 3.0, 3.0);
  EXPECT_NEAR((4294967295.0 - tab.pi[0][0][12]) / 4294967296.0, 0.1242, 0.0001);
  EXPECT_NEAR((4294967295.0 - tab.pi2[0][0][19]) / 4294967296.0, 0.3491, 0.0001);
}

// The fast search must give the leading-entry count of the row it was made from, for any
// draw: every bucket of the guide, each threshold and its neighbours, and the extremes.
void ExpectFastSearchMatches(const FamilyTables& tab) {
  for (int f = 0; f < 3; ++f) {
    for (int g = 0; g < 3; ++g) {
      for (int two = 0; two < 2; ++two) {
        const u32* row = two ? tab.pi2[f][g] : tab.pi[f][g];
        const int len = two ? 21 : 14;
        const FamilyTables::SearchRow& fast = two ? tab.two[f][g] : tab.one[f][g];
        std::vector<u32> draws = {0u, 1u, 4294967294u, 4294967295u};
        for (int k = 0; k < len; ++k)
          for (u32 d : {row[k] - 1, row[k], row[k] + 1}) draws.push_back(d);
        for (u32 j = 0; j < 256; ++j)
          for (u32 low : {0u, 0x5A5A5Au, 0xFFFFFFu}) draws.push_back(j << 24 | low);
        u32 r = 99;
        for (int i = 0; i < 20000; ++i) draws.push_back(Draw(r));
        for (u32 d : draws)
          ASSERT_EQ(FastSearch(fast, d), TableSearch(row, d))
              << "row " << f << g << (two ? " pi2" : " pi") << " draw " << d;
      }
    }
  }
}

TEST(Poisson, FastSearchAgreesWithTheRowsForAnyFertility) {
  // Ordinary fertilities, tiny and large means, zero, and values that make no sense
  // (negative, or so large that the terms overflow), whose rows are still well defined.
  const double cases[][3] = {{1.6128, 1.6444, 1.5811}, {1.6, 1.6, 1.6}, {3.0, 3.0, 3.0},
                             {0.01, 0.001, 1e-9},      {0.0, 5.0, 1.0}, {-1.2, 1.5, 2.0},
                             {1e300, 1.0, 1.6},        {40.0, 0.5, 7.0}};
  for (const auto& w : cases) {
    SCOPED_TRACE(testing::Message() << w[0] << " " << w[1] << " " << w[2]);
    ExpectFastSearchMatches(TablesFor(w[0], w[1], w[2]));
  }
}

TEST(Poisson, NonsenseFertilitiesGiveThresholdsInRange) {
  // A negative mean makes the running sums leave 0..1 and a huge one makes them NaN:
  // the thresholds saturate instead of converting out of range.
  const FamilyTables neg = TablesFor(-1.2, 1.5, 2.0);
  EXPECT_EQ(neg.pi[0][1][13], 4294967295u);
  const FamilyTables huge = TablesFor(1e300, 1.0, 1.0);
  for (int k = 0; k < 13; ++k) EXPECT_EQ(huge.pi[0][0][k], 0u);
  EXPECT_EQ(FastSearch(huge.one[0][0], 1u), 13u);
}

}  // namespace
}  // namespace kirveth
