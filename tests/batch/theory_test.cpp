#include "batch/theory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "batch/options.h"
#include "engine/parameters.h"

namespace kirveth::batch {
namespace {

// The fertilities the program derives from the default replies.
struct DefaultFertilities {
  double w12, w22;
};
DefaultFertilities Defaults() {
  auto s = std::make_unique<Series>();
  GetParameterValues({"", "", ""}, *s, *s);
  return {s->w[0], s->w[2]};
}

TEST(Theory, DefaultParametersGiveTheKnownValues) {
  const auto [w12, w22] = Defaults();
  const Branching b = BranchingTakeover(w12, w22);
  ASSERT_TRUE(b.cap_binds);
  ASSERT_TRUE(b.supercritical);
  ASSERT_TRUE(b.takeover.has_value());
  EXPECT_NEAR(b.b, 0.8, 1e-12);
  EXPECT_NEAR(b.lambda, 1.275, 1e-12);
  EXPECT_NEAR(*b.takeover, 0.0390, 0.00005);
  // q is the root of its equation, and the smaller one (the other is 1).
  const double q = b.extinction;
  EXPECT_NEAR(q, 1 - b.b + b.b * std::exp(-b.lambda * (1 - q)), 1e-14);
  EXPECT_LT(q, 0.99);

  const double s = Advantage(w12, w22);
  EXPECT_NEAR(s, 0.02, 1e-12);
  EXPECT_NEAR(*Haldane(s), 0.0400, 1e-12);
  EXPECT_NEAR(Kimura(s, 400, 1.0 / 800), 0.0392, 0.00005);
}

TEST(Theory, SaysWhenThereIsNoPrediction) {
  // No cap binding: too few offspring to fill the sites.
  const Branching loose = BranchingTakeover(1.3, 1.2);
  EXPECT_FALSE(loose.cap_binds);
  EXPECT_FALSE(loose.takeover.has_value());
  // A neutral or harmful A1 is lost for certain in a large population.
  const double w22 = std::sqrt(2.5);
  for (const double w12 : {w22, 0.9 * w22}) {
    const Branching b = BranchingTakeover(w12, w22);
    EXPECT_TRUE(b.cap_binds);
    EXPECT_FALSE(b.supercritical);
    EXPECT_FALSE(b.takeover.has_value());
  }
  EXPECT_FALSE(Haldane(0.0).has_value());
  EXPECT_FALSE(Haldane(-0.1).has_value());
}

TEST(Theory, KimuraAtAndAroundNeutrality) {
  EXPECT_DOUBLE_EQ(Kimura(0.0, 400, 0.01), 0.01);
  // Continuous through s = 0 and finite for a strong disadvantage.
  EXPECT_NEAR(Kimura(1e-9, 400, 0.01), 0.01, 1e-6);
  EXPECT_NEAR(Kimura(-1e-9, 400, 0.01), 0.01, 1e-6);
  const double harmful = Kimura(-0.5, 400, 1.0 / 800);
  EXPECT_TRUE(std::isfinite(harmful));
  EXPECT_GE(harmful, 0.0);
  EXPECT_LT(harmful, 1e-100);
}

TEST(Theory, WilsonInterval) {
  // 0 of 10: the interval starts at 0 and reaches z^2 / (n + z^2).
  const Interval none = Wilson(0, 10);
  EXPECT_NEAR(none.low, 0.0, 1e-15);
  EXPECT_NEAR(none.high, 0.27753, 1e-5);
  // 8,201 of 212,065 ended runs.
  const Interval big = Wilson(8201, 212065);
  EXPECT_NEAR(big.low, 0.03786, 1e-5);
  EXPECT_NEAR(big.high, 0.03950, 1e-5);
  const Interval half = Wilson(50, 100);
  EXPECT_NEAR(half.low + half.high, 1.0, 1e-12);
}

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
  for (const Case c : {Case{"1", true}, Case{"200", true}, Case{"1073741823", true},
                       Case{"0", false}, Case{"1073741824", false}, Case{"-5", false},
                       Case{"+5", false}, Case{"5x", false}, Case{"", false},
                       Case{"99999999999999999999", false}, Case{" 5", false}}) {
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
