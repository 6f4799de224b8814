// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kirveth {
namespace {

// Every count derived from the site count, at the smallest, the default and the largest.
TEST(Parameters, SiteCountsAndWhatFollowsFromThem) {
  for (const i32 sites : {1, 2, kDefaultSites, kMaxSitesLong, kMaxSites}) {
    SCOPED_TRACE(sites);
    Parameters par;
    RunStatistics st;
    SetSites(sites, par, st);
    const u32 num = static_cast<u32>(sites);
    EXPECT_EQ(par.num, sites);
    EXPECT_EQ(par.pop, 2 * num);
    EXPECT_EQ(st.min_genes, 4 * num);
    EXPECT_EQ(st.nmax, num);
    // Females come first, then males, each in the order 12, 11, 22, so the only A1 gene sits in
    // one 12 male. One site gives 0, 0, 1, 1, 0, 0: num - 1 reaches zero without wrapping.
    const u32 ni[6] = {0, 0, num, 1, 0, num - 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(par.ni[k], ni[k]) << k;
    // One A1 gene among the two genes of each of 2 * num individuals: 200 sites give 1 / 800 =
    // 0.00125.
    EXPECT_DOUBLE_EQ(par.p_A1, 1.0 / (4.0 * num));
  }
}

TEST(Parameters, DefaultsThroughout) {
  Parameters par;
  RunStatistics st;
  SetParameters({}, par, st);
  EXPECT_EQ(par.num, 200);
  EXPECT_EQ(par.max, 5000000u);
  EXPECT_EQ(par.pop, 400u);
  EXPECT_EQ(st.min_genes, 800u);
  EXPECT_EQ(st.nmax, 200u);
  EXPECT_EQ(par.fit[0], 102.0);
  EXPECT_EQ(par.fit[1], 104.0);
  EXPECT_EQ(par.fit[2], 100.0);
  EXPECT_NEAR(par.w[0], 1.6128, 1e-4);
  EXPECT_NEAR(par.w[1], 1.6444, 1e-4);
  EXPECT_NEAR(par.w[2], 1.5811, 1e-4);
  // Compared exactly, so regrouping the product in the engine can fail here through rounding
  // alone, though the value stays near 1.6128.
  EXPECT_EQ(par.w[0], std::sqrt(2.5) * 102.0 / 100);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(par.v[j], 1.0);
    EXPECT_EQ(par.vw[j], par.w[j]);
    EXPECT_EQ(par.fitp[j], par.fit[j]);
  }
  EXPECT_EQ(par.delay, 2.0);
  const u32 ni[6] = {0, 0, 200, 1, 0, 199};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(par.ni[k], ni[k]);
  EXPECT_EQ(par.p_A1, 0.00125);
}

TEST(Parameters, DeviationsSetTheFitnessesAndFertilities) {
  struct Case {
    double d12, d11, fit12, fit11;
  };
  // Deviations add to 100, so -2 and -4 give 98 and 96; the halves are exact in binary, which
  // permits EXPECT_EQ.
  for (const Case c : {Case{5, 4, 105, 104}, Case{-2, -4, 98, 96}, Case{1.5, 2.5, 101.5, 102.5}}) {
    Parameters par;
    SetDeviations(c.d12, c.d11, par);
    // The 22 type is the reference and stays at 100 whatever the deviations.
    const double fit[3] = {c.fit12, c.fit11, 100};
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(par.fit[j], fit[j]) << c.d12 << " " << c.d11 << " " << j;
      EXPECT_EQ(par.fitp[j], fit[j]);
      EXPECT_EQ(par.w[j], std::sqrt(2.5) * fit[j] / 100);
      EXPECT_EQ(par.vw[j], par.w[j]);
    }
  }
}

}  // namespace
}  // namespace kirveth
