#include "theory/theory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "engine/parameters.h"
#include "theory/estimate.h"

namespace kirveth {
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
  // No end strays outside [0, 1] by rounding, as 0 of 2,466 would without a bound.
  for (const double n : {1.0, 7.0, 2466.0, 612956.0}) {
    EXPECT_GE(Wilson(0, n).low, 0.0) << n;
    EXPECT_LE(Wilson(n, n).high, 1.0) << n;
  }
}


TEST(Estimate, MeanAndItsStandardError) {
  struct Case {
    const char* name;
    u64 count, sum;
    double squares;
    std::optional<double> mean, se;
  };
  const Case cases[] = {
      {"none", 0, 0, 0.0, std::nullopt, std::nullopt},
      {"one value: a mean, no error", 1, 37, 37.0 * 37, 37.0, std::nullopt},
      {"10 and 20", 2, 30, 500.0, 15.0, 5.0},
      // Equal values leave no spread; rounding must not make the variance negative.
      {"equal values", 3, 3 * 123456789ull, 3 * 123456789.0 * 123456789.0, 123456789.0, 0.0},
  };
  for (const Case& c : cases) {
    const MeanError r = MeanAndError(c.count, c.sum, c.squares);
    ASSERT_EQ(r.mean.has_value(), c.mean.has_value()) << c.name;
    ASSERT_EQ(r.se.has_value(), c.se.has_value()) << c.name;
    if (c.mean) {
      EXPECT_DOUBLE_EQ(*r.mean, *c.mean) << c.name;
    }
    if (c.se) {
      EXPECT_NEAR(*r.se, *c.se, 1e-9) << c.name;
    }
  }
}

TEST(Estimate, TakeoverProportionAmongEndedRuns) {
  EXPECT_FALSE(TakeoverProportion(0, 0).value.has_value());
  const Proportion p = TakeoverProportion(3, 97);
  EXPECT_EQ(p.ended, 100u);
  ASSERT_TRUE(p.value.has_value());
  EXPECT_DOUBLE_EQ(*p.value, 0.03);
  const Interval w = Wilson(3, 100);
  EXPECT_EQ(p.wilson.low, w.low);
  EXPECT_EQ(p.wilson.high, w.high);
  EXPECT_LT(p.wilson.low, 0.03);
  EXPECT_GT(p.wilson.high, 0.03);
}

TEST(Theory, PredictReadsTheSeriesParameters) {
  auto s = std::make_unique<Series>();
  GetParameterValues({"", "", ""}, *s, *s);
  const Theory th = Predict(*s);
  EXPECT_EQ(*th.branching.takeover, *BranchingTakeover(s->w[0], s->w[2]).takeover);
  EXPECT_EQ(th.ne, 400.0);
  EXPECT_EQ(th.p, 1.0 / 800);
  EXPECT_EQ(th.kimura, Kimura(th.s, 400, 1.0 / 800));
  EXPECT_NE(BranchingCondition(th.branching).find("lambda*b = 1.0200 > 1"), std::string::npos);
}

}  // namespace
}  // namespace kirveth
