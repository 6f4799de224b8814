// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson's tally of a series against the series' own statistics, kirveth-batch's theory
// and the per-run file.
#include "lesson/tally.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "batch/options.h"
#include "control/replies.h"
#include "engine/statistics.h"
#include "theory/theory.h"

namespace kirveth::lesson {
namespace {

using json = nlohmann::json;

// A series from the dialogue's replies, ready for its first run.
std::unique_ptr<Series> Ready(const Replies& replies, u32 seed) {
  // The same Series goes in as both the second and the third argument, so the replies end up in
  // the object that StartSeries then seeds. The parameters must be in place before that call.
  auto s = std::make_unique<Series>();
  GetParameterValues(replies, *s, *s);
  StartSeries(*s, seed);
  return s;
}

TEST(Tally, AgreesWithTheSeriesStatistics) {
  for (const char* sites : {"201", "3"}) {
    auto s = Ready({sites, "2 4", "0"}, 4242);
    Tally tally;
    // The tally has to hear of the series before its first run. RunEnded then feeds it one row at
    // a time while the series keeps its own counters, so the two sides reach their totals
    // separately.
    tally.SeriesBegan(*s);
    NullSink sink;
    ASSERT_TRUE(RunSeriesReporting(*s, sink, [&](const RunRow& r) { tally.RunEnded(*s, r); }));
    // This fills in prop, mean_m and se_m, which the checks below read, so it must follow the last
    // run.
    ComputeStatistics(*s, s->num, 0.0);

    const json st = json::parse(tally.StateJson());
    EXPECT_EQ(st["runs"], s->runs) << sites;
    EXPECT_EQ(st["takeovers"], s->A2Ext);
    EXPECT_EQ(st["dieouts"], s->A1Ext);
    EXPECT_EQ(st["slow_dieouts"], s->slowdie);
    EXPECT_EQ(st["crashes"], s->crashes);
    EXPECT_EQ(st["runs_in_progress"], s->RunInProg);
    // The field ma stands one past the last generation, hence the minus one.
    EXPECT_EQ(st["generations"], s->ma - 1);
    EXPECT_TRUE(st["complete"]);
    // A standard error needs two takeover times. With fewer there would be no number to compare,
    // so the test stops here.
    ASSERT_GT(s->A2Ext, 1) << sites;
    EXPECT_EQ(st["takeover_proportion"].get<double>(), s->prop);
    EXPECT_NEAR(st["takeover_time"]["mean"].get<double>(), s->mean_m, 1e-9);
    EXPECT_NEAR(st["takeover_time"]["se"].get<double>(), s->se_m, 1e-9);
    // The interval's trials are the ended runs, takeovers plus dieouts. Runs in progress and
    // crashes do not count, so s->runs would be the wrong total.
    const Interval w = Wilson(s->A2Ext, s->A2Ext + s->A1Ext);
    EXPECT_EQ(st["wilson95"][0].get<double>(), w.low);
    EXPECT_EQ(st["wilson95"][1].get<double>(), w.high);

    // The history ends at the estimate now, its points in order of ended runs.
    const json& history = st["history"];
    ASSERT_GT(history.size(), 10u);
    EXPECT_EQ(history[0][0], 1);
    for (std::size_t i = 1; i < history.size(); ++i) EXPECT_LT(history[i - 1][0], history[i][0]);
    EXPECT_EQ(history.back()[0], st["ended_runs"]);
    EXPECT_EQ(history.back()[1], st["takeover_proportion"]);
    EXPECT_EQ(history.back()[2], st["wilson95"][0]);

    // Both histograms share their edges and hold every takeover and dieout.
    const json& h = st["histograms"];
    ASSERT_EQ(h["edges"].size(), h["takeover"].size() + 1);
    ASSERT_EQ(h["dieout"].size(), h["takeover"].size());
    // Index 0 sums the takeovers and index 1 the dieouts. Equality with the series' counters shows
    // that no run fell outside the outer edges or was counted in two bins.
    u64 sums[2] = {};
    for (std::size_t b = 0; b < h["takeover"].size(); ++b) {
      sums[0] += h["takeover"][b].get<u64>();
      sums[1] += h["dieout"][b].get<u64>();
    }
    EXPECT_EQ(sums[0], static_cast<u64>(s->A2Ext));
    EXPECT_EQ(sums[1], static_cast<u64>(s->A1Ext));
  }
}

// What became of the run in progress at the budget: finished with the long source (the
// series then past its budget), cut off with the program's, where the tally says whether the
// series is short enough for leaving that run out to show.
TEST(Tally, SaysWhatBecameOfTheLastRun) {
  struct Case {
    const char* name;
    RandomSource source;
    u32 budget;
    bool is_short;
  };
  const Case cases[] = {
      {"long source", RandomSource::Xoshiro, 20000, false},
      {"classic, short", RandomSource::Classic, 20000, true},
      {"classic, long", RandomSource::Classic, 400000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<Series>();
    GetParameterValues({"200", "2 4", "0"}, *s, *s);
    s->max = c.budget;
    StartSeries(*s, 12, c.source);
    Tally tally;
    tally.SeriesBegan(*s);
    NullSink sink;
    ASSERT_TRUE(RunSeriesReporting(*s, sink, [&](const RunRow& r) { tally.RunEnded(*s, r); }));
    const json st = json::parse(tally.StateJson());
    EXPECT_TRUE(st["complete"]);
    EXPECT_EQ(st["generations"], s->ma - 1);
    const json& last = st["last_run"];
    EXPECT_EQ(last["finished"], c.source == RandomSource::Xoshiro);
    if (c.source == RandomSource::Xoshiro) {
      EXPECT_GT(st["generations"].get<u64>(), c.budget);
      EXPECT_EQ(st["runs_in_progress"], 0);
      EXPECT_FALSE(last.contains("short"));
    } else {
      EXPECT_EQ(st["generations"], c.budget);
      EXPECT_LT(last["proportion_effect"].get<double>(), 0.0);
      EXPECT_EQ(last["short"], c.is_short);
    }
  }
}

TEST(Tally, BeforeAnyRunNothingIsDefined) {
  auto s = Ready({"", "", ""}, 1);
  Tally tally;
  EXPECT_EQ(tally.theory_json(), "null");
  tally.SeriesBegan(*s);
  const json st = json::parse(tally.StateJson());
  EXPECT_EQ(st["runs"], 0);
  EXPECT_TRUE(st["takeover_proportion"].is_null());
  EXPECT_TRUE(st["wilson95"].is_null());
  EXPECT_TRUE(st["takeover_time"]["mean"].is_null());
  EXPECT_FALSE(st["complete"]);
  EXPECT_TRUE(st["histograms"]["takeover"].empty());
  EXPECT_TRUE(st["history"].empty());
  EXPECT_EQ(tally.TakeRunsCsv(), kRunsHeader);
  EXPECT_EQ(tally.TakeRunsCsv(), "");
}

// Taken a piece at a time as the runs go (here after every seventh run, and once more at the
// end), the rows are the per-run file byte for byte; a new series starts a file of its own.
TEST(Tally, CsvTakenAsTheRunsGoIsThePerRunFile) {
  auto a = Ready({"101", "5 10", "0"}, 77);
  auto b = Ready({"101", "5 10", "0"}, 77);
  Tally tally;
  const u64 first = tally.series();
  tally.SeriesBegan(*a);
  EXPECT_NE(tally.series(), first);
  NullSink sink;
  std::string taken;
  int pieces = 0;
  ASSERT_TRUE(RunSeriesReporting(*a, sink, [&](const RunRow& r) {
    tally.RunEnded(*a, r);
    if (r.run % 7 == 0) {
      taken += tally.TakeRunsCsv();
      ++pieces;
    }
  }));
  taken += tally.TakeRunsCsv();
  ASSERT_GT(pieces, 1);

  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  std::fputs(kRunsHeader, file);
  ASSERT_TRUE(RunSeriesWithRows(*b, sink, file));
  std::fclose(file);
  EXPECT_EQ(taken, std::string(text, size));
  std::free(text);

  // Rows not taken when the next series begins are that series' no longer.
  RunRow row;
  row.run = 1;
  tally.RunEnded(*a, row);
  const u64 before = tally.series();
  tally.SeriesBegan(*a);
  EXPECT_NE(tally.series(), before);
  EXPECT_EQ(tally.TakeRunsCsv(), kRunsHeader);
}

// The theory for the dialogue's replies, as the page shows it before the series, is the theory
// of kirveth-batch's parameters for the same site count and deviations (the browser tests
// compare it with the command's output).
TEST(Tally, TheoryIsKirvethBatchs) {
  struct Case {
    const char* sites;
    const char* d12;
    const char* d11;
  };
  for (const Case c : {Case{"200", "2", "4"}, Case{"200", "0", "0"}, Case{"200", "-2", "-4"},
                       Case{"5", "2", "4"}, Case{"1000", "4", "0"}}) {
    auto base = std::make_unique<Series>();
    batch::Deviation deviation;
    ASSERT_FALSE(batch::ParseDeviations(std::string(c.d12) + "," + c.d11, deviation));
    ASSERT_FALSE(batch::MakeParameters(std::atoi(c.sites), deviation, 1000, *base));
    const Theory th = Predict(*base);

    const std::string deviations = std::string(c.d12) + " " + c.d11;
    auto replied = std::make_unique<Series>();
    GetParameterValues(Replies{c.sites, deviations, "0"}, *replied, *replied);
    const json lesson = json::parse(TheoryJson(static_cast<const Parameters&>(*replied)));
    const json& t = lesson["theory"];
    const std::string name = std::string(c.sites) + " " + deviations;
    if (th.branching.takeover) {
      EXPECT_EQ(t["branching"]["takeover"].get<double>(), *th.branching.takeover) << name;
    } else {
      EXPECT_TRUE(t["branching"]["takeover"].is_null()) << name;
    }
    EXPECT_EQ(t["branching"]["condition"], Plain(BranchingCondition(th.branching))) << name;
    if (th.kimura.value) {
      EXPECT_EQ(t["kimura_u"].get<double>(), *th.kimura.value) << name;
    } else {
      EXPECT_TRUE(t["kimura_u"].is_null()) << name;
    }
    EXPECT_EQ(t["s"].get<double>(), th.s) << name;
    EXPECT_EQ(lesson["parameters"]["sites"], base->num) << name;
    EXPECT_EQ(lesson["parameters"]["fertility"]["12"].get<double>(), base->w[0]) << name;
  }
}

// The page's wording of the theory comes beside the English, which stays as the files have
// it: the series' tally and the replies' theory both add it where the tally is given one.
TEST(Tally, ShowsTheTheoryInThePagesWordingBesideTheEnglish) {
  static const std::string comma = ",";
  const Wording page{.translate = [](const char* msgid) -> const char* {
                       return std::string(msgid) == "%s generations" ? "%s Generationen" : msgid;
                     },
                     .decimal_mark = []() -> const std::string& { return comma; },
                     .typeset = true,
                     .powers = true};
  auto s = Ready({"200", "2 4", "0"}, 7);
  Tally english, shown(&page);
  for (int i = 0; i < 2; ++i) {  // and again for the next series, as after a restart
    english.SeriesBegan(*s);
    shown.SeriesBegan(*s);
  }
  const json plain = json::parse(english.theory_json()), doc = json::parse(shown.theory_json());
  EXPECT_FALSE(plain.contains("shown"));
  EXPECT_EQ(doc["theory"], plain["theory"]);
  EXPECT_EQ(doc["parameters"], plain["parameters"]);
  EXPECT_EQ(json::parse(TheoryJson(*s, &page)), doc);

  const json& times = doc["shown"]["times"]["takeover"];
  EXPECT_EQ(plain["theory"]["times"]["takeover"]["value_text"], "401.1 generations");
  EXPECT_EQ(times["value"], "401,1 Generationen");
  std::string chance = plain["theory"]["predictions"]["branching"]["value_text"];
  chance.replace(chance.find('.'), 1, ",");
  EXPECT_EQ(doc["shown"]["predictions"]["branching"]["value"], chance);
  EXPECT_EQ(doc["shown"]["meaning"], plain["theory"]["meaning_typeset"]);
  EXPECT_NE(doc["shown"]["predictions"]["kimura"]["condition"].get<std::string>().find("Nₑ"),
            std::string::npos);
  EXPECT_TRUE(doc["shown"]["predictions"]["haldane"]["value"].is_string());
}

}  // namespace
}  // namespace kirveth::lesson
