// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kirveth {
namespace {

// Feeds GetParameterValues three text replies (site count, fitness deviations, delay) and checks
// the fields it fills in Parameters and RunStatistics. The num and delay fields are inputs as well
// as results, so some tests set them before the call: a reply without a number can leave the
// earlier value in force. The other counts follow from the accepted site count, not from the raw
// reply. ReadLong, which parses a whole number from text, is tested on its own at the end.
struct SitesCase {
  const char* reply;
  i32 previous;
  i32 num;
  u32 max;
};

TEST(Parameters, SiteCounts) {
  // The sign is dropped, and 201, 101 and -301 lose their final 1 and get the budget of 20000. For
  // the reply 1 that would leave no sites, so the count is 1. Being odd is not enough: 7 stays 7
  // and keeps 5000000.
  const SitesCase cases[] = {
      {"", 0, 200, 5000000},
      {"201", 0, 200, 20000},
      {"101", 0, 100, 20000},
      {"1", 0, 1, 20000},
      {"-300", 0, 300, 5000000},
      {"-301", 0, 300, 20000},
      {"  42abc", 0, 42, 5000000},
      {"+7", 0, 7, 5000000},
      // No number: the previous value stays (0 in the first series, made valid as 1).
      {"abc", 150, 150, 5000000},
      {"abc", 0, 1, 5000000},
      {"0", 0, 1, 5000000},
      // Too large for 4 * num to fit in 32 bits, or for a 32-bit value at all.
      {"-2147483648", 0, kMaxSites, 5000000},
      {"99999999999", 0, kMaxSites, 5000000},
      {"1073741824", 0, kMaxSites, 5000000},
  };
  for (const SitesCase& c : cases) {
    Parameters par;
    RunStatistics st;
    par.num = c.previous;
    GetParameterValues({c.reply, "", ""}, par, st);
    EXPECT_EQ(par.num, c.num) << '"' << c.reply << '"';
    EXPECT_EQ(par.max, c.max) << '"' << c.reply << '"';
    // Every derived count stays consistent with the site count.
    const u32 num = static_cast<u32>(par.num);
    EXPECT_EQ(par.pop, 2 * num);
    EXPECT_EQ(st.min_genes, 4 * num);
    EXPECT_EQ(st.nmax, num);
    // The starting counts add up to pop: num + 1 + (num - 1) = 2 * num. This also holds for one
    // site, where ni[5] is 0.
    EXPECT_EQ(par.ni[2], num);
    EXPECT_EQ(par.ni[3], 1u);
    EXPECT_EQ(par.ni[5], num - 1);
    EXPECT_DOUBLE_EQ(par.p_A1, 1.0 / (4.0 * num));
  }
}

// With the long source a site count beyond its limit is brought to the limit, as any count
// beyond kMaxSites is; the program's source keeps its own limit.
TEST(Parameters, SiteCountsWithinTheSourcesLimit) {
  // The limit changes the count but not the choice of budget: 1000001 still gets 20000. The "abc"
  // row shows that a value kept from before the call, here 2000000, is limited too.
  const SitesCase cases[] = {
      {"1000000", 0, kMaxSitesLong, 5000000},   {"1000001", 0, kMaxSitesLong, 20000},
      {"-5000000", 0, kMaxSitesLong, 5000000},  {"99999999999", 0, kMaxSitesLong, 5000000},
      {"abc", 2000000, kMaxSitesLong, 5000000}, {"999999", 0, 999999, 5000000},
  };
  for (const SitesCase& c : cases) {
    Parameters par;
    RunStatistics st;
    par.num = c.previous;
    GetParameterValues({c.reply, "", ""}, par, st, MostSites(RandomSource::Xoshiro));
    EXPECT_EQ(par.num, c.num) << '"' << c.reply << '"';
    EXPECT_EQ(par.max, c.max) << '"' << c.reply << '"';
    EXPECT_EQ(par.pop, 2u * static_cast<u32>(par.num));
  }
  Parameters par;
  RunStatistics st;
  GetParameterValues({"5000000", "", ""}, par, st, MostSites(RandomSource::Classic));
  EXPECT_EQ(par.num, 5000000);
}

TEST(Parameters, DefaultsThroughout) {
  Parameters par;
  RunStatistics st;
  GetParameterValues({"", "", ""}, par, st);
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
  // Exact equality depends on the order of operations: dividing by 100 before multiplying could
  // round differently.
  EXPECT_EQ(par.w[0], std::sqrt(2.5) * 102.0 / 100);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(par.v[j], 1.0);
    EXPECT_EQ(par.vw[j], par.w[j]);
    EXPECT_EQ(par.fitp[j], par.fit[j]);
  }
  EXPECT_EQ(par.delay, 2.0);
  // The first three entries are females and the last three males, so each sex has 200: 200 females
  // of one genotype, and 1 + 199 males.
  const u32 ni[6] = {0, 0, 200, 1, 0, 199};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(par.ni[k], ni[k]);
  EXPECT_EQ(par.p_A1, 0.00125);
}

TEST(Parameters, DeviationsAndDelay) {
  struct Case {
    const char* deviations;
    const char* delay;
    double previous_delay;
    double fit12, fit11, delay_out;
  };
  // A lone "5" replaces the first deviation and leaves the second at its default of 4, giving 104.
  // For the delay, an empty reply and an unreadable one differ: "" gives 2.0, while "x" keeps the
  // previous 3.0.
  const Case cases[] = {
      {"5", "0", 3.0, 105, 104, 0.0}, {"-2 -4", "-1", 3.0, 98, 96, -1.0},
      {"x", "x", 3.0, 102, 104, 3.0}, {"  1.5   2.5", "0.25", 0, 101.5, 102.5, 0.25},
      {"", "", 3.0, 102, 104, 2.0},
  };
  for (const Case& c : cases) {
    Parameters par;
    RunStatistics st;
    par.delay = c.previous_delay;
    GetParameterValues({"200", c.deviations, c.delay}, par, st);
    EXPECT_EQ(par.fit[0], c.fit12) << c.deviations;
    EXPECT_EQ(par.fit[1], c.fit11) << c.deviations;
    EXPECT_EQ(par.fit[2], 100.0);
    EXPECT_EQ(par.delay, c.delay_out) << c.delay;
  }
}

TEST(Parameters, RestartWithEmptyRepliesGivesTheSameParameters) {
  Parameters a, b;
  RunStatistics sa, sb;
  GetParameterValues({"", "", ""}, a, sa);
  // The copy makes the finished parameters the previous values of the second call, so a result
  // that built on them instead of starting afresh would differ.
  b = a;
  GetParameterValues({"", "", ""}, b, sb);
  EXPECT_EQ(b.num, a.num);
  EXPECT_EQ(b.max, a.max);
  EXPECT_EQ(b.w[0], a.w[0]);
  EXPECT_EQ(b.delay, a.delay);
  EXPECT_EQ(sb.min_genes, sa.min_genes);
}

TEST(Parameters, ReadLongSaturatesAndKeepsTheValueWithoutANumber) {
  i32 v = 5;
  EXPECT_FALSE(ReadLong("", v));
  EXPECT_FALSE(ReadLong(" -x", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(ReadLong(" \t-12x", v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(ReadLong("2147483648", v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_TRUE(ReadLong("-99999999999999999999", v));
  // The minimum is written as a subtraction because 2147483648 does not fit in a 32-bit int, so it
  // cannot simply be negated as one.
  EXPECT_EQ(v, -2147483647 - 1);
}

}  // namespace
}  // namespace kirveth
