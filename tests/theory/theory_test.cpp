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
  // Nor in a colony of any size, where the sum that gives b can end a few bits above the
  // large colony's 2/w22^2 (at 1000 sites it once made a neutral heterozygote supercritical,
  // with a takeover chance of 1e-8).
  for (const i32 sites : {20, 200, 1000, 5000, 1000000}) {
    const Branching b = BranchingTakeover(w22, w22, sites);
    EXPECT_FALSE(b.supercritical) << sites << " sites, b = " << b.b;
    EXPECT_FALSE(b.takeover.has_value()) << sites;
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
  // No end strays from [0, 1] by rounding, as 0 of 2,466 would without a bound, nor lies a
  // hair inside it where k is 0 or n.
  for (const double n : {1.0, 7.0, 2466.0, 612565.0, 612956.0}) {
    EXPECT_EQ(Wilson(0, n).low, 0.0) << n;
    EXPECT_EQ(Wilson(n, n).high, 1.0) << n;
  }
}

TEST(Estimate, MeanAndItsStandardError) {
  struct Case {
    const char* name;
    u64 count, sum;
    u128 squares;
    std::optional<double> mean, se;
  };
  const u64 big = 2147483646u;
  const Case cases[] = {
      {"none", 0, 0, 0, std::nullopt, std::nullopt},
      {"one value: a mean, no error", 1, 37, 37 * 37, 37.0, std::nullopt},
      {"10 and 20", 2, 30, 500, 15.0, 5.0},
      // Equal values leave no spread; rounding must not make the variance negative.
      {"equal values", 3, 3 * 123456789ull, MulWide(3 * 123456789ull, 123456789ull), 123456789.0,
       0.0},
      // Neighbours near 2^31: the rounded sums cancel; the integers keep the spread.
      {"2147483646 and 2147483647", 2, 2 * big + 1, MulWide(big, big) + MulWide(big + 1, big + 1),
       big + 0.5, 0.5},
      // Ten million times of 4294967290 and one more, the sum of squares past 2^64.
      {"ten million near 2^32", 10000001, 10000001ull * 4294967290u + 1,
       MulWide(10000001ull * 4294967290u, 4294967290u) + MulWide(2, 4294967290u) + 1,
       4294967290.0 + 1.0 / 10000001, 1.0 / 10000001},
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
  EXPECT_EQ(*th.branching.takeover, *BranchingTakeover(s->w[0], s->w[2], 200).takeover);
  EXPECT_EQ(th.ne, 400.0);
  EXPECT_EQ(th.p, 1.0 / 800);
  EXPECT_EQ(th.regime, Regime::Favoured);
  EXPECT_EQ(*th.branching_value.value, *th.branching.takeover);
  EXPECT_NEAR(*th.kimura.value, Kimura(th.s, 400, 1.0 / 800), 1e-12);
  EXPECT_NE(Plain(BranchingCondition(th.branching)).find("lambda*b = 1.0200 > 1"),
            std::string::npos);
  // The mean times, as run lengths (the first generation counted): the diffusion's time to a
  // takeover and the branching process's to a loss (the tables' values at 200 sites).
  EXPECT_NEAR(*th.takeover_time.value, 1 + 400.06534468719188, 1e-9);
  EXPECT_TRUE(th.takeover_time.comparable);
  EXPECT_NEAR(*th.dieout_time.value, 1 + 7.1097685692265461, 1e-12);
  EXPECT_TRUE(th.dieout_time.comparable);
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
      EXPECT_NEAR(KimuraDominance(s, 2 * s, ne, p), exact, 1e-12 * exact) << s << " " << ne;
    }
  // Recessive (s12 = 0): psi = exp(-2 Ne s11 x^2), whose integrals are error functions.
  for (const double s11 : {0.04, 0.1})
    for (const double ne : {400.0, 4e5}) {
      const double p = 1 / (2 * ne), k = std::sqrt(2 * ne * s11);
      const double exact = std::erf(k * p) / std::erf(k);
      EXPECT_NEAR(KimuraDominance(0, s11, ne, p), exact, 1e-12 * exact) << s11 << " " << ne;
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
      {"2 4", Regime::Favoured, 0.03892, 0.04, 0.03921, "chance of taking over"},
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
      ASSERT_EQ(prediction->value.has_value(), expected.has_value())
          << Plain(prediction->condition);
      EXPECT_FALSE(prediction->condition.empty());
      if (expected) {
        // Within 2% where the formula applies.
        EXPECT_NEAR(*prediction->value, *expected, 0.02 * *expected)
            << Plain(prediction->condition);
        EXPECT_FALSE(prediction->meaning.empty());
      }
    }
    if (c.branching) {
      EXPECT_NE(Plain(th.branching_value.meaning).find(c.branching_means), std::string::npos);
    }
    EXPECT_FALSE(th.meaning.empty());
  }
  // What the numbers mean where they are not a takeover chance.
  const Theory over = At("", "8 4");
  EXPECT_NEAR(*over.balance, 0.08 / 0.12, 1e-12);
  EXPECT_NE(Plain(At("", "-2 4").kimura.meaning).find("crossing p^ = 0.2500"), std::string::npos);
  EXPECT_NE(Plain(At("", "150 4").haldane.condition).find("> 0.05"), std::string::npos);
  EXPECT_NE(Plain(At("", "-2 4").haldane.condition).find("<= 0"), std::string::npos);
  // Where a large colony loses a rare A1 for certain, the row says that this colony's drift
  // can still carry it to the takeover that Kimura's u gives.
  for (const char* deviations : {"-2 4", "-2 -4", "0 4"}) {
    const Theory th = At("", deviations);
    EXPECT_NE(
        Plain(th.branching_value.condition).find("in this colony of 200 sites drift can still"),
        std::string::npos)
        << deviations;
  }
}

