// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch merge: shard documents that real runs made, their numbers changed and their
// checksum made anew, as anyone can. The checksum finds damage, not impossibility: whatever
// the merge accepts must still be a set of results that the model can give.
//
// Input: one byte choosing the shards (the program's generator or the long source), then
// records of 11 bytes, each one edit: the document, series and whether every series (1 byte), the
// field (1 byte), how it changes (1 byte) and a value (8 bytes).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "batch/ensemble.h"
#include "batch/shards.h"
#include "batch/summary.h"
#include "batch/sweep.h"
#include "batch/text_output.h"
#include "theory/histogram.h"

namespace {

using namespace kirveth;
using namespace kirveth::batch;
using ojson = nlohmann::ordered_json;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "shard numbers fuzz: accepted, yet %s\n", what);
  std::abort();
}

// Shards 1/2 and 2/2 of a small sweep, as kirveth-batch --shard prints them.
std::vector<ojson> MakeShards(RandomSource source) {
  RunPlan plan;
  plan.sites = {6, 20};
  plan.deviations.assign(2, Deviation{});
  if (ParseDeviations("2,4", plan.deviations[0]) || ParseDeviations("150,4", plan.deviations[1]))
    std::abort();
  plan.generations = 3000;
  plan.series = 2;
  plan.first_seed = 11;
  plan.random = source;
  std::vector<Point> points;
  if (MakePoints(plan, points)) std::abort();
  std::vector<ojson> shards;
  for (const u32 index : {1u, 2u}) {
    const Shard shard{index, 2};
    const TaskRange range = ShardTasks(plan.SeriesCount(), shard);
    EnsembleSetup setup;
    setup.tasks = MakeTasks(plan, points, range);
    setup.groups = plan.PointCount();
    std::atomic<bool> stop{false};
    EnsembleOutcome outcome = RunEnsemble(setup, stop);
    if (!outcome.error.empty()) std::abort();
    const Results results = Gather(plan, std::move(outcome), range);
    shards.push_back(ojson::parse(ShardJson(plan, shard, range, results, 1).dump()));
  }
  return shards;
}

// The numbers an edit may change: every count of a series, the histograms' bins, and the
// run's budget and sites.
const std::vector<std::string>& SeriesFields() {
  static const std::vector<std::string> fields = {"runs",
                                                  "A2Ext",
                                                  "A1Ext",
                                                  "crashes",
                                                  "RunInProg",
                                                  "slowdie",
                                                  "slowdiesum",
                                                  "sumsumA1",
                                                  "sumsumA11",
                                                  "sumsumA12",
                                                  "sum_m",
                                                  "sum_mm",
                                                  "m",
                                                  "ma",
                                                  "min_genes",
                                                  "nmax",
                                                  "final_randint",
                                                  "final_block",
                                                  "draws",
                                                  "seed",
                                                  "takeover_times/0",
                                                  "takeover_times/1",
                                                  "takeover_times/2",
                                                  "dieout_times/0",
                                                  "dieout_times/1",
                                                  "dieout_times/2"};
  return fields;
}

