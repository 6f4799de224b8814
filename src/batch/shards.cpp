#include "batch/shards.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "engine/statistics.h"

#ifndef KIRVETH_VERSION
#define KIRVETH_VERSION "0"
#endif

namespace kirveth::batch {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kKind = "kirveth-batch shard";

json PlanJson(const RunPlan& plan) {
  json deviations = json::array();
  for (const Deviation& d : plan.deviations) deviations.push_back({d.d12, d.d11});
  return {{"sites", plan.sites},           {"deviations", std::move(deviations)},
          {"generations", plan.generations}, {"first_seed", plan.first_seed},
          {"series", plan.series},         {"reports", plan.reports},
          {"random", RandomSourceName(plan.random)}};
}

RunPlan PlanOf(const json& j) {
  RunPlan plan;
  plan.sites = j.at("sites").get<std::vector<i32>>();
  for (const json& d : j.at("deviations"))
    plan.deviations.push_back({d.at(0).get<std::string>(), d.at(1).get<std::string>()});
  plan.generations = j.at("generations").get<u32>();
  plan.first_seed = j.at("first_seed").get<u32>();
  plan.series = j.at("series").get<u32>();
  plan.reports = j.at("reports").get<bool>();
  // Documents from before the long source drew from the program's one.
  plan.random = RandomSource::Classic;
  if (j.contains("random"))
    plan.random =
        RandomSourceNamed(j.at("random").get<std::string>()).value_or(RandomSource::Classic);
  return plan;
}

json SumsJson(const TimeSums& t) { return {t.count, t.sum, t.squares}; }
TimeSums SumsOf(const json& j) {
  return {j.at(0).get<u64>(), j.at(1).get<u64>(), j.at(2).get<u64>()};
}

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
  if (!r.report.empty()) j["report"] = r.report;
  return j;
}

SeriesResult SeriesOf(const json& j, i32 num) {
  SeriesResult r;
  RunStatistics& st = r.st;
  r.seed = j.at("seed").get<u32>();
  st.runs = j.at("runs").get<i32>();
  st.A2Ext = j.at("A2Ext").get<i32>();
  st.A1Ext = j.at("A1Ext").get<i32>();
  st.crashes = j.at("crashes").get<i32>();
  st.RunInProg = j.at("RunInProg").get<u32>();
  st.slowdie = j.at("slowdie").get<u32>();
  st.slowdiesum = j.at("slowdiesum").get<u32>();
  st.sumsumA1 = j.at("sumsumA1").get<u32>();
  st.sumsumA11 = j.at("sumsumA11").get<u32>();
  st.sumsumA12 = j.at("sumsumA12").get<u32>();
  st.sum_m = j.at("sum_m").get<i32>();
  st.sum_mm = j.at("sum_mm").get<double>();
  st.m = j.at("m").get<u32>();
  st.ma = j.at("ma").get<u32>();
  st.min_genes = j.at("min_genes").get<u32>();
  st.nmax = j.at("nmax").get<u32>();
  r.randint = j.at("final_randint").get<u32>();
  if (j.contains("final_block")) r.blocks = j.at("final_block").get<u64>();
  r.draws = j.at("draws").get<u64>();
  r.seconds = j.at("seconds").get<double>();
  r.takeover_times = SumsOf(j.at("takeover_times"));
  r.dieout_times = SumsOf(j.at("dieout_times"));
  if (j.contains("report")) r.report = j.at("report").get<std::string>();
  // As the series derived them at its end.
  st.start = 0.0;
  ComputeStatistics(st, num, r.seconds);
  return r;
}

struct Document {
  std::string file;
  json doc;
  Shard shard;
  TaskRange range;
};

std::string Name(const Shard& s) {
  return std::to_string(s.index) + "/" + std::to_string(s.count);
}

// The first field in which two run descriptions differ.
std::string Difference(const json& a, const json& b) {
  for (const auto& [key, value] : a.items())
    if (!b.contains(key) || b.at(key) != value)
      return key + " " + value.dump() + " against " + (b.contains(key) ? b.at(key).dump() : "none");
  return "the description";
}

}  // namespace

nlohmann::ordered_json ShardJson(const RunPlan& plan, const Shard& shard, TaskRange range,
                                 const Results& results, unsigned jobs) {
  json doc;
  doc["program"] = "kirveth-batch";
  doc["version"] = KIRVETH_VERSION;
  doc["kind"] = kKind;
  doc["shard"] = {{"index", shard.index},
                  {"count", shard.count},
                  {"first_series", range.begin},
                  {"end_series", range.end}};
  doc["run"] = PlanJson(plan);
  json series = json::array(), lengths = json::array();
  u64 task = range.begin;
  for (std::size_t k = 0; k < results.points.size(); ++k) {
    const PointResult& p = results.points[k];
    for (const SeriesResult& r : p.series) series.push_back(SeriesJson(r, task++));
    if (!p.series.empty())
      lengths.push_back({{"point", k + 1},
                         {"takeovers", p.lengths.takeovers.counts},
                         {"dieouts", p.lengths.dieouts.counts}});
  }
  doc["series"] = std::move(series);
  doc["run_lengths"] = std::move(lengths);
  doc["timing"] = {{"jobs", jobs}, {"wall_seconds", results.timing.wall_seconds}};
  return doc;
}