// The bounds that the conditions state are inclusive: a deviation of 5 is s12 = 0.05 and 10
// is 0.1 (or -0.1), whatever the rounding of 105 / 100.
TEST(Theory, InclusiveBoundsHoldAtTheirEdge) {
  const Theory edge = At("", "5 10");
  EXPECT_EQ(edge.s, 0.05);
  EXPECT_EQ(edge.s11, 0.1);
  EXPECT_TRUE(edge.haldane.value.has_value()) << Plain(edge.haldane.condition);
  EXPECT_TRUE(edge.kimura.value.has_value()) << Plain(edge.kimura.condition);
  EXPECT_TRUE(At("", "-10 -10").kimura.value.has_value());
  EXPECT_TRUE(At("", "10 10").kimura.value.has_value());
  EXPECT_FALSE(At("", "5.01 10").haldane.value.has_value());
  EXPECT_FALSE(At("", "10.01 10").kimura.value.has_value());
  EXPECT_FALSE(At("", "-10.01 10").kimura.value.has_value());
}

// The theory with a run limit, for runs of the default budget.
Theory Limited(const char* deviations, u32 run_limit) {
  auto s = std::make_unique<Series>();
  GetParameterValues({"", deviations, ""}, *s, *s);
  return Predict(*s, run_limit);
}

// How long the balance holds against the longest a run lasts decides what the values mean:
// the diffusion's mean times to leave p* at 200 sites are 14,777 (4,2), 960,019 (8,4) and
// 105,405,975 generations (4,0), against a budget of 5,000,000; at 150,4 a lower bound.
TEST(Theory, BalanceIsSaidHeldForVeryLongOnlyWhereItIs) {
  struct Case {
    const char* deviations;
    u32 run_limit;
    Hold hold;
    bool bound;
  };
  const Case cases[] = {
      {"4 2", 0, Hold::Soon, false},         {"4 2", 5000, Hold::Comparable, false},
      {"4 2", 1000, Hold::VeryLong, false},  {"8 4", 0, Hold::Comparable, false},
      {"4 0", 0, Hold::VeryLong, false},     {"4 0", 5000, Hold::VeryLong, false},
      {"150 4", 5000, Hold::VeryLong, true},
  };
  for (const Case& c : cases) {
    const Theory th = Limited(c.deviations, c.run_limit);
    SCOPED_TRACE(std::string(c.deviations) + " limit " + std::to_string(c.run_limit));
    EXPECT_EQ(th.hold, c.hold);
    EXPECT_EQ(th.exit_bound, c.bound);
    const std::string meaning = Plain(th.meaning);
    EXPECT_EQ(meaning.find("held near p* for very long") != std::string::npos,
              c.hold == Hold::VeryLong)
        << meaning;
    // Kimura's u and the diffusion's takeover time are the runs' own only where the balance
    // is left soon; the branching value is an escape chance throughout.
    EXPECT_FALSE(th.branching_value.takeover);
    if (th.kimura.value) {
      EXPECT_EQ(th.kimura.takeover, c.hold == Hold::Soon);
      EXPECT_EQ(th.takeover_time.comparable, c.hold == Hold::Soon);
    }
  }
  const Theory soon = Limited("4 2", 0);
  EXPECT_NEAR(*soon.exit_time, 14776.846212450026, 1e-8);
  EXPECT_GT(*soon.fixation_from_balance, 0.99);
  EXPECT_NE(Plain(soon.meaning).find("14,777 generations"), std::string::npos);
  EXPECT_NE(Plain(Limited("4 2", 5000).meaning).find("run limit of 5,000 generations"),
            std::string::npos);
}

