// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/replies.h"

#include <gtest/gtest.h>

#include <utility>

namespace kirveth {
namespace {

struct SitesCase {
  const char* reply;
  i32 previous;
  i32 num;
  u32 max;
};

TEST(Replies, SiteCounts) {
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
    // The derived counts follow the site count.
    EXPECT_EQ(par.pop, 2 * static_cast<u32>(par.num));
    EXPECT_EQ(par.ni[5], static_cast<u32>(par.num) - 1);
  }
}

// With the draws engine and the long source a site count beyond its limit is brought to the
// limit, as any count beyond kMaxSites is; the other choices keep kMaxSites.
TEST(Replies, SiteCountsWithinTheSourcesLimit) {
  const SitesCase cases[] = {
      {"1000000", 0, kMaxSitesLong, 5000000},   {"1000001", 0, kMaxSitesLong, 20000},
      {"-5000000", 0, kMaxSitesLong, 5000000},  {"99999999999", 0, kMaxSitesLong, 5000000},
      {"abc", 2000000, kMaxSitesLong, 5000000}, {"999999", 0, 999999, 5000000},
  };
  for (const SitesCase& c : cases) {
    Parameters par;
    RunStatistics st;
    par.num = c.previous;
    GetParameterValues({c.reply, "", ""}, par, st,
                       MostSites(RandomSource::Xoshiro, EngineChoice::Draws));
    EXPECT_EQ(par.num, c.num) << '"' << c.reply << '"';
    EXPECT_EQ(par.max, c.max) << '"' << c.reply << '"';
    EXPECT_EQ(par.pop, 2u * static_cast<u32>(par.num));
  }
  Parameters par;
  RunStatistics st;
  for (const auto& [source, engine] : {std::pair{RandomSource::Classic, EngineChoice::Auto},
                                       std::pair{RandomSource::Xoshiro, EngineChoice::Auto},
                                       std::pair{RandomSource::Xoshiro, EngineChoice::Counts}}) {
    GetParameterValues({"5000000", "", ""}, par, st, MostSites(source, engine));
    EXPECT_EQ(par.num, 5000000);
    GetParameterValues({"2000000000", "", ""}, par, st, MostSites(source, engine));
    EXPECT_EQ(par.num, kMaxSites);
  }
}

TEST(Replies, DeviationsAndDelay) {
  struct Case {
    const char* deviations;
    const char* delay;
    double previous_delay;
    double fit12, fit11, delay_out;
    const char* mark = ".";  // the decimal mark of the numbers that the user reads
  };
  const Case cases[] = {
      {"5", "0", 3.0, 105, 104, 0.0},
      {"-2 -4", "-1", 3.0, 98, 96, -1.0},
      {"x", "x", 3.0, 102, 104, 3.0},
      {"  1.5   2.5", "0.25", 0, 101.5, 102.5, 0.25},
      {"", "", 3.0, 102, 104, 2.0},
      // A comma is no decimal mark where the numbers are shown with the point.
      {"2,5 4,5", "0,5", 3.0, 102, 104, 0.0},
      // Where they are shown with a comma, it is read as the point (and the point still is).
      {"2,5 4,5", "0,5", 3.0, 102.5, 104.5, 0.5, ","},
      {"-1,25", "1.5", 3.0, 98.75, 104, 1.5, ","},
      {"2, 4", "", 3.0, 102, 104, 2.0, ","},
  };
  for (const Case& c : cases) {
    Parameters par;
    RunStatistics st;
    par.delay = c.previous_delay;
    GetParameterValues({"200", c.deviations, c.delay, c.mark}, par, st);
    EXPECT_EQ(par.fit[0], c.fit12) << c.deviations << " with " << c.mark;
    EXPECT_EQ(par.fit[1], c.fit11) << c.deviations << " with " << c.mark;
    EXPECT_EQ(par.fit[2], 100.0);
    EXPECT_EQ(par.delay, c.delay_out) << c.delay << " with " << c.mark;
  }
}

// Empty replies give the defaults, in the first series and after a restart alike.
TEST(Replies, EmptyRepliesGiveTheDefaultsEveryTime) {
  Parameters defaults;
  RunStatistics st_defaults;
  SetParameters({}, defaults, st_defaults);
  Parameters par;
  RunStatistics st;
  for (int series = 0; series < 2; ++series) {
    GetParameterValues({"", "", ""}, par, st);
    SCOPED_TRACE(series);
    EXPECT_EQ(par.num, defaults.num);
    EXPECT_EQ(par.max, defaults.max);
    EXPECT_EQ(par.pop, defaults.pop);
    EXPECT_EQ(par.p_A1, defaults.p_A1);
    EXPECT_EQ(par.delay, defaults.delay);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(par.fit[j], defaults.fit[j]);
      EXPECT_EQ(par.fitp[j], defaults.fitp[j]);
      EXPECT_EQ(par.v[j], defaults.v[j]);
      EXPECT_EQ(par.w[j], defaults.w[j]);
      EXPECT_EQ(par.vw[j], defaults.vw[j]);
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(par.ni[k], defaults.ni[k]);
    EXPECT_EQ(st.min_genes, st_defaults.min_genes);
    EXPECT_EQ(st.nmax, st_defaults.nmax);
  }
}

TEST(Replies, ReadLongSaturatesAndKeepsTheValueWithoutANumber) {
  i32 v = 5;
  EXPECT_FALSE(ReadLong("", v));
  EXPECT_FALSE(ReadLong(" -x", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(ReadLong(" \t-12x", v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(ReadLong("2147483648", v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_TRUE(ReadLong("-99999999999999999999", v));
  EXPECT_EQ(v, -2147483647 - 1);
}

}  // namespace
}  // namespace kirveth