// The 8 bytes at `p` as a number.
u64 WordAt(const std::uint8_t* p) {
  u64 v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sets the number `field` of the object at `base` in `doc` as `mode` says: to `value`, by a
// small step, to a bound that the rules test, to a multiple of itself or of another number of
// the same object.
void Edit(ojson& doc, const std::string& base, const std::string& field, std::uint8_t mode,
          u64 value) {
  const ojson::json_pointer at(base + "/" + field);
  if (!doc.contains(at) || !doc[at].is_number()) return;
  const u64 now = doc[at].is_number_unsigned() ? doc[at].get<u64>() : 0;
  const u64 bounds[] = {0,
                        1,
                        2,
                        200,
                        201,
                        2999,
                        3000,
                        3001,
                        4294967295u,
                        u64{1} << 32,
                        u64{1} << 53,
                        u64{1} << 63,
                        std::numeric_limits<u64>::max()};
  const std::vector<std::string>& fields = SeriesFields();
  u64 next = now;
  switch (mode % 6) {
    case 0:
      next = value;
      break;
    case 1:
      next = now + static_cast<u64>(static_cast<std::int8_t>(value & 0xff));
      break;
    case 2:
      next = bounds[value % std::size(bounds)];
      break;
    case 3:
      next = now * (1 + value % 4);
      break;
    case 4: {
      const ojson::json_pointer other(base + "/" + fields[value % fields.size()]);
      if (doc.contains(other) && doc[other].is_number_unsigned())
        next = doc[other].get<u64>() * (1 + (value >> 8) % 4);
      break;
    }
    default:
      next = now - (value & 0xff);
      break;
  }
  if (field == "sum_mm")
    doc[at] = static_cast<double>(next);
  else
    doc[at] = next;
}

// The results of an accepted merge, checked against what the model allows.
void CheckMerged(const Merged& merged) {
  const RunPlan& plan = merged.plan;
  Require(merged.results.points.size() == plan.PointCount(), "results not by point");
  const u64 generations = plan.generations;
  for (u32 k = 0; k < plan.PointCount(); ++k) {
    const PointResult& p = merged.results.points[k];
    const Point& point = merged.points[k];
    const u64 sites = static_cast<u64>(point.sites);
    Require(p.series.size() == plan.series, "a point without its series");
    const Summary sum = Summarize(p, *point.base);
    u64 takeover_sum = 0, dieout_sum = 0;
    for (const SeriesResult& r : p.series) {
      const RunStatistics& st = r.st;
      Require(r.draws <= sum.draws, "the point's draws wrapped");
      takeover_sum += r.takeover_times.sum;
      dieout_sum += r.dieout_times.sum;
      Require(st.min_genes <= 4 * sites, "fewer genes than the population starts with");
      Require(st.nmax >= sites && st.nmax <= 13 * sites, "a sex larger than the sites allow");
      if (MeanDefined(st))
        Require(st.mean_m >= 2 && st.mean_m <= static_cast<double>(generations),
                "a series' mean takeover time outside 2 to the budget");
      if (SlowDieoutMeansDefined(st))
        Require(st.mean_sumA1 >= 0 && st.mean_sumA1 <= 4.0 * st.nmax,
                "more A1 genes a generation than the population holds");
      Require(st.slowdie <= st.A1Ext && st.slowdiesum <= r.dieout_times.sum,
              "slow dieouts beyond the dieouts");
    }
    Require(sum.runs == sum.takeovers + sum.dieouts + sum.crashes + sum.in_progress,
            "the point's runs do not add up");
    Require(sum.max_population >= 2 * sites && sum.max_population <= 26 * sites,
            "a largest population beyond what the sites allow");
    if (sum.proportion)
      Require(*sum.proportion >= 0 && *sum.proportion <= 1 && sum.wilson.low <= *sum.proportion &&
                  *sum.proportion <= sum.wilson.high,
              "a proportion outside its interval");
    // The histograms hold the times the series sum to.
    for (const bool takeovers : {true, false}) {
      const TimeHistogram& h = takeovers ? p.lengths.takeovers : p.lengths.dieouts;
      const u64 count = takeovers ? sum.takeovers : sum.dieouts;
      const u64 total = takeovers ? takeover_sum : dieout_sum;
      u64 in_bins = 0, shortest = 0, longest = 0, bins_used = 0;
      for (std::size_t b = 0; b < h.counts.size(); ++b) {
        in_bins += h.counts[b];
        shortest += h.counts[b] * TimeBinStart(static_cast<u32>(b));
        longest += h.counts[b] * (TimeBinStart(static_cast<u32>(b + 1)) - 1);
        bins_used += h.counts[b] > 0;
      }
      Require(in_bins == count, "histograms that do not add up");
      Require(total >= shortest && total <= longest, "times outside their histogram's bins");
      const std::optional<double> mean = takeovers ? sum.mean_time : sum.dieout_time.mean;
      const std::optional<double> se = takeovers ? sum.se_time : sum.dieout_time.se;
      if (mean)
        Require(*mean >= 2 && *mean <= static_cast<double>(generations),
                "a mean time outside 2 to the budget");
      if (se) {
        Require(std::isfinite(*se) && *se >= 0 && *se <= static_cast<double>(generations),
                "a standard error that no times give");
        // Times in two bins differ: their spread is not 0.
        if (bins_used > 1) Require(*se > 0, "a standard error of 0 for times that differ");
      }
    }
  }
  if (plan.PointCount() <= 4) {
    std::ostringstream out;
    PrintText(out, plan, merged.points, merged.results);
    Require(!out.str().empty(), "no text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<ojson> shards[2] = {MakeShards(RandomSource::Classic),
                                               MakeShards(RandomSource::Xoshiro)};
  if (size < 1) return 0;
  std::vector<ojson> docs = shards[data[0] & 1];
  const std::vector<std::string>& fields = SeriesFields();
  for (std::size_t at = 1; at + 11 <= size; at += 11) {
    const std::uint8_t where = data[at], which = data[at + 1], mode = data[at + 2];
    const u64 value = WordAt(data + at + 3);
    ojson& doc = docs[where & 1];
    const unsigned series = (where >> 1) & 3;  // of the document's four
    const std::string number = std::to_string(series);
    switch (which % 8) {
      case 0:  // a histogram bin
        Edit(doc,
             "/run_lengths/" + std::to_string(series & 1) +
                 ((which & 8) ? "/takeovers" : "/dieouts"),
             std::to_string((value >> 32) % 80), mode, value);
        break;
      case 1:
        if (which & 8)
          Edit(doc, "/run", "generations", mode, value);
        else
          Edit(doc, "/run/sites", std::to_string(series & 1), mode, value);
        break;
      default: {
        const std::string& field = fields[(which >> 3) % fields.size()];
        // Now and then the same edit in every series of the document: a change that keeps
        // the series alike.
        if (where & 4)
          for (std::size_t s = 0; s < doc["series"].size(); ++s)
            Edit(doc, "/series/" + std::to_string(s), field, mode, value);
        else
          Edit(doc, "/series/" + number, field, mode, value);
      }
    }
  }
  std::vector<ShardText> texts;
  for (ojson& doc : docs) {
    doc.erase("checksum");
    doc["checksum"] = ShardChecksum(doc);
    texts.push_back({"shard " + std::to_string(texts.size() + 1), doc.dump()});
  }
  Merged merged;
  if (const auto error = MergeShardTexts(texts, merged)) {
    Require(!error->empty() && error->find('\n') == std::string::npos, "a refusal of no one line");
    return 0;
  }
  CheckMerged(merged);
  return 0;
}
