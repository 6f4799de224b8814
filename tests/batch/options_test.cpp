// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/parameters.h"

namespace kirveth::batch {
namespace {

TEST(Options, ParametersTakeTheSiteCountAsGiven) {
  // The program's dialogue would make 301 sites 300 sites and 20,000 generations.
  auto s = std::make_unique<Series>();
  ASSERT_FALSE(MakeParameters(301, {"5", "-10"}, 12345, *s).has_value());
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
  std::string a, b;
  for (const char* bad : {"2", "2;4", "2,", ",4", "2,4,6", "inf,4", "nan,1", "0x10,4", "2, 4"})
    EXPECT_TRUE(ParseDeviations(bad, a, b).has_value()) << bad;
  ASSERT_FALSE(ParseDeviations("-2.5,1e1", a, b).has_value());
  EXPECT_EQ(a, "-2.5");
  EXPECT_EQ(b, "1e1");

  auto s = std::make_unique<Series>();
  const auto error = MakeParameters(200, {"-100", "4"}, 1000, *s);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("--deviations"), std::string::npos);
}

}  // namespace
}  // namespace kirveth::batch