std::optional<std::string> MergeShards(const std::vector<std::string>& files, Merged& merged) {
  std::vector<Document> docs;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return file + ": cannot be read";
    int read = 0;
    for (;;) {
      in >> std::ws;
      if (in.peek() == std::ifstream::traits_type::eof()) break;
      Document d{file, {}, {}, {}};
      try {
        in >> d.doc;
      } catch (const json::exception& e) {
        return file + ": not a JSON document (" + e.what() + ")";
      }
      if (!d.doc.is_object() || d.doc.value("kind", "") != kKind)
        return file + ": not a shard document of kirveth-batch (those are made with --shard I/N)";
      docs.push_back(std::move(d));
      ++read;
    }
    if (read == 0) return file + ": empty; a shard that failed prints nothing";
  }

  std::string reading = docs[0].file;  // the file whose fields are being read
  try {
    const json& first = docs[0].doc;
    const json reference = {{"version", first.at("version")},
                            {"run", first.at("run")},
                            {"count", first.at("shard").at("count")}};
    for (Document& d : docs) {
      reading = d.file;
      const json mine = {{"version", d.doc.at("version")},
                         {"run", d.doc.at("run")},
                         {"count", d.doc.at("shard").at("count")}};
      if (mine != reference) {
        const auto source = [](const json& doc) {
          const json& run = doc.at("run");
          return run.contains("random") ? run.at("random").get<std::string>()
                                        : std::string("classic");
        };
        if (source(d.doc) != source(first))
          return d.file + " drew from the random source '" + source(d.doc) + "', " +
                 docs[0].file + " from '" + source(first) +
                 "': shards of different random sources cannot be merged";
        std::string what = Difference(mine, reference);
        if (mine.at("run") != reference.at("run"))
          what = "run " + Difference(mine.at("run"), reference.at("run"));
        return d.file + ": a shard of another run than " + docs[0].file + " (" + what + ")";
      }
      d.shard = {d.doc.at("shard").at("index").get<u32>(), d.doc.at("shard").at("count").get<u32>()};
      d.range = {d.doc.at("shard").at("first_series").get<u64>(),
                 d.doc.at("shard").at("end_series").get<u64>()};
    }

    const json& run = first.at("run");
    if (run.contains("random") && !RandomSourceNamed(run.at("random").get<std::string>()))
      return docs[0].file + ": a damaged shard document (an unknown random source)";
    merged.plan = PlanOf(run);
    const RunPlan& plan = merged.plan;
    const u32 count = docs[0].shard.count;
    if (plan.sites.empty() || plan.deviations.empty() || plan.series == 0 ||
        plan.SeriesCount() > kMaxSeriesInAll || count == 0 || count > plan.SeriesCount())
      return docs[0].file + ": a damaged shard document (its run cannot be made)";
    if (auto error = MakePoints(plan, merged.points)) return docs[0].file + ": " + *error;

    std::sort(docs.begin(), docs.end(),
              [](const Document& a, const Document& b) { return a.shard.index < b.shard.index; });
    for (std::size_t i = 0; i < docs.size(); ++i) {
      const Document& d = docs[i];
      if (i > 0 && docs[i - 1].shard.index == d.shard.index)
        return "shard " + Name(d.shard) + " is given twice, in " + docs[i - 1].file + " and " +
               d.file + ": its series would be counted twice";
      if (d.shard.index < 1 || d.shard.index > count)
        return d.file + ": a damaged shard document (shard " + Name(d.shard) + ")";
      const TaskRange want = ShardTasks(plan.SeriesCount(), d.shard);
      if (d.range.begin != want.begin || d.range.end != want.end)
        return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
    }
    for (u32 i = 1; i <= count; ++i)
      if (i > docs.size() || docs[i - 1].shard.index != i)
        return "shard " + std::to_string(i) + "/" + std::to_string(count) +
               " is missing: the merge needs all " + std::to_string(count) + " shards";

    Results& results = merged.results;
    results.points.resize(plan.PointCount());
    for (u32 k = 0; k < plan.PointCount(); ++k)
      results.points[k].lengths = {TimeHistogram(plan.generations),
                                   TimeHistogram(plan.generations), {}, false};
    const std::size_t bins = TimeHistogram(plan.generations).counts.size();
    results.timing.shards = count;
    results.timing.jobs = 0;
    for (const Document& d : docs) {
      reading = d.file;
      const json& series = d.doc.at("series");
      if (series.size() != d.range.end - d.range.begin)
        return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
      u64 task = d.range.begin;
      for (const json& s : series) {
        const u32 point = static_cast<u32>(task / plan.series);
        if (s.at("task").get<u64>() != task ||
            s.at("seed").get<u32>() != static_cast<u32>(plan.first_seed + task))
          return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
        results.points[point].series.push_back(SeriesOf(s, merged.points[point].sites));
        SeriesResult& added = results.points[point].series.back();
        added.source = plan.random;
        added.stream = StreamNumber(plan.first_seed, static_cast<u32>(task));
        ++task;
      }
      for (const json& l : d.doc.at("run_lengths")) {
        const u64 point = l.at("point").get<u64>();
        const auto takeovers = l.at("takeovers").get<std::vector<u64>>();
        const auto dieouts = l.at("dieouts").get<std::vector<u64>>();
        if (point < 1 || point > plan.PointCount() || takeovers.size() != bins ||
            dieouts.size() != bins)
          return d.file + ": a damaged shard document (its run lengths)";
        GroupHistograms& g = results.points[point - 1].lengths;
        for (std::size_t b = 0; b < bins; ++b) {
          g.takeovers.counts[b] += takeovers[b];
          g.dieouts.counts[b] += dieouts[b];
        }
      }
      results.timing.jobs += d.doc.at("timing").at("jobs").get<unsigned>();
      results.timing.wall_seconds =
          std::max(results.timing.wall_seconds, d.doc.at("timing").at("wall_seconds").get<double>());
    }
  } catch (const json::exception& e) {
    return reading + ": a damaged shard document (" + e.what() + ")";
  }
  return std::nullopt;
}

}  // namespace kirveth::batch
