// SPDX-License-Identifier: GPL-3.0-or-later
// Many short series estimate what long ones do. The run in progress when a budget is spent is
// likelier the longer it is, and long runs are mostly takeovers: left out, it takes takeovers
// (and the longest of them) from every series, a bias that more series do not shrink. The
// long source finishes that run; its pooled estimates from series of 2,000 generations must
// agree with the values of long series, while the same runs counted by the program's rule
// (the run left out) must not, so that the fixture shows it can tell the two apart.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/one_run.h"
#include "engine/parameters.h"

namespace kirveth {
namespace {

// Takeovers, dieouts and the takeover times' sums of many series pooled.
struct Pooled {
  u64 takeovers = 0, dieouts = 0;
  double sum = 0.0, squares = 0.0;

  double Proportion() const {
    return static_cast<double>(takeovers) / static_cast<double>(takeovers + dieouts);
  }
  double Mean() const { return sum / static_cast<double>(takeovers); }
  double MeanError() const {
    const double k = static_cast<double>(takeovers);
    return std::sqrt((squares - sum * sum / k) / (k - 1) / k);
  }
};

struct Estimates {
  Pooled finished;  // every run, the last one finished past the budget
  Pooled cut;       // the same runs but that one, were it still going at the budget
};

Estimates ShortSeries(double d12, double d11, u32 budget, u32 series, u32 seed) {
  auto s = std::make_unique<Series>();
  SetParameters({.sites = 200, .d12 = d12, .d11 = d11, .budget = budget, .delay = 0}, *s, *s);
  Estimates e;
  for (u32 t = 0; t < series; ++t) {
    StartSeries(*s, seed, RandomSource::Xoshiro, StreamNumber(seed, t));
    NullSink sink;
    RunEnd last = RunEnd::InProgress;
    while (s->ma <= s->max) last = OneRun(*s, sink);
    for (Pooled* p : {&e.finished, &e.cut}) {
      p->takeovers += s->A2Ext;
      p->dieouts += s->A1Ext;
      p->sum += static_cast<double>(s->sum_m);
      p->squares += s->sum_mm;
    }
    // The program's rule cuts off the run still going at generation `budget`.
    if (s->ma - 1 > budget) {
      if (last == RunEnd::Takeover) {
        --e.cut.takeovers;
        e.cut.sum -= s->m;
        e.cut.squares -= static_cast<double>(s->m) * s->m;
      } else if (last == RunEnd::Dieout) {
        --e.cut.dieouts;
      }
    }
  }
  return e;
}

// How far an estimate is from a value known from long series, in standard errors of the
// estimate (and of the value).
double Z(double estimate, double se, double value, double value_se) {
  return (estimate - value) / std::hypot(se, value_se);
}

TEST(ShortSeries, AgreeWithLongSeriesWhenTheLastRunIsFinished) {
  struct Case {
    const char* name;
    double d12, d11;
    u32 series;
    // From long series of the same point (or exactly known), with their standard errors.
    double proportion, proportion_se;
    double mean_time, mean_time_se;
    bool time_tells;  // the mean time of series this short is biased by many standard errors
  };
  const Case cases[] = {
      // 32 series of 10,000,000 generations: 13.5 million runs.
      {"2,4", 2, 4, 800, 0.03880, 0.00005, 407.4, 0.14, false},
      // Neutral: the chance is the starting share 1 / (4 x 200), exactly; the mean time from
      // 48 series of 5,000,000 generations (15 million runs).
      {"0,0", 0, 0, 1000, 1.0 / 800, 0.0, 1598.3, 6.2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Estimates e = ShortSeries(c.d12, c.d11, 2000, c.series, 1);
    const auto z = [&](const Pooled& p) {
      const double n = static_cast<double>(p.takeovers + p.dieouts);
      return Z(p.Proportion(), std::sqrt(c.proportion * (1 - c.proportion) / n), c.proportion,
               c.proportion_se);
    };
    const auto z_time = [&](const Pooled& p) {
      return Z(p.Mean(), p.MeanError(), c.mean_time, c.mean_time_se);
    };
    EXPECT_LT(std::fabs(z(e.finished)), 3.0) << e.finished.Proportion();
    EXPECT_LT(std::fabs(z_time(e.finished)), 3.0) << e.finished.Mean();
    EXPECT_LT(z(e.cut), -4.0) << e.cut.Proportion();
    if (c.time_tells) {
      EXPECT_LT(z_time(e.cut), -4.0) << e.cut.Mean();
    }
  }
}

}  // namespace
}  // namespace kirveth
