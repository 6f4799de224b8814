// SPDX-License-Identifier: GPL-3.0-or-later
// A shard document built from the results of the series that one machine ran.
#include "batch/shards.h"
#include "batch/stop.h"
#include "engine/statistics.h"

namespace kirveth::batch {
namespace {

using json = nlohmann::ordered_json;

// PlanOf in shard_fields.cpp reads this object back, so key names and value types must agree with
// what it accepts. Deviations go out as pairs of texts, text12 first: PlanOf refuses numbers there
// and checks that parsing gives back the same texts.
json PlanJson(const RunPlan& plan) {
  json deviations = json::array();
  for (const Deviation& d : plan.deviations) deviations.push_back({d.text12, d.text11});
  return {{"sites", plan.sites},
          {"deviations", std::move(deviations)},
          {"generations", plan.generations},
          {"first_seed", plan.first_seed},
          {"series", plan.series},
          {"reports", plan.reports},
          {"random", RandomSourceName(plan.random)},
          {"engine", EngineChoiceName(plan.engine)}};
}

// SumsOf reads these three by position, so their order is part of the format.
json SumsJson(const TimeSums& t) { return {t.count, t.sum, t.squares}; }
// The counters of a series, from which ComputeStatistics derives the rest.
json SeriesJson(const SeriesResult& r, u64 task) {
  const RunStatistics& st = r.st;
  json j = {{"task", task},
            {"seed", r.seed},
            {"runs", st.runs},
            {"A2Ext", st.A2Ext},
            {"A1Ext", st.A1Ext},
            {"crashes", st.crashes},
            {"RunInProg", st.RunInProg},
            {"slowdie", st.slowdie},
            {"slowdiesum", st.slowdiesum},
            {"sumsumA1", st.sumsumA1},
            {"sumsumA11", st.sumsumA11},
            {"sumsumA12", st.sumsumA12},
            {"sum_m", st.sum_m},
            {"sum_mm", st.sum_mm},
            {"m", st.m},
            {"ma", st.ma},
            {"min_genes", st.min_genes},
            {"nmax", st.nmax},
            {"final_randint", r.randint},
            {"final_block", r.blocks},
            {"draws", r.draws},
            {"seconds", r.seconds},
            {"takeover_times", SumsJson(r.takeover_times)},
            {"dieout_times", SumsJson(r.dieout_times)}};
  // The key is left out when there is no report, since SeriesOf refuses an empty one.
  if (!r.report.empty()) j["report"] = r.report;
  return j;
}

}  // namespace

// The merge applies this same test to the host it reads, so a name that passes here is accepted
// there. An empty name fails.
bool IsHostName(std::string_view name) {
  return !name.empty() && name.size() <= 255 &&
         name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
             "0123456789.-_") == std::string_view::npos;
}

// The series in results must be exactly those of range, in order: nothing here compares the two,
// and a mismatch shows only when the merge refuses the document.
nlohmann::ordered_json ShardJson(const RunPlan& plan, const Shard& shard, TaskRange range,
                                 const Results& results, unsigned jobs,
                                 const std::atomic<bool>* stop) {
  json doc;
  doc["program"] = "kirveth-batch";
  doc["version"] = KIRVETH_VERSION;
  doc["kind"] = kShardKind;
  doc["shard"] = {{"index", shard.index},
                  {"count", shard.count},
                  {"first_series", range.begin},
                  {"end_series", range.end}};
  doc["run"] = PlanJson(plan);
  json series = json::array(), lengths = json::array();
  // Task numbers are counted, not read from the results. With range.begin 6, a point holding two
  // series gives tasks 6 and 7, and the next point goes on from 8.
  u64 task = range.begin;
  for (std::size_t k = 0; k < results.points.size(); ++k) {
    const PointResult& p = results.points[k];
    for (const SeriesResult& r : p.series) {
      CheckStop(stop);
      series.push_back(SeriesJson(r, task++));
    }
    // Points are numbered from 1. One without series here gets no entry, as the merge refuses
    // lengths for a point that has no series in the shard.
    if (!p.series.empty())
      lengths.push_back({{"point", k + 1},
                         {"takeovers", p.lengths.takeovers.counts},
                         {"dieouts", p.lengths.dieouts.counts}});
  }
  doc["series"] = std::move(series);
  doc["run_lengths"] = std::move(lengths);
  doc["timing"] = {{"jobs", jobs}, {"wall_seconds", results.timing.wall_seconds}};
  if (IsHostName(results.timing.host)) doc["timing"]["host"] = results.timing.host;
  // This must stay the last field set: the hash covers everything before it, timing included, and
  // the merge removes only this key before hashing again.
  doc["checksum"] = ShardChecksum(doc, stop);
  return doc;
}

}  // namespace kirveth::batch
