// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/one_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/replies.h"
#include "engine/poisson.h"
#include "engine/statistics.h"

namespace kirveth {
namespace {

// Records the loop's calls; optionally reports the window closed at a given yield.
struct RecordingSink {
  std::string calls;  // y = yield, c = next column, p = plot point, T/D/C = end marks
  std::vector<std::pair<u32, u32>> points;
  u64 close_at_yield = 0;  // 0: never
  u64 yields = 0;

  bool yield() {
    calls += 'y';
    return ++yields == close_at_yield;
  }
  bool next_column() {
    calls += 'c';
    return false;
  }
  void plot_point(u64 nA2, u64 nn) {
    calls += 'p';
    points.emplace_back(nA2, nn);
  }
  void mark_run_end(RunEnd e) { calls += "TDC?"[static_cast<int>(e)]; }
};

Series& Fresh(const char* sites = "200", const char* deviations = "2 4",
              RandomSource source = RandomSource::Classic) {
  static Series s;
  s = Series{};
  GetParameterValues({sites, deviations, "0"}, s, s);
  StartSeries(s, 1, source);
  return s;
}

void SetStart(Series& s, std::initializer_list<u32> ni) {
  int k = 0;
  for (u32 c : ni) s.ni[k++] = c;
}

// Runs decided in their first generation, by the initial population alone.
struct FirstGenerationCase {
  const char* name;
  std::initializer_list<u32> ni;
  RunEnd end;
  const char* calls;
};

TEST(OneRun, ClassifiesCrashBeforeDieoutBeforeTakeover) {
  const FirstGenerationCase cases[] = {
      {"nobody", {0, 0, 0, 0, 0, 0}, RunEnd::Crash, "ycC"},
      {"no A1", {0, 0, 5, 0, 0, 5}, RunEnd::Dieout, "ycD"},
      {"no A2", {0, 5, 0, 0, 5, 0}, RunEnd::Takeover, "ycT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Series& s = Fresh();
    SetStart(s, c.ni);
    RecordingSink sink;
    EXPECT_EQ(OneRun(s, sink), c.end);
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_EQ(s.m, 1u);
    EXPECT_EQ(s.ma, 2u);
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.crashes, c.end == RunEnd::Crash ? 1 : 0);
    EXPECT_EQ(s.A1Ext, c.end == RunEnd::Dieout ? 1 : 0);
    EXPECT_EQ(s.A2Ext, c.end == RunEnd::Takeover ? 1 : 0);
    EXPECT_EQ(s.sum_m, c.end == RunEnd::Takeover ? 1 : 0);
  }
}

TEST(OneRun, NoPairMeansAClearedGenerationAndACrash) {
  // Only males, both alleles present: no pair forms, the population is cleared, and the
  // next generation ends the run as a crash, not as a dieout.
  Series& s = Fresh();
  SetStart(s, {0, 0, 0, 1, 0, 3});
  RecordingSink sink;
  EXPECT_EQ(OneRun(s, sink), RunEnd::Crash);
  EXPECT_EQ(sink.calls, "ycpycC");
  EXPECT_EQ(s.m, 2u);
  EXPECT_EQ(s.crashes, 1);
  EXPECT_EQ(s.A1Ext, 0);
  EXPECT_EQ(s.min_genes, 0u);
  EXPECT_EQ(s.nmax, 200u);  // the males (4) never exceed the start value
  EXPECT_EQ(s.draws, 0u);
  ASSERT_EQ(sink.points.size(), 1u);
  EXPECT_EQ(sink.points[0], (std::pair<u32, u32>{7, 8}));
}

TEST(OneRun, BudgetEndingWithAnAlleleLostCountsTheOutcome) {
  Series& s = Fresh();
  SetStart(s, {0, 0, 5, 0, 0, 5});
  s.max = 1;
  RecordingSink sink;
  EXPECT_EQ(OneRun(s, sink), RunEnd::Dieout);
  EXPECT_EQ(s.RunInProg, 0u);
  EXPECT_EQ(s.ma, 2u);
}

TEST(OneRun, BudgetEndingInAContinuingGenerationLeavesARunInProgress) {
  Series& s = Fresh();
  s.max = 1;
  const u32 start = s.randint;
  RecordingSink sink;
  EXPECT_EQ(OneRun(s, sink), RunEnd::InProgress);
  EXPECT_EQ(sink.calls, "yc");  // counted, but no dot, no mark, no breeding
  EXPECT_EQ(s.RunInProg, 1u);
  EXPECT_EQ(s.m, 1u);
  EXPECT_EQ(s.randint, start);
  EXPECT_EQ(s.nmax, 200u);
  EXPECT_EQ(s.min_genes, 800u);
}

// The runs of a series that end (a run cut off gets no end mark), by outcome and length.
struct RunLog {
  std::vector<std::pair<RunEnd, u32>> runs;
  const Series* s = nullptr;
  bool yield() { return false; }
  bool next_column() { return false; }
  void plot_point(u64 nA2, u64 nn) { ASSERT_TRUE(nA2 > 0 && nA2 < nn); }
  void mark_run_end(RunEnd e) { runs.emplace_back(e, s->m); }
};

// The long source finishes the run that the budget would cut off, and starts none after it:
// the same series as the program's rule up to the budget, then that run to its end.
TEST(OneRun, TheLongSourceFinishesTheRunInProgressAtTheBudget) {
  for (const u32 budget : {1u, 2u, 300u}) {
    SCOPED_TRACE(budget);
    Series& s = Fresh("200", "2 4", RandomSource::Xoshiro);
    s.max = budget;
    RunLog log;
    log.s = &s;
    ASSERT_TRUE(RunSeries(s, log));
    ASSERT_FALSE(log.runs.empty());
    EXPECT_EQ(s.RunInProg, 0u);
    EXPECT_EQ(s.runs, log.runs.size());
    u32 generations = 0;
    for (auto [end, m] : log.runs) generations += m;
    EXPECT_EQ(s.ma - 1, generations);
    EXPECT_GT(s.ma - 1, budget - 1) << "the last run began within the budget";
    EXPECT_LE(s.ma - 1 - log.runs.back().second, budget - 1);
  }
  // The first run of this stream outlasts a budget of 2 (its second generation continues):
  // finished, it is longer than the budget.
  Series& s = Fresh("200", "2 4", RandomSource::Xoshiro);
  s.max = 2;
  NullSink sink;
  const RunEnd end = OneRun(s, sink);
  EXPECT_NE(end, RunEnd::InProgress);
  EXPECT_GT(s.m, 2u);
}

// A run that the long source finishes is still cut off, in progress, where a series must end:
// at the finish limit (a balance held by overdominance outlasts any budget), and where the
// series counter could count no further generation.
TEST(OneRun, AFinishedRunIsCutOffAtTheFinishLimitAndTheCounterEnd) {
  struct Case {
    const char* name;
    const char* sites;
    const char* deviations;
    u32 max, ma;  // the budget and the series counter at the run's start
    u32 m;        // the run's generations when it is cut off
  };
  const Case cases[] = {
      {"finish limit", "50", "50 0", 1, 1, 50 * kFinishLimitPerSite},
      {"counter end", "200", "2 4", 4294967294u, 4294967290u, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Series& s = Fresh(c.sites, c.deviations, RandomSource::Xoshiro);
    const u32 half = static_cast<u32>(s.num / 2);
    SetStart(s, {half, half / 2, half / 2, half, half / 2, half / 2});  // at the balance
    s.max = c.max;
    s.ma = c.ma;
    NullSink sink;
    EXPECT_EQ(OneRun(s, sink), RunEnd::InProgress);
    EXPECT_EQ(s.m, c.m);
    EXPECT_EQ(s.RunInProg, 1u);
    EXPECT_EQ(s.ma, c.ma + c.m);
  }
}

TEST(OneRun, AStopEndsTheRunBeforeTheGenerationIsCounted) {
  Series& s = Fresh();
  SetStart(s, {100, 0, 100, 100, 0, 100});  // far from losing either allele
  s.max = 5000000;
  RecordingSink sink;
  sink.close_at_yield = 3;
  EXPECT_EQ(OneRun(s, sink), RunEnd::Stopped);
  EXPECT_EQ(sink.calls, "ycpycpy");
  EXPECT_EQ(s.m, 2u);
  EXPECT_EQ(s.ma, 3u);
}

// Every run of real series, recorded by outcome and length, against the counters: the
// slow-dieout boundary (200 generations is not slow, 201 is) must be met on the way.

TEST(OneRun, CountersAgreeWithEveryRunAcrossTheSlowDieoutBoundary) {
  bool met200 = false, met201 = false;
  for (u32 seed = 1; seed <= 40 && !(met200 && met201); ++seed) {
    Series& s = Fresh("100", "0 0");  // neutral: long dieouts are common enough
    s.seed = s.randint = seed;
    s.max = 400000;
    RunLog log;
    log.s = &s;
    RunSeries(s, log);
    i32 takeovers = 0, dieouts = 0, crashes = 0;
    u32 slow = 0, slowsum = 0;
    i32 sum_m = 0;
    double sum_mm = 0;
    for (auto [end, m] : log.runs) {
      if (end == RunEnd::Crash) ++crashes;
      if (end == RunEnd::Takeover) {
        ++takeovers;
        sum_m += m;
        sum_mm += double(m) * m;
      }
      if (end == RunEnd::Dieout) {
        ++dieouts;
        if (m > 200) ++slow, slowsum += m;
        met200 |= m == 200;
        met201 |= m == 201;
      }
    }
    ASSERT_EQ(s.A2Ext, takeovers);
    ASSERT_EQ(s.A1Ext, dieouts);
    ASSERT_EQ(s.crashes, crashes);
    ASSERT_EQ(s.slowdie, slow);
    ASSERT_EQ(s.slowdiesum, slowsum);
    ASSERT_EQ(s.sum_m, sum_m);
    ASSERT_EQ(s.sum_mm, sum_mm);
    ASSERT_EQ(static_cast<u32>(s.runs), log.runs.size() + s.RunInProg);
    ASSERT_LE(s.RunInProg, 1u);
    ASSERT_EQ(s.ma - 1, s.max);
  }
  EXPECT_TRUE(met200);
  EXPECT_TRUE(met201);
}

// Any run is replayed alone from where it began: the generator state with the program's
// source, the block of the series' stream with the long one.
TEST(OneRun, EveryRunReplaysFromItsStart) {
  for (const RandomSource source : {RandomSource::Classic, RandomSource::Xoshiro}) {
    auto s = std::make_unique<Series>();
    SetParameters({.delay = 0}, *s, *s);
    s->max = 30000;
    StartSeries(*s, 321, source, StreamNumber(321, 4));
    struct Run {
      u64 start;
      RunEnd end;
      u32 m;
    };
    std::vector<Run> runs;
    NullSink sink;
    while (s->ma <= s->max) {
      const RunEnd end = OneRun(*s, sink);
      runs.push_back({s->run_start, end, s->m});
    }
    ASSERT_GT(runs.size(), 100u);
    int takeovers = 0;
    for (std::size_t k = 0; k < runs.size(); k += 7) {
      if (runs[k].end == RunEnd::InProgress) continue;
      auto replay = std::make_unique<Series>();
      SetParameters({.delay = 0}, *replay, *replay);
      StartSeries(*replay, 321, source, StreamNumber(321, 4));
      ResumeDraws(*replay, runs[k].start);
      EXPECT_EQ(OneRun(*replay, sink), runs[k].end) << RandomSourceName(source) << " run " << k;
      EXPECT_EQ(replay->m, runs[k].m) << RandomSourceName(source) << " run " << k;
      takeovers += runs[k].end == RunEnd::Takeover;
    }
    EXPECT_GT(takeovers, 0) << "a long run among those replayed";
  }
}

}  // namespace
}  // namespace kirveth
