// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/shard_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "batch/options.h"
#include "engine/parameters.h"
#include "engine/random.h"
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
  const json& random = f.At(run, "run", "random");
  const auto source =
      random.is_string() ? RandomSourceNamed(random.get<std::string>()) : std::nullopt;
  if (!source) f.Fail("run.random", std::string("must be one of ") + kRandomSourceNames);
  plan.random = *source;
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
  r.blocks = f.Whole(j, at, "final_block", 0, std::numeric_limits<u64>::max());
  r.source = plan.random;
  r.engine = plan.EngineAt(num);
  r.draws = f.Whole(j, at, "draws", 0, std::numeric_limits<u64>::max());
  r.seconds = f.Real(j, at, "seconds");
  r.takeover_times = SumsOf(f, j, at, "takeover_times");
  r.dieout_times = SumsOf(f, j, at, "dieout_times");
  if (j.contains("report")) {
    if (!plan.reports) f.Fail(Fields::Join(at, "report"), "given in a run without --report");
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
  // A run of the long source is cut off only where the series must end.
  if (FinishesLastRun(plan.random) && st.RunInProg)
    rule(CutsRunPastBudget(plan.random, num, st.m, st.ma), "RunInProg",
         "must be 0 with this source unless the last run, m, reached " +
             std::to_string(FinishLimit(num)) + " generations (" +
             std::to_string(kFinishLimitPerSite) + " per nesting site)");
  // The generations the series ran, below 2^32: a run's time and a sum of times fit in 32
  // bits, and the square of either in 64.
  const u64 simulated = st.ma - u64{1};
  rule(st.m >= 1 && st.m <= simulated, "m",
       "must lie between 1 and the series' generations, as the last run's generations");
  rule(r.takeover_times.count == st.A2Ext, "takeover_times",
       "its count must equal A2Ext, the takeovers");
  rule(r.dieout_times.count == st.A1Ext, "dieout_times", "its count must equal A1Ext, the dieouts");
  rule(r.takeover_times.sum == st.sum_m, "sum_m", "must equal the sum of takeover_times");
  // The runs of a series share its generations.
  rule(r.takeover_times.sum <= simulated && r.dieout_times.sum <= simulated - r.takeover_times.sum,
       "dieout_times",
       "its sum and that of takeover_times must add up to at most the run's generations");
  // Every run starts with both alleles and a population, so an ended run takes two
  // generations at least; and no run is longer than the series.
  for (const auto& [field, t] :
       {std::pair<const char*, const TimeSums&>{"takeover_times", r.takeover_times},
        {"dieout_times", r.dieout_times}}) {
    rule(t.sum >= 2 * t.count && t.sum <= MulSat(t.count, simulated), field,
         "its sum must lie between 2 x its count and count x generations, as every run that "
         "ends takes two generations at least");
    // The sum of squares of n times that add up to S is S^2 / n at least (when all are the
    // same) and S x the longest at most.
    u64 product = 0;
    const bool past = __builtin_mul_overflow(t.count, t.squares, &product);
    rule((past || product >= t.sum * t.sum) && t.squares <= MulSat(t.sum, simulated), field,
         "its sum of squares must lie between sum^2 / count and sum x generations");
  }
  // Every generation belongs to one run: the takeovers', the dieouts', the crashes' (two at
  // least each) and the last run's, when the budget cut it off.
  const u64 timed = r.takeover_times.sum + r.dieout_times.sum + (st.RunInProg ? st.m : 0);
  rule(timed <= simulated && simulated - timed >= 2 * st.crashes &&
           (st.crashes > 0 || timed == simulated),
       "crashes",
       "the generations of the takeovers, dieouts and the run in progress (" +
           std::to_string(timed) +
           ") must leave two at least for each crash, and none without "
           "one: every generation belongs to a run");
  const double squares = static_cast<double>(r.takeover_times.squares);
  if (r.takeover_times.squares < (u64{1} << 53))
    rule(squares == st.sum_mm, "sum_mm", "must equal the sum of squares of takeover_times");
  else  // summed in doubles, each sum rounded
    rule(std::fabs(st.sum_mm - squares) <= squares * 0x1p-52 * static_cast<double>(st.A2Ext),
         "sum_mm", "must equal the sum of squares of takeover_times, as doubles add it up");
  // The slow dieouts are some of the dieouts: each longer than 200 generations, the others
  // 200 at most.
  rule(st.slowdie <= st.A1Ext, "slowdie", "must not exceed A1Ext, the dieouts");
  const u64 fast = st.A1Ext - st.slowdie;
  rule(st.slowdiesum >= st.slowdie * (kSlowDieout + 1) && st.slowdiesum <= r.dieout_times.sum &&
           r.dieout_times.sum - st.slowdiesum >= 2 * fast &&
           r.dieout_times.sum - st.slowdiesum <= kSlowDieout * fast,
       "slowdiesum",
       "must lie between slowdie x " + std::to_string(kSlowDieout + 1) +
           " and the sum of dieout_times, the other dieouts' 2 to " + std::to_string(kSlowDieout) +
           " generations each");

  // The population: it starts with 2 x sites (4 x sites genes), and a pair has 13 young at
  // most, so neither sex ever outnumbers 13 x sites. min_genes and nmax start at 4 x sites and
  // at sites, and only a crash leaves no genes.
  const u64 sites = static_cast<u64>(num);
  rule(st.nmax >= sites && st.nmax <= 13 * sites, "nmax",
       "must lie between the sites (" + std::to_string(sites) +
           ") and 13 x sites, as no pair "
           "has more than 13 young");
  rule(
      st.min_genes <= 4 * sites && st.min_genes % 2 == 0 && (st.min_genes == 0) == (st.crashes > 0),
      "min_genes",
      "must be an even count of 4 x sites at most (" + std::to_string(4 * sites) +
          "), and 0 exactly when a run crashed");
  // The generations of slow dieouts but their last hold from 1 to 4 x nmax A1 genes (two
  // per individual, of at most 2 x nmax), an 11 holding two and a 12 one.
  const u64 lived = st.slowdiesum - st.slowdie;
  rule(st.sumsumA11 <= st.sumsumA1 / 2 && st.sumsumA1 - 2 * st.sumsumA11 == st.sumsumA12,
       "sumsumA12", "must equal sumsumA1 - 2 x sumsumA11, as an 11 holds two A1 genes, a 12 one");
  rule(st.sumsumA1 >= lived && st.sumsumA1 <= MulSat(lived, 4 * u64{st.nmax}), "sumsumA1",
       "must lie between 1 and 4 x nmax A1 genes for each generation of the slow dieouts "
       "before their last");

  // The draws: the program's generator moves by one step a draw, and a generation draws at
  // most 40 times a site (the males removed, the females picked, the families, the young's
  // genotypes and sexes); the long source reads its draws in blocks of 16, a reproduction
  // starting a block of its own, and leaves the program's generator at the seed.
  if (plan.random == RandomSource::Classic) {
    rule(r.blocks == 0, "final_block", "must be 0 with the program's generator");
    rule(r.draws <= MulSat(simulated, 40 * sites), "draws",
         "must not exceed 40 x sites x generations");
    rule(r.randint == Advance(r.seed, r.draws), "final_randint",
         "must be the generator's state after the series' draws from its seed");
  } else {
    rule(r.blocks <= r.draws && r.draws <= MulSat(r.blocks, 16), "draws",
         "must lie between final_block and 16 x final_block, as the draws come in blocks");
    rule(r.randint == r.seed, "final_randint", "must be the seed: the long source leaves it");
  }

  // As the series derived them at its end.
  st.start = 0.0;
  ComputeStatistics(st, num, r.seconds);
  return r;
}

}  // namespace kirveth::batch::shard
