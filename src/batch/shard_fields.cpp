// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/shard_fields.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "batch/options.h"
#include "engine/parameters.h"
#include "engine/statistics.h"

namespace kirveth::batch::shard {

// A value as a message shows it: short, whatever it holds.
std::string Shown(const json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// The run's description, every value checked against its option's own limits.
RunPlan PlanOf(const Fields& f, const json& run) {
  RunPlan plan;
  const json& sites = f.List(run, "run", "sites");
  if (sites.empty()) f.Fail("run.sites", "must hold one site count or more");
  for (std::size_t i = 0; i < sites.size(); ++i) {
    u32 value = 0;
    f.AsOption(sites[i], Fields::Item("run.sites", i), [&](const std::string& text) {
      return ParseWhole("--sites", text, 1, kMaxSites, value);
    });
    plan.sites.push_back(static_cast<i32>(value));
  }
  const json& deviations = f.List(run, "run", "deviations");
  if (deviations.empty()) f.Fail("run.deviations", "must hold one pair or more");
  for (std::size_t i = 0; i < deviations.size(); ++i) {
    const json& pair = deviations[i];
    const std::string field = Fields::Item("run.deviations", i);
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      f.Fail(field, "must be a pair of decimal numbers, as texts");
    Deviation d;
    const std::string a = pair[0].get<std::string>(), b = pair[1].get<std::string>();
    f.AsOption(json(a + "," + b), field, [&](const std::string& text) {
      auto error = ParseDeviations(text, d);
      if (!error && (d.text12 != a || d.text11 != b))
        error = "--deviations: expected two decimal numbers, got '" + text + "'";
      return error;
    });
    plan.deviations.push_back(d);
  }
  f.AsOption(f.At(run, "run", "generations"), "run.generations", [&](const std::string& text) {
    return ParseWhole("--generations", text, 1, kMaxGenerations, plan.generations);
  });
  f.AsOption(f.At(run, "run", "first_seed"), "run.first_seed", [&](const std::string& text) {
    return ParseWhole("--seed", text, 0, kMaxSeed, plan.first_seed);
  });
  f.AsOption(f.At(run, "run", "series"), "run.series", [&](const std::string& text) {
    return ParseWhole("--series", text, 1, kMaxSeries, plan.series);
  });
  const json& reports = f.At(run, "run", "reports");
  if (!reports.is_boolean()) f.Fail("run.reports", "must be true or false");
  plan.reports = reports.get<bool>();
  // Documents from before the long source drew from the program's one.
  plan.random = RandomSource::Classic;
  if (run.contains("random")) {
    const json& random = run.at("random");
    const auto source =
        random.is_string() ? RandomSourceNamed(random.get<std::string>()) : std::nullopt;
    if (!source) f.Fail("run.random", std::string("must be one of ") + kRandomSourceNames);
    plan.random = *source;
  }
  // Documents from before the counts engine made every generation with draws.
  plan.engine = EngineChoice::Draws;
  if (run.contains("engine")) {
    const json& engine = run.at("engine");
    const auto choice =
        engine.is_string() ? EngineChoiceNamed(engine.get<std::string>()) : std::nullopt;
    if (!choice) f.Fail("run.engine", std::string("must be one of ") + kEngineChoiceNames);
    plan.engine = *choice;
  }
  if (plan.engine == EngineChoice::Counts && plan.random != RandomSource::Xoshiro)
    f.Fail("run.engine", "counts only with xoshiro");
  const i32 most_sites = MostSites(plan.random, plan.engine);
  for (const i32 sites : plan.sites)
    if (sites > most_sites)
      f.Fail("run.sites",
             "at most " + std::to_string(most_sites) + " with the draws engine and xoshiro");
  if (auto error = CheckRunSize(plan.PointCount(), plan.series)) f.Fail("run", *error);
  return plan;
}

namespace {

// A counter of a series, with the largest value its type holds.
struct CountField {
  const char* name;
  u64 max;
  void (*set)(RunStatistics&, u64);
};

template <auto Member>
CountField Count(const char* name) {
  using T = std::remove_cvref_t<decltype(std::declval<RunStatistics&>().*Member)>;
  return {name, static_cast<u64>(std::numeric_limits<T>::max()),
          [](RunStatistics& st, u64 value) { st.*Member = static_cast<T>(value); }};
}

const std::vector<CountField>& SeriesCounts() {
  static const std::vector<CountField> counts = {
      Count<&RunStatistics::runs>("runs"),
      Count<&RunStatistics::A2Ext>("A2Ext"),
      Count<&RunStatistics::A1Ext>("A1Ext"),
      Count<&RunStatistics::crashes>("crashes"),
      Count<&RunStatistics::RunInProg>("RunInProg"),
      Count<&RunStatistics::slowdie>("slowdie"),
      Count<&RunStatistics::slowdiesum>("slowdiesum"),
      Count<&RunStatistics::sumsumA1>("sumsumA1"),
      Count<&RunStatistics::sumsumA11>("sumsumA11"),
      Count<&RunStatistics::sumsumA12>("sumsumA12"),
      Count<&RunStatistics::sum_m>("sum_m"),
      Count<&RunStatistics::m>("m"),
      Count<&RunStatistics::ma>("ma"),
      Count<&RunStatistics::min_genes>("min_genes"),
      Count<&RunStatistics::nmax>("nmax"),
  };
  return counts;
}

TimeSums SumsOf(const Fields& f, const json& series, const std::string& at, const char* key) {
  const json& sums = f.List(series, at, key);
  const std::string field = Fields::Join(at, key);
  if (sums.size() != 3) f.Fail(field, "must be [count, sum, sum of squares]");
  const u64 top = std::numeric_limits<u64>::max();
  return {f.Whole(sums[0], field + "[0]", 0, top), f.Whole(sums[1], field + "[1]", 0, top),
          f.Whole(sums[2], field + "[2]", 0, top)};
}

}  // namespace

// One series' counters, checked one by one and against each other.
SeriesResult SeriesOf(const Fields& f, const json& j, const std::string& at, const RunPlan& plan,
                      i32 num) {
  SeriesResult r;
  RunStatistics& st = r.st;
  for (const CountField& c : SeriesCounts()) c.set(st, f.Whole(j, at, c.name, 0, c.max));
  st.sum_mm = f.Real(j, at, "sum_mm");
  r.seed = static_cast<u32>(f.Whole(j, at, "seed", 0, kMaxSeed));
  r.randint = static_cast<u32>(f.Whole(j, at, "final_randint", 0, 4294967295u));
  if (j.contains("final_block"))
    r.blocks = f.Whole(j, at, "final_block", 0, std::numeric_limits<u64>::max());
  r.source = plan.random;
  r.engine = plan.EngineAt(num);
  r.draws = f.Whole(j, at, "draws", 0, std::numeric_limits<u64>::max());
  r.seconds = f.Real(j, at, "seconds");
  r.takeover_times = SumsOf(f, j, at, "takeover_times");
  r.dieout_times = SumsOf(f, j, at, "dieout_times");
  if (j.contains("report")) {
    const json& report = j.at("report");
    const bool digits =
        report.is_string() && !report.get_ref<const std::string&>().empty() &&
        report.get_ref<const std::string&>().size() <= 10 &&
        report.get_ref<const std::string&>().find_first_not_of("0123456789") == std::string::npos;
    if (!digits) f.Fail(Fields::Join(at, "report"), "must be the number of an analysis file");
    r.report = report.get<std::string>();
  }

  const u64 budget = plan.generations;
  const auto rule = [&](bool holds, const char* field, const std::string& text) {
    if (!holds) f.Fail(Fields::Join(at, field), text);
  };
  // Every run starts within the budget, one generation after another at least, so no count
  // of runs exceeds the budget: that holds every sum and product of the rules below within
  // 64 bits.
  for (const auto& [field, count] : {std::pair<const char*, u64>{"runs", st.runs},
                                     {"A2Ext", st.A2Ext},
                                     {"A1Ext", st.A1Ext},
                                     {"crashes", st.crashes},
                                     {"slowdie", st.slowdie}})
    rule(count <= budget, field,
         "must not exceed the run's generations (" + std::to_string(budget) +
             "), as every run takes one at least");
  const u64 ended = st.A2Ext + st.A1Ext + st.crashes + st.RunInProg;
  rule(st.RunInProg <= 1, "RunInProg", "must be 0 or 1 (the run cut off by the budget)");
  rule(st.runs == ended, "runs",
       "must equal A2Ext + A1Ext + crashes + RunInProg (" + std::to_string(ended) + ")");
  // The series' generations: the budget, and where the source finishes the last run, that
  // run's generations past it (it began within the budget).
  if (FinishesLastRun(plan.random))
    rule(st.ma > budget && st.ma - st.m <= budget, "ma",
         "must be past the run's generations (" + std::to_string(budget) +
             ") by less than m, the last run's generations (that run began within them)");
  else
    rule(st.ma == budget + 1, "ma",
         "must be the run's generations + 1 (" + std::to_string(budget + 1) + ")");
  const u64 generations = st.ma - u64{1};  // simulated
  rule(st.m <= generations, "m", "must not exceed the series' generations");
  rule(r.takeover_times.count == st.A2Ext, "takeover_times",
       "its count must equal A2Ext, the takeovers");
  rule(r.dieout_times.count == st.A1Ext, "dieout_times", "its count must equal A1Ext, the dieouts");
  rule(r.takeover_times.sum == st.sum_m, "sum_m", "must equal the sum of takeover_times");
  // Every time is from 1 to the series' generations.
  rule(r.takeover_times.sum >= r.takeover_times.count &&
           r.takeover_times.sum <= r.takeover_times.count * generations,
       "takeover_times", "its sum must lie between its count and count x generations");
  rule(r.dieout_times.sum >= r.dieout_times.count &&
           r.dieout_times.sum <= r.dieout_times.count * generations,
       "dieout_times", "its sum must lie between its count and count x generations");
  // The runs of a series share its generations.
  rule(r.takeover_times.sum <= generations &&
           r.dieout_times.sum <= generations - r.takeover_times.sum,
       "dieout_times",
       "its sum and that of takeover_times must add up to at most the run's generations");
  rule(r.takeover_times.squares >= r.takeover_times.sum &&
           r.takeover_times.squares <= r.takeover_times.sum * generations,
       "takeover_times", "its sum of squares must lie between its sum and sum x generations");
  if (r.takeover_times.squares < (u64{1} << 53))
    rule(static_cast<double>(r.takeover_times.squares) == st.sum_mm, "sum_mm",
         "must equal the sum of squares of takeover_times");
  rule(st.slowdie <= st.A1Ext, "slowdie", "must not exceed A1Ext, the dieouts");
  rule(st.slowdiesum >= st.slowdie * (kSlowDieout + 1) && st.slowdiesum <= st.slowdie * generations,
       "slowdiesum",
       "must lie between slowdie x " + std::to_string(kSlowDieout + 1) +
           " and slowdie x generations");

  // As the series derived them at its end.
  st.start = 0.0;
  ComputeStatistics(st, num, r.seconds);
  return r;
}

}  // namespace kirveth::batch::shard
