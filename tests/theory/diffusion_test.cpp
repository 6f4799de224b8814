// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers of theory against values computed independently with mpmath at 40 digits
// (tests/theory/reference_values.py prints these tables): the special functions, the
// diffusion's fixation probability and mean times, the breeding chance and the branching
// process.
#include "theory/diffusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "theory/theory.h"

namespace kirveth {
namespace {

// Relative error, with 0 against 0 as none.
double Off(double got, double want) {
  if (want == 0) return std::fabs(got);
  return std::fabs(got - want) / std::fabs(want);
}

TEST(Diffusion, SpecialFunctionsAgreeWithTheReference) {
  struct Case {
    double x, erfcx, dawson;
  };
  // Across each change of method: the series and the asymptotic forms meet near 7 (Dawson)
  // and 26 (the scaled erfc).
  const Case cases[] = {
      {0.001, 0.99887262008115141, 0.0009999993333336},
      {0.5, 0.61569034419292587, 0.4244363835020223},
      {1.0, 0.427583576155807, 0.53807950691276842},
      {3.0, 0.17900115118138995, 0.17827103061055829},
      {6.9, 0.080933623309744137, 0.073250120258635388},
      {7.1, 0.078697515341626768, 0.071142926911234728},
      {12.0, 0.046854221014893763, 0.04181287645398826},
      {25.9, 0.021767181150738211, 0.019319440936356447},
      {26.1, 0.021600627726346208, 0.019171180272569771},
      {300.0, 0.0018806214973780645, 0.0016666759260802512},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Off(ScaledErfc(c.x), c.erfcx), 2e-15) << c.x;
    EXPECT_LT(Off(Dawson(c.x), c.dawson), 4e-15) << c.x;
  }
}

// One case for each form of the integral: the mild one, c = 0 either way, c > 0 with the
// peak before, inside and beyond the range, c < 0 with the trough before, inside and beyond,
// and exponents far beyond a double's range.
TEST(Diffusion, GaussIntegralAgreesWithTheReference) {
  struct Case {
    double beta, c, L, log_j;
  };
  const Case cases[] = {
      {0.3, 0.2, 1, -0.20629827283851515},   {-0.7, 0.9, 0.5, -0.59236581301476105},
      {5, 0, 1, -1.6161986618835889},        {-5, 0, 1, 3.3838013381164111},
      {40, 30, 1, -3.7233828736405061},      {-40, 30, 1, 12.200175724965622},
      {-400, 30, 1, 364.17053602301312},     {20, -30, 1, 6.3531894825805237},
      {-20, -30, 1, 45.627579002217664},     {90, -30, 1, -4.4922597903419229},
      {1e6, 1e6, 0.5, -13.815512557954274},  {-1e6, 4e5, 1, 599987.79390735547},
      {2e3, -1e4, 0.3, 291.70720429045445},  {-2e3, -1e4, 0.3, 1491.0131159238558},
      {64, -48, 0.999, -4.1338785529986658}, {1e9, -5e8, 1e-9, -21.181940982206458},
  };
  for (const Case& c : cases) {
    // The logarithm to an absolute 1e-14 (a relative one of the integral), or to its own
    // rounding where it is large.
    EXPECT_NEAR(LogGaussIntegral(c.beta, c.c, c.L), c.log_j,
                std::max(1e-14, 4e-16 * std::fabs(c.log_j)))
        << c.beta << " " << c.c << " " << c.L;
  }
}

// At 200 sites the points of a favoured, a recessive, an underdominant, a neutral, three
// overdominant and a harmful A1; 20 sites; and 100,000 sites, where the harmful allele's
// chance is far below a double's least (0 here) but its times are not.
TEST(Diffusion, FixationChanceAndMeanTimesAgreeWithTheReference) {
  struct Case {
    int sites;
    double d12, d11, u, t1, t0, exit;  // exit: 0 where there is no balance
  };
  const Case cases[] = {
      {200, 2, 4, 0.039210560847677287, 400.06534468719188, 7.5160289518965157, 0.0},
      {200, 4, 4, 0.075642706985429566, 554.40181790079205, 6.2918656340378538, 0.0},
      {200, 0, 4, 0.0079787126292632173, 427.92588534547555, 9.221890577180861, 0.0},
      {200, -2, 4, 0.00010567306496413708, 367.10031291828771, 7.6571557353033743, 0.0},
      {200, 0, 0, 0.00125, 1598.9995830727212, 13.385955900211118, 0.0},
      {200, 4, 2, 0.074986886492288518, 15022.908932464343, 6.3364660070813305, 14776.846212450026},
      {200, 4, 0, 0.03715082791593506, 105406177.34594708, 4067026.0512521051, 105405974.69385879},
      {200, 8, 4, 0.14608731234829307, 960161.88673818103, 5.049893078114993, 960018.54157315583},
      {200, -2, -4, 5.1683440055911121e-16, 400.06534468719188, 7.5160289518965157, 0.0},
      {20, 2, 4, 0.040876788852878427, 140.57535605739277, 7.8708377307580683, 0.0},
      {100000, 2, 4, 0.039210560847676791, 1024.7497376097517, 7.4515238090533754, 0.0},
      {100000, -1, 1, 0.0, 2581.2406640517873, 8.7676324432565351, 0.0},
  };
  for (const Case& c : cases) {
    const double s12 = c.d12 / 100, s11 = c.d11 / 100, ne = 2.0 * c.sites, p = 1 / (4.0 * c.sites);
    // The rounding of the exponents (4 Ne |s| of them) bounds what any double can give.
    const double tolerance = 1e-13 + 4e-16 * 4 * ne * (std::fabs(s12) + std::fabs(s11));
    SCOPED_TRACE(std::to_string(c.sites) + " sites, " + std::to_string(c.d12) + "," +
                 std::to_string(c.d11));
    EXPECT_LT(Off(KimuraDominance(s12, s11, ne, p), c.u), tolerance);
    EXPECT_LT(Off(MeanFixationTime(s12, s11, ne, p), c.t1), tolerance);
    EXPECT_LT(Off(MeanLossTime(s12, s11, ne, p), c.t0), tolerance);
    if (c.exit > 0) {
      EXPECT_LT(Off(MeanExitTime(s12, s11, ne, s12 / (2 * s12 - s11)), c.exit), tolerance);
    }
  }
}

TEST(Diffusion, NeutralFormulasAndLimits) {
  // The closed forms of the neutral diffusion, at the share the model starts from and in
  // the middle.
  for (const double ne : {40.0, 400.0, 4e6}) {
    const double p = 1 / (2 * ne);
    EXPECT_DOUBLE_EQ(KimuraDominance(0, 0, ne, p), p);
    EXPECT_NEAR(MeanFixationTime(0, 0, ne, p), -4 * ne * (1 - p) * std::log1p(-p) / p,
                1e-12 * 4 * ne);
    EXPECT_NEAR(MeanLossTime(0, 0, ne, p), -4 * ne * p * std::log(p) / (1 - p), 1e-11);
    EXPECT_NEAR(MeanExitTime(0, 0, ne, 0.5), 4 * ne * std::log(2.0), 1e-12 * 4 * ne);
  }
  EXPECT_EQ(KimuraDominance(0.02, 0.04, 400, 0), 0.0);
  EXPECT_EQ(KimuraDominance(0.02, 0.04, 400, 1), 1.0);
  // A balance too strong for a double's time: infinite, not NaN.
  EXPECT_EQ(MeanExitTime(0.1, 0, 2e9, 0.5), HUGE_VAL);
}

TEST(Branching, BreedingChanceAgreesWithTheReference) {
  struct Case {
    int sites;
    double b;
  };
  const Case cases[] = {{1, 0.40726032392281488},   {20, 0.77164601502806142},
                        {50, 0.79493734976381034},  {99, 0.79938143856496207},
                        {200, 0.79998318060915492}, {1000, 0.79999999999999917}};
  const double w22 = std::sqrt(2.5);
  for (const Case& c : cases) EXPECT_LT(Off(BreedingChance(w22, c.sites), c.b), 1e-14) << c.sites;
  // Beyond any doubt of the cap: 2 / w22^2, as in a large colony.
  EXPECT_NEAR(BreedingChance(w22, 1000000), 0.8, 1e-15);
}

TEST(Branching, TakeoverAndLossTimeAgreeWithTheReference) {
  struct Case {
    int sites;  // 0: a large colony, b = 2 / w22^2
    double d12, takeover, loss_time;
  };
  const Case cases[] = {
      {0, 2, 0.038957683871716113, 7.1077767044379507},
      {0, 4, 0.075924008523379544, 5.8695398611521824},
      {0, 20, 0.31369833104121773, 3.4100179477283523},
      {0, 150, 0.89264475360920912, 1.7900115753955237},
      {0, -2, 0.0, 7.0744695286577306},
      {0, -20, 0.0, 3.1416888575865727},
      {200, 2, 0.038917002954534008, 7.1097685692265461},
      {50, 4, 0.063970950857846777, 6.1904217730662291},
      {20, 2, 0.0, 7.5135619171929212},  // lambda b < 1 at 20 sites
  };
  const double w22 = std::sqrt(2.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sites) + " sites, d12 " + std::to_string(c.d12));
    const Branching b = BranchingTakeover(w22 * (1 + c.d12 / 100), w22, c.sites);
    ASSERT_EQ(b.takeover.has_value(), c.takeover > 0);
    if (b.takeover) {
      EXPECT_LT(Off(*b.takeover, c.takeover), 1e-13);
    }
    ASSERT_TRUE(b.loss_time.has_value());
    EXPECT_LT(Off(*b.loss_time, c.loss_time), 1e-13);
  }
  // The critical process (lambda b = 1): the mean loss time is infinite, and none is given.
  EXPECT_FALSE(BranchingTakeover(1.25, 1, 0).loss_time.has_value());
}

}  // namespace
}  // namespace kirveth
