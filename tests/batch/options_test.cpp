// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/options.h"
#include "batch/memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/replies.h"

namespace kirveth::batch {
namespace {

TEST(Options, ParametersTakeTheSiteCountAsGiven) {
  // The program's dialogue would make 301 sites 300 sites and 20,000 generations.
  auto s = std::make_unique<Series>();
  ASSERT_FALSE(MakeParameters(301, {5, -10, "5", "-10"}, 12345, *s).has_value());
  EXPECT_EQ(s->num, 301);
  EXPECT_EQ(s->max, 12345u);
  EXPECT_EQ(s->pop, 602u);
  EXPECT_EQ(s->min_genes, 1204u);
  EXPECT_EQ(s->nmax, 301u);
  const u32 ni[6] = {0, 0, 301, 1, 0, 300};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s->ni[k], ni[k]) << k;

  // The fitnesses are exactly those of the dialogue's reply "5 -10".
  auto dialogue = std::make_unique<Series>();
  GetParameterValues({"300", "5 -10", ""}, *dialogue, *dialogue);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(s->fit[j], dialogue->fit[j]);
    EXPECT_EQ(s->w[j], dialogue->w[j]);
    EXPECT_EQ(s->vw[j], dialogue->vw[j]);
  }
}

TEST(Options, BadValuesNameTheOptionAndTheRange) {
  u32 value = 7;
  struct Case {
    const char* text;
    bool good;
  };
  for (const Case c :
       {Case{"1", true}, Case{"200", true}, Case{"1073741823", true}, Case{"0", false},
        Case{"1073741824", false}, Case{"-5", false}, Case{"+5", false}, Case{"5x", false},
        Case{"", false}, Case{"99999999999999999999", false}, Case{" 5", false}}) {
    const auto error = ParseWhole("--sites", c.text, 1, kMaxSites, value);
    EXPECT_EQ(!error, c.good) << c.text;
    if (error) {
      EXPECT_NE(error->find("--sites"), std::string::npos);
      EXPECT_NE(error->find("1 to 1073741823"), std::string::npos);
    }
  }
  Deviation d;
  for (const char* bad : {"2", "2;4", "2,", ",4", "2,4,6", "inf,4", "nan,1", "0x10,4", "2, 4"})
    EXPECT_TRUE(ParseDeviations(bad, d).has_value()) << bad;
  // The numbers for the series, the texts as typed for the outputs.
  ASSERT_FALSE(ParseDeviations("-2.50,1e1", d).has_value());
  EXPECT_EQ(d, (Deviation{-2.5, 10, "-2.50", "1e1"}));

  auto s = std::make_unique<Series>();
  const auto error = MakeParameters(200, {-100, 4, "-100", "4"}, 1000, *s);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("--deviations"), std::string::npos);
}

// The memory estimate refuses only a run that cannot fit even on one job, and keeps the
// jobs that fit; with no limit known it changes nothing.
TEST(Memory, ARunIsRefusedOnlyWhenOneJobCannotFit) {
  RunPlan plan;
  plan.sites = {1000000};
  plan.deviations = {Deviation{}};
  plan.random = RandomSource::Xoshiro;
  const MemoryNeed need = RunMemoryNeed(plan, 1000000, true);
  EXPECT_GT(need.fixed, u64{2} << 30);     // a million series' JSON
  EXPECT_GE(need.per_job, u64{20000000});  // a generation's draws of a million sites
  const u64 one = need.fixed + need.per_job;
  struct Case {
    MemoryRoom room;
    unsigned jobs;  // 0: refused
  };
  const Case cases[] = {
      {{0, 0}, 64},
      {{0, one - 1}, 0},
      {{one - 1, 0}, 0},
      {{one, 0}, 1},
      {{need.fixed + 4 * (need.per_job_room + need.stack), 0}, 4},
      {{0, need.fixed + 4 * need.per_job_room}, 4},
      {{u64{1} << 50, u64{1} << 50}, 64},
  };
  for (const Case& c : cases) {
    const JobsThatFit fit = FitJobs(need, c.room, 64);
    SCOPED_TRACE(std::to_string(c.room.address_space) + " " + std::to_string(c.room.memory));
    if (c.jobs == 0) {
      ASSERT_TRUE(fit.error);
      EXPECT_NE(fit.error->find("not enough memory for this run"), std::string::npos);
    } else {
      EXPECT_FALSE(fit.error) << *fit.error;
      EXPECT_EQ(fit.jobs, c.jobs);
    }
  }
  EXPECT_EQ(Bytes(999), "999 bytes");
  EXPECT_EQ(Bytes(1500000000), "1.5 GB");
}

}  // namespace
}  // namespace kirveth::batch
