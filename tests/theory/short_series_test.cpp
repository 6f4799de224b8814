// SPDX-License-Identifier: GPL-3.0-or-later
// Many short series estimate what long ones do. The run in progress when a budget is spent is
// likelier the longer it is, and long runs are mostly takeovers: left out, it takes takeovers
// (and the longest of them) from every series, a bias that more series do not shrink. The
// long source finishes that run; its pooled estimates from series of 2,000 generations must
// agree with the values of long series, while the same runs counted by the program's rule
// (the run left out) must not, so that the fixture shows it can tell the two apart. The
// caution's estimate of that bias is checked against the bias on the same runs.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/one_run.h"
#include "engine/parameters.h"
#include "theory/estimate.h"

namespace kirveth {
namespace {

// Takeovers, dieouts and the sums of the takeover times over many series pooled, with both
// kinds' lengths binned.
struct Pooled {
  u64 takeovers = 0, dieouts = 0;
  double sum = 0.0, squares = 0.0;
  TimeHistogram takeover_lengths, dieout_lengths;

  void Add(RunEnd end, u32 m) {
    if (end == RunEnd::Takeover) {
      ++takeovers;
      sum += m;
      squares += static_cast<double>(m) * m;
      takeover_lengths.Add(m);
    } else if (end == RunEnd::Dieout) {
      ++dieouts;
      dieout_lengths.Add(m);
    }
  }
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
  Pooled finished;            // every run, the last one finished past the budget
  Pooled cut;                 // the same runs but that one, were it still going at the budget
  std::vector<u32> cut_ages;  // the generations of each run so cut, at the budget
  PooledRuns CutRuns() const {
    return {cut.takeovers,         cut.dieouts,         cut.sum, cut.squares,
            &cut.takeover_lengths, &cut.dieout_lengths, cut_ages};
  }
};

// Each run's end and length.
struct RunEnds : NullSink {
  const Series* s;
  std::vector<std::pair<RunEnd, u32>> runs;
  void mark_run_end(RunEnd end) { runs.emplace_back(end, s->m); }
};

Estimates RunShortSeries(double d12, double d11, u32 budget, u32 series, u32 seed) {
  auto s = std::make_unique<Series>();
  SetParameters({.sites = 200, .d12 = d12, .d11 = d11, .budget = budget, .delay = 0}, *s, *s);
  Estimates e;
  for (u32 t = 0; t < series; ++t) {
    StartSeries(*s, seed, RandomSource::Xoshiro, StreamNumber(seed, t));
    RunEnds sink{{}, s.get(), {}};
    u32 first = 1;  // the last run's first generation
    while (s->ma <= s->max) {
      first = s->ma;
      OneRun(*s, sink);
    }
    // The program's rule cuts off the run still going at generation `budget`.
    const bool cut = s->ma - 1 > budget;
    if (cut) e.cut_ages.push_back(budget - first + 1);
    for (std::size_t k = 0; k < sink.runs.size(); ++k) {
      e.finished.Add(sink.runs[k].first, sink.runs[k].second);
      if (!(cut && k + 1 == sink.runs.size())) e.cut.Add(sink.runs[k].first, sink.runs[k].second);
    }
  }
  return e;
}

// How far an estimate is from a value known from long series, in standard errors of the
// estimate (and of the value).
double Z(double estimate, double se, double value, double value_se) {
  return (estimate - value) / std::hypot(se, value_se);
}

// The points: series of 2,000 generations, and values known from long series.
struct Point {
  const char* deviations;
  double d12, d11;
  u32 series;
  // From long series of the same point (or exactly known), with their standard errors.
  double proportion, proportion_se;
  double mean_time, mean_time_se;
  bool short_runs;  // the takeovers are short against the budget (first-order theory holds)
};
constexpr Point kPoints[] = {
    // 32 series of 10,000,000 generations: 13.5 million runs.
    {"2,4", 2, 4, 800, 0.03880, 0.00005, 407.4, 0.14, true},
    // Neutral: the chance is the starting share 1 / (4 x 200), exactly; the mean time from
    // 48 series of 5,000,000 generations (15 million runs). Takeovers last about as long as a
    // series here.
    {"0,0", 0, 0, 1000, 1.0 / 800, 0.0, 1598.3, 6.2, false},
};

class ShortSeries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const Point& p : kPoints)
      estimates_.push_back(RunShortSeries(p.d12, p.d11, 2000, p.series, 1));
  }
  static std::vector<Estimates> estimates_;
};
std::vector<Estimates> ShortSeries::estimates_;

TEST_F(ShortSeries, AgreeWithLongSeriesWhenTheLastRunIsFinished) {
  for (std::size_t k = 0; k < std::size(kPoints); ++k) {
    const Point& c = kPoints[k];
    const Estimates& e = estimates_[k];
    SCOPED_TRACE(c.deviations);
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
    // The program's rule on the same runs: the proportion far too low, and the mean time too
    // where takeovers last as long as a series.
    EXPECT_LT(z(e.cut), -4.0) << e.cut.Proportion();
    if (!c.short_runs) {
      EXPECT_LT(z_time(e.cut), -4.0) << e.cut.Mean();
    }
  }
}

// The caution's estimate of what leaving out the last runs does, from the cut series alone,
// against what it did to the same runs: close for the proportion, and for the mean time where
// takeovers are short against the budget (where they last as long as a series, the longest
// are cut off before any ends, and the estimate of the mean time's shift falls short).
TEST_F(ShortSeries, TheCutOffEffectIsEstimatedFromTheSeries) {
  for (std::size_t k = 0; k < std::size(kPoints); ++k) {
    const Point& c = kPoints[k];
    const Estimates& e = estimates_[k];
    SCOPED_TRACE(c.deviations);
    const CutOffEffect predicted = CutOffRunsEffect(e.CutRuns());
    ASSERT_TRUE(predicted.proportion && predicted.mean_time);
    EXPECT_TRUE(predicted.Caution());
    EXPECT_NEAR(*predicted.proportion / (e.cut.Proportion() - e.finished.Proportion()), 1.0, 0.15);
    const double time_ratio = *predicted.mean_time / (e.cut.Mean() - e.finished.Mean());
    if (c.short_runs) {
      EXPECT_NEAR(time_ratio, 1.0, 0.2);
    } else {
      EXPECT_GT(time_ratio, 0.1);
      EXPECT_LT(time_ratio, 1.0);
    }
  }
}

}  // namespace
}  // namespace kirveth