// Few sites: the breeding chance of the colony's own Poisson numbers of young puts the
// process below critical at 20 sites, and every value says how far the simulation was
// measured from it; from 100 sites on the measured gap of a large colony is said instead.
TEST(Theory, FiniteSizeIsSaidWhereTheoryIsGiven) {
  const Theory twenty = At("20", "");
  EXPECT_TRUE(twenty.few_sites);
  EXPECT_NEAR(twenty.branching.b, 0.77164601502806142, 1e-14);
  EXPECT_FALSE(twenty.branching_value.value.has_value());
  // Below critical for the colony's few sites, not in a large colony; and so no 2s12, the
  // first term of a branching value that is 0.
  EXPECT_NE(Plain(twenty.branching_value.condition).find("in a colony of this size"),
            std::string::npos);
  EXPECT_FALSE(twenty.haldane.value.has_value());
  EXPECT_NE(Plain(twenty.kimura.condition).find("few sites"), std::string::npos);
  EXPECT_NE(Plain(twenty.takeover_time.condition).find("few sites"), std::string::npos);
  const Theory fifty = At("50", "");
  ASSERT_TRUE(fifty.branching_value.value.has_value());
  EXPECT_NE(Plain(fifty.branching_value.condition).find("few sites"), std::string::npos);
  EXPECT_TRUE(At("70", "").few_sites);
  for (const char* sites : {"100", "200", "1000"}) {
    const Theory th = At(sites, "");
    EXPECT_FALSE(th.few_sites) << sites;
    for (const Text* condition : {&th.branching_value.condition, &th.kimura.condition,
                                  &th.takeover_time.condition, &th.dieout_time.condition})
      EXPECT_NE(Plain(*condition).find("measured"), std::string::npos)
          << sites << ": " << Plain(*condition);
  }
}

TEST(Theory, TextsPlainAndTypeset) {
  const std::string text =
      "{lambda}{*}b = 0.9800 {<=} 1, p^ is {p^}, {s12} {-} {s11} {x} {Ne}, {w22}{^2}, {unknown}";
  EXPECT_EQ(Plain(text), "lambda*b = 0.9800 <= 1, p^ is p^, s12 - s11 x Ne, w22^2, {unknown}");
  EXPECT_EQ(Typeset(text),
            "\u03bb\u00b7b = 0.9800 \u2264 1, p^ is p\u0302, s\u2081\u2082 \u2212 "
            "s\u2081\u2081 \u00d7 N\u2091, w\u2082\u2082\u00b2, {unknown}");
  // A negative number in a text is typeset with a minus sign.
  const Theory harmful = At("", "-2 4");
  EXPECT_NE(Typeset(harmful.haldane.condition).find("\u22120.0200"), std::string::npos);
  EXPECT_EQ(Plain(harmful.haldane.condition).find('{'), std::string::npos);
}

TEST(Estimate, ChancesAndTimesInOneStyle) {
  const std::pair<double, const char*> chances[] = {{0, "0"},
                                                    {0.038591004971, "0.038591"},
                                                    {0.3128313249, "0.31283"},
                                                    {1.0118107e-4, "0.00010118"},
                                                    {3.1172e-6, "3.1172e-06"},
                                                    {5.1683440055911121e-16, "5.1683e-16"},
                                                    {1, "1.0000"}};
  for (const auto& [v, text] : chances) EXPECT_EQ(ChanceText(v), text) << v;
  // 0 takeovers in 1,229,336 ended runs: the interval's top is a true bound, not 0.00000.
  EXPECT_EQ(ChanceText(Wilson(0, 1229336).high), "3.1248e-06");
  const std::pair<double, const char*> times[] = {{8.1097685692, "8.110 generations"},
                                                  {401.0653, "401.1 generations"},
                                                  {15023.9, "15,024 generations"},
                                                  {105406178.3, "1.054e+08 generations"},
                                                  {HUGE_VAL, "more than 10^308 generations"}};
  for (const auto& [v, text] : times) EXPECT_EQ(TimeText(v), text) << v;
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
