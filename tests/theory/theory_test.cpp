// SPDX-License-Identifier: GPL-3.0-or-later
#include "theory/theory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "control/replies.h"
#include "theory/estimate.h"

namespace kirveth {
namespace {

// The fertilities the program derives from the default replies.
struct DefaultFertilities {
  double w12, w22;
};
DefaultFertilities Defaults() {
  auto s = std::make_unique<Series>();
  SetParameters({}, *s, *s);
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
  EXPECT_FALSE(Haldane(0.051).has_value());
  EXPECT_FALSE(Haldane(1.5).has_value());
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
  SetParameters({}, *s, *s);
  const Theory th = Predict(*s);
  EXPECT_EQ(*th.branching.takeover, *BranchingTakeover(s->w[0], s->w[2]).takeover);
  EXPECT_EQ(th.ne, 400.0);
  EXPECT_EQ(th.p, 1.0 / 800);
  EXPECT_EQ(th.regime, Regime::Favoured);
  EXPECT_EQ(*th.branching_value.value, *th.branching.takeover);
  EXPECT_NEAR(*th.kimura.value, Kimura(th.s, 400, 1.0 / 800), 1e-12);
  EXPECT_NE(BranchingCondition(th.branching).find("lambda*b = 1.0200 > 1"), std::string::npos);
}

// The theory for deviations typed as the program reads them.
Theory At(const char* sites, const char* deviations) {
  auto s = std::make_unique<Series>();
  GetParameterValues({sites, deviations, ""}, *s, *s);
  return Predict(*s);
}

TEST(Theory, KimuraWithDominanceAgreesWithClosedForms) {
  // Additive (s11 = 2 s12): the closed form, for an advantage and a disadvantage, large and
  // small populations.
  for (const double s : {0.02, -0.05, 0.1, 1e-6})
    for (const double ne : {40.0, 400.0, 2e6}) {
      const double p = 1 / (2 * ne);
      const double exact = Kimura(s, ne, p);
      EXPECT_NEAR(KimuraDominance(s, 2 * s, ne, p), exact, kKimuraAccuracy * exact)
          << s << " " << ne;
    }
  // Recessive (s12 = 0): psi = exp(-2 Ne s11 x^2), whose integrals are error functions.
  for (const double s11 : {0.04, 0.1})
    for (const double ne : {400.0, 4e5}) {
      const double p = 1 / (2 * ne), k = std::sqrt(2 * ne * s11);
      const double exact = std::erf(k * p) / std::erf(k);
      EXPECT_NEAR(KimuraDominance(0, s11, ne, p), exact, kKimuraAccuracy * exact)
          << s11 << " " << ne;
    }
  EXPECT_DOUBLE_EQ(KimuraDominance(0, 0, 400, 1.0 / 800), 1.0 / 800);
  // A strong disadvantage in a huge population is a chance too small for a double, not NaN.
  EXPECT_EQ(KimuraDominance(-0.1, -0.1, 2e9, 1 / 4e9), 0.0);
  EXPECT_NEAR(KimuraDominance(0.1, 0.1, 2e9, 1 / 4e9), 0.1813, 0.0001);
}

// The values of an independent individual-based model and of Kimura's formula with dominance
// computed independently, 200 sites; every theory that does not apply says so.
TEST(Theory, TableOfCasesWithTheirConditions) {
  struct Case {
    const char* deviations;
    Regime regime;
    std::optional<double> branching, haldane, kimura;  // empty: does not apply
    const char* branching_means;                       // "" when it does not apply
  };
  const std::nullopt_t no = std::nullopt;
  const Case cases[] = {
      {"2 4", Regime::Favoured, 0.03896, 0.04, 0.03921, "chance of taking over"},
      // Recessive: 0.00783 simulated, 0.00798 from the formula with dominance.
      {"0 4", Regime::Recessive, no, no, 0.00798, ""},
      // Underdominance: 0.000098 simulated, 0.000106 from the formula.
      {"-2 4", Regime::Underdominant, no, no, 0.000106, ""},
      {"8 4", Regime::Overdominant, 0.14440, no, 0.14609, "chance of escaping early loss"},
      {"4 0", Regime::Overdominant, 0.07592, 0.08, 0.03715, "chance of escaping early loss"},
      {"0 0", Regime::Neutral, no, no, 1.0 / 800, ""},
      {"-2 -4", Regime::Harmful, no, no, 5.168e-16, ""},
      // Strong selection: the branching process alone applies (its values here from an
      // independent iteration of q = 1 - b + b exp(-lambda (1 - q))).
      {"150 4", Regime::Overdominant, 0.89264, no, no, "chance of escaping early loss"},
      {"150 300", Regime::Favoured, 0.89264, no, no, "chance of taking over"},
      {"20 40", Regime::Favoured, 0.31370, no, no, "chance of taking over"},
      {"-50 -50", Regime::Harmful, no, no, no, ""},
  };
  for (const Case& c : cases) {
    const Theory th = At("", c.deviations);
    SCOPED_TRACE(c.deviations);
    EXPECT_EQ(th.regime, c.regime);
    const std::pair<const Prediction*, std::optional<double>> checks[] = {
        {&th.branching_value, c.branching}, {&th.haldane, c.haldane}, {&th.kimura, c.kimura}};
    for (const auto& [prediction, expected] : checks) {
      ASSERT_EQ(prediction->value.has_value(), expected.has_value()) << prediction->condition;
      EXPECT_FALSE(prediction->condition.empty());
      if (expected) {
        // Within 2% where the formula applies.
        EXPECT_NEAR(*prediction->value, *expected, 0.02 * *expected) << prediction->condition;
        EXPECT_FALSE(prediction->meaning.empty());
      }
    }
    if (c.branching) {
      EXPECT_NE(th.branching_value.meaning.find(c.branching_means), std::string::npos);
    }
    EXPECT_FALSE(th.meaning.empty());
  }
  // What the numbers mean where they are not a takeover chance.
  const Theory over = At("", "8 4");
  EXPECT_NEAR(*over.balance, 0.08 / 0.12, 1e-12);
  EXPECT_NE(over.kimura.meaning.find("still going"), std::string::npos);
  EXPECT_NE(At("", "-2 4").kimura.meaning.find("crossing p^ = 0.2500"), std::string::npos);
  EXPECT_NE(At("", "150 4").haldane.condition.find("> 0.05"), std::string::npos);
  EXPECT_NE(At("", "-2 4").haldane.condition.find("<= 0"), std::string::npos);
}

TEST(Theory, FewSitesAreMarked) {
  EXPECT_TRUE(At("20", "").few_sites);
  EXPECT_TRUE(At("70", "").few_sites);
  EXPECT_NE(At("20", "").branching_value.condition.find("few sites"), std::string::npos);
  EXPECT_FALSE(At("200", "").few_sites);
  EXPECT_EQ(At("200", "").branching_value.condition.find("few sites"), std::string::npos);
}

// No chance printed for any deviations the program accepts (each fitness positive) lies
// outside [0, 1] or is not a number, whatever the sites.
TEST(Theory, NoChanceAboveOne) {
  const double deviations[] = {-99.999, -99, -60, -10,  -2, -0.01, 0,   0.01, 2,   4,
                               5,       9.9, 10,  10.1, 50, 99,    150, 1e3,  1e6, 1e300};
  for (const char* sites : {"1", "20", "200", "1073741823"})
    for (const double d12 : deviations)
      for (const double d11 : deviations) {
        char text[128];
        std::snprintf(text, sizeof text, "%.17g %.17g", d12, d11);
        const Theory th = At(sites, text);
        for (const Prediction* p : {&th.branching_value, &th.haldane, &th.kimura})
          if (p->value) {
            EXPECT_GE(*p->value, 0.0) << sites << ": " << text;
            EXPECT_LE(*p->value, 1.0) << sites << ": " << text;
          }
        if (th.balance) {
          EXPECT_GT(*th.balance, 0.0) << text;
          EXPECT_LT(*th.balance, 1.0) << text;
        }
      }
}

}  // namespace
}  // namespace kirveth
