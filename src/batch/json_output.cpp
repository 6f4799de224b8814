// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/json_output.h"

#include "batch/stop.h"
#include "batch/summary.h"
#include "batch/timing.h"
#include "engine/statistics.h"
#include "theory/theory_json.h"

namespace kirveth::batch {

namespace {

using json = nlohmann::ordered_json;

// Turns a missing value into an explicit null, so the key stays in the document and a reader can
// tell "not defined" from 0.
template <class T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// What became of each series' last run: finished past the budget (the long source; those
// still cut off at the finish limit counted), or cut off at the budget and left out (the
// classic source), with the expected effect of that on the estimates.
json LastRunsJson(const Summary& sum) {
  // The key finished is a flag for how last runs are treated, while cut_off is a number of runs.
  // Which keys follow depends on that flag; the caution is written in both cases.
  json j = {{"finished", sum.finishes_last_runs}, {"cut_off", sum.in_progress}};
  if (sum.finishes_last_runs) {
    j["finish_limit"] = sum.finish_limit;
  } else {
    const CutOffEffect& e = sum.cut_off;
    j["expected_effect"] = {{"takeover_proportion", OrNull(e.proportion)},
                            {"takeover_proportion_errors", e.proportion_errors},
                            {"mean_takeover_time", OrNull(e.mean_time)},
                            {"mean_takeover_time_errors", e.mean_time_errors}};
  }
  j["caution"] = CutOffCaution(sum);
  return j;
}

// Builds the document of one point: its parameters, each series, the ensemble over all series, and
// the theory. The keys come out in the order they are first assigned, as the json type keeps
// insertion order, so moving a statement moves its key in the output.
json PointJson(const RunPlan& plan, const Point& point, const PointResult& result,
               const std::atomic<bool>* stop) {
  const Series& base = *point.base;
  const Summary sum = Summarize(result, base);
  const Theory th = Predict(base, plan.run_limit);
  json doc;
  // The fitness and fertility arrays hold genotype 12 at index 0, 11 at 1 and 22 at 2, hence the
  // indices out of sequence. The number of series is that of the results at hand, and the engine
  // is the one for this point's sites.
  doc["parameters"] = {{"sites", base.num},
                       {"deviations", {point.deviation.d12, point.deviation.d11}},
                       {"generations", base.max},
                       {"first_seed", point.first_seed},
                       {"series", result.series.size()},
                       {"random", RandomSourceName(plan.random)},
                       {"engine", EngineName(plan.EngineAt(point.sites))},
                       {"fitness", {{"22", base.fit[2]}, {"12", base.fit[0]}, {"11", base.fit[1]}}},
                       {"fertility", {{"22", base.w[2]}, {"12", base.w[0]}, {"11", base.w[1]}}}};

  json series = json::array();
  for (const SeriesResult& r : result.series) {
    // Asked before each series, so that a stop request need not wait for the whole list.
    CheckStop(stop);
    const RunStatistics& st = r.st;
    // A takeover by A1 is counted as the extinction of A2, and a dieout as that of A1. The
    // smallest population is kept in genes, two to an individual, and is halved (240 genes are
    // 120); the largest is kept as half its size and is doubled, in 64 bits.
    json one = {{"seed", r.seed},
                {"runs", st.runs},
                {"takeovers", st.A2Ext},
                {"dieouts", st.A1Ext},
                {"slow_dieouts", st.slowdie},
                {"crashes", st.crashes},
                {"runs_in_progress", st.RunInProg},
                {"generations", static_cast<u32>(st.ma - 1u)},
                {"min_population", st.min_genes / 2},
                {"max_population", u64{st.nmax} * 2},
                {"final_randint", r.randint}};
    // Stream and block are written only for sources other than the classic one; the keys are
    // absent there, not null.
    if (r.source != RandomSource::Classic) {
      one["stream"] = r.stream;
      one["final_block"] = r.blocks;
    }
    // Each statistic has its own test of whether it is defined. Where the test fails the value is
    // null, so a number without meaning never reaches the output.
    const bool ended = ProportionsDefined(st);
    one["takeover_proportion"] = ended ? json(st.prop) : json(nullptr);
    one["slow_dieout_proportion"] = ended ? json(st.prop2) : json(nullptr);
    one["mean_takeover_time"] = MeanDefined(st) ? json(st.mean_m) : json(nullptr);
    one["sd_takeover_time"] = SpreadDefined(st) ? json(st.sd_m) : json(nullptr);
    one["se_takeover_time"] = SpreadDefined(st) ? json(st.se_m) : json(nullptr);
    // A braced list of pairs that begin with a string becomes a JSON object, while a list of two
    // plain numbers, as in the intervals below, becomes an array.
    one["slow_dieout_means"] =
        SlowDieoutMeansDefined(st)
            ? json{{"A11", st.mean_sumA11}, {"A12", st.mean_sumA12}, {"A1", st.mean_sumA1}}
            : json(nullptr);
    if (plan.run_limit) one["runs_held"] = r.held;
    if (plan.reports) one["report"] = r.report;
    series.push_back(std::move(one));
  }
  doc["series"] = std::move(series);
  // Added after the other parameters and only with a limit set, so a run without one has no such
  // key.
  if (plan.run_limit) doc["parameters"]["run_limit"] = plan.run_limit;

  doc["ensemble"] = {{"runs", sum.runs},
                     {"takeovers", sum.takeovers},
                     {"dieouts", sum.dieouts},
                     {"slow_dieouts", sum.slow_dieouts},
                     {"crashes", sum.crashes},
                     {"runs_in_progress", sum.in_progress},
                     {"ended_runs", sum.ended},
                     {"takeover_proportion", OrNull(sum.proportion)},
                     {"mean_takeover_time", OrNull(sum.mean_time)},
                     {"se_takeover_time", OrNull(sum.se_time)},
                     {"mean_dieout_time", OrNull(sum.dieout_time.mean)},
                     {"se_dieout_time", OrNull(sum.dieout_time.se)},
                     {"max_population", sum.max_population},
                     {"valid", sum.Valid()},
                     {"draws", sum.draws},
                     {"runs_repeat", sum.RepeatsRuns()}};
  // These keys exist only under a run limit. The interval is tested by the escape proportion's own
  // value, not by the takeover proportion.
  if (plan.run_limit) {
    doc["ensemble"]["runs_held"] = sum.held;
    // The runs that escaped early loss: held or taken over, of those held or ended.
    doc["ensemble"]["escape_proportion"] = OrNull(sum.escape.value);
    doc["ensemble"]["escape_wilson95"] =
        sum.escape.value ? json{sum.escape.wilson.low, sum.escape.wilson.high} : json(nullptr);
  }
  doc["ensemble"]["generations_simulated"] = sum.generations;
  doc["ensemble"]["generations_past_budget"] = sum.PastBudget();
  doc["ensemble"]["last_runs"] = LastRunsJson(sum);
  doc["ensemble"]["wilson95"] =
      sum.proportion ? json{sum.wilson.low, sum.wilson.high} : json(nullptr);
  // Runs told apart by where they start: counted with the program's source (null where the
  // shards did not carry the starts), all of them with the long one.
  json distinct = {{"counted", sum.source != RandomSource::Classic || sum.distinct_counted}};
  // Away from the classic source all finished runs count as distinct, so the ensemble's proportion
  // and interval are given again unchanged.
  if (sum.source != RandomSource::Classic) {
    distinct["runs"] = sum.Finished();
    distinct["takeover_proportion"] = OrNull(sum.proportion);
    distinct["wilson95"] = sum.proportion ? json{sum.wilson.low, sum.wilson.high} : json(nullptr);
  } else if (sum.distinct_counted) {
    distinct["runs"] = sum.distinct;
    distinct["takeovers"] = sum.distinct_takeovers;
    distinct["dieouts"] = sum.distinct_dieouts;
    distinct["takeover_proportion"] = OrNull(sum.distinct_proportion);
    distinct["wilson95"] = sum.distinct_proportion
                               ? json{sum.distinct_wilson.low, sum.distinct_wilson.high}
                               : json(nullptr);
  } else {
    // Here counted is false and the number of runs is null; the proportion and interval are left
    // out.
    distinct["runs"] = nullptr;
  }
  doc["ensemble"]["distinct_runs"] = std::move(distinct);
  json starts = json::array();
  // One start more than there are bins, since the loop includes the size itself: three bins give
  // four starts, the last being the end of bin 2. The size comes from the takeovers, and the
  // dieouts are read against the same starts.
  for (u32 b = 0; b <= result.lengths.takeovers.counts.size(); ++b)
    starts.push_back(TimeBinStart(b));
  doc["ensemble"]["run_lengths"] = {
      {"bins", "bin k holds the runs of bin_starts[k] to bin_starts[k+1] - 1 generations"},
      {"bin_starts", std::move(starts)},
      {"takeovers", result.lengths.takeovers.counts},
      {"dieouts", result.lengths.dieouts.counts}};

  doc["theory"] = ToJson(th);
  return doc;
}

}  // namespace

// A single point's keys are placed directly at the top level, while a sweep puts its shared
// settings under sweep and one document per point under points. A reader can tell the two forms
// apart by those keys.
nlohmann::ordered_json ToJson(const RunPlan& plan, const std::vector<Point>& points,
                              const Results& results, const std::atomic<bool>* stop) {
  json doc;
  doc["program"] = "kirveth-batch";
  doc["version"] = KIRVETH_VERSION;
  if (!plan.IsSweep()) {
    json point = PointJson(plan, points[0], results.points[0], stop);
    // The point's document is a local that is not used again, so its values are moved out, in
    // their order, behind program and version.
    for (auto& [key, value] : point.items()) doc[key] = std::move(value);
  } else {
    json deviations = json::array();
    for (const Deviation& d : plan.deviations) deviations.push_back({d.d12, d.d11});
    // Gives the engine as chosen for the whole sweep; the engine for a given number of sites
    // stands in each point's own parameters.
    doc["sweep"] = {{"sites", plan.sites},
                    {"deviations", std::move(deviations)},
                    {"generations", plan.generations},
                    {"first_seed", plan.first_seed},
                    {"series_per_point", plan.series},
                    {"points", plan.PointCount()},
                    {"random", RandomSourceName(plan.random)},
                    {"engine", EngineChoiceName(plan.engine)}};
    json all = json::array();
    for (std::size_t k = 0; k < points.size(); ++k)
      all.push_back(PointJson(plan, points[k], results.points[k], stop));
    doc["points"] = std::move(all);
  }
  doc["timing"] = TimingJson(Total(points, results), results);
  return doc;
}

}  // namespace kirveth::batch
