// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of shard documents into the results of the whole run, each document read and
// checked as untrusted input.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <set>

#include "batch/options.h"
#include "batch/shard_fields.h"
#include "batch/shard_read.h"
#include "batch/shards.h"
#include "batch/stop.h"
#include "engine/statistics.h"
#include "theory/histogram.h"

namespace kirveth::batch {
namespace {

using shard::AddSat;
using shard::Fields;
using shard::json;
using shard::MulSat;
using shard::Refusal;
using shard::Span;

// The file is the name used in messages, with a document number where one text holds several. The
// shard and range stay empty until the second loop of MergeChecked has checked the document's run.
struct Document {
  std::string file;
  json doc;
  Shard shard;
  TaskRange range;
};

std::string Name(const Shard& s) { return std::to_string(s.index) + "/" + std::to_string(s.count); }

// The first field in which two run descriptions differ.
std::string Difference(const json& a, const json& b) {
  for (const auto& [key, value] : a.items())
    if (!b.contains(key) || b.at(key) != value)
      return key + " " + value.dump() + " against " + (b.contains(key) ? b.at(key).dump() : "none");
  // Reached when every key of a has an equal in b, as when only b has a further key.
  return "the description";
}

// What the series of a point in one shard add up to, which its histograms must hold.
struct InShard {
  // Both sums are gathered from the checked series, then compared with the bins of run_lengths, so
  // the two parts of a document must tell the same story.
  TimeSums takeovers, dieouts;  // their counts and sums of times
  u64 slow = 0;                 // slow dieouts
};
// What a point's series add up to over every shard.
struct PointTotals {
  // Kept only to refuse totals that do not fit; neither goes into the results.
  u64 draws = 0;
  double seconds = 0.0;
};

// Works in passes: parse every document and test its checksum, compare each run with the first,
// check that the series ranges fit together, then read the series and add up the histograms. At
// least one text is needed, as docs[0] is read without a test. A refusal comes back as a message
// or is thrown as Refusal, and may leave merged half filled. With partial set, gaps are allowed
// but overlaps are still refused.
std::optional<std::string> MergeChecked(const std::vector<ShardText>& texts, Merged& merged,
                                        const std::atomic<bool>* stop, bool partial) {
  std::vector<Document> docs;
  for (const auto& [file, text] : texts) {
    std::vector<Span> spans;
    shard::Split(file, text, spans, stop);
    if (spans.empty()) return file + ": empty; a shard that failed prints nothing";
    for (std::size_t k = 0; k < spans.size(); ++k) {
      Document d{spans.size() > 1 ? file + " (document " + std::to_string(k + 1) + ")" : file,
                 shard::ParseDocument(file, text, spans[k], stop),
                 {},
                 {}};
      const auto kind = d.doc.find("kind");
      if (kind == d.doc.end() || !kind->is_string() || kind->get<std::string>() != kShardKind)
        return d.file + ": not a shard document of kirveth-batch (those are made with --shard I/N)";
      const Fields f(d.file);
      const json& field = f.At(d.doc, "", "checksum");
      const std::optional<std::string> checksum =
          field.is_string() ? std::optional(field.get<std::string>()) : std::nullopt;
      d.doc.erase("checksum");  // the checksum is over the rest, and nothing else reads it
      // An empty optional equals no string, so a checksum that is not a text is refused here as
      // well.
      if (checksum != ShardChecksum(d.doc, stop))
        f.Fail("checksum",
               "does not match the document: it was changed after kirveth-batch "
               "wrote it");
      docs.push_back(std::move(d));
    }
  }

  // This refers to the slot docs[0], which may hold another document after the sort below, so
  // everything taken from it is read before then.
  const json& first = docs[0].doc;
  const Fields first_fields(docs[0].file);
  // The shards may be parts of different counts (a shard split further), so the count is
  // not part of what they share: the series each holds are checked below.
  const json reference = {{"version", first_fields.At(first, "", "version")},
                          {"run", first_fields.At(first, "", "run")}};
  for (Document& d : docs) {
    const Fields f(d.file);
    // Every document's run checked on its own first, so that a bad value is named as such
    // rather than as a difference from the other shards.
    shard::PlanOf(f, f.At(d.doc, "", "run"));
    const json& shard = f.At(d.doc, "", "shard");
    const json mine = {{"version", f.At(d.doc, "", "version")}, {"run", f.At(d.doc, "", "run")}};
    if (mine != reference) {
      // Both runs' sources are known to be named (PlanOf).
      const auto source = [](const json& doc) {
        return doc.at("run").at("random").get<std::string>();
      };
      if (source(d.doc) != source(first))
        return d.file + " drew from the random source '" + source(d.doc) + "', " + docs[0].file +
               " from '" + source(first) + "': shards of different random sources cannot be merged";
      const auto engine = [](const json& doc) {
        // A run without the key counts as draws, just as PlanOf reads it. Beside a run that spells
        // out "draws" it passes this test but is still refused below, since the descriptions
        // differ.
        const json& run = doc.at("run");
        return run.contains("engine") ? run.at("engine").get<std::string>() : std::string("draws");
      };
      if (engine(d.doc) != engine(first))
        return d.file + " made its generations with the engine '" + engine(d.doc) + "', " +
               docs[0].file + " with '" + engine(first) +
               "': shards of different engines cannot be merged";
      std::string what = Difference(mine, reference);
      // Without this step the message would print both run objects whole; comparing inside them
      // names the single field.
      if (mine.at("run") != reference.at("run"))
        what = "run " + Difference(mine.at("run"), reference.at("run"));
      return d.file + ": a shard of another run than " + docs[0].file + " (" + what + ")";
    }
    // Only coarse limits apply here. Whether the index and count suit the run can be told only
    // once the plan gives the total of series.
    d.shard = {static_cast<u32>(f.Whole(shard, "shard", "index", 1, kMaxSeriesInAll)),
               static_cast<u32>(f.Whole(shard, "shard", "count", 1, kMaxSeriesInAll))};
    d.range = {f.Whole(shard, "shard", "first_series", 0, kMaxSeriesInAll),
               f.Whole(shard, "shard", "end_series", 0, kMaxSeriesInAll)};
  }

  // The plan of the first document stands for all, since every run description was found equal to
  // it.
  merged.plan = shard::PlanOf(first_fields, first.at("run"));
  const RunPlan& plan = merged.plan;
  const u64 total = plan.SeriesCount();
  if (auto error = MakePoints(plan, merged.points)) return docs[0].file + ": run: " + *error;
  // Stays true while all shards have the same count; only then can a gap be named as a shard
  // number.
  bool one_count = true;
  for (const Document& d : docs) {
    const Fields f(d.file);
    if (d.shard.count > total)
      f.Fail("shard.count", "more parts than the run's " + std::to_string(total) + " series");
    if (d.shard.index > d.shard.count)
      return d.file + ": shard.index: " + Name(d.shard) + " is not one of " +
             std::to_string(d.shard.count) + " parts";
    // The range is worked out again from the index and count, so a document cannot claim other
    // series than its share. The later passes rely on this.
    const TaskRange want = ShardTasks(total, d.shard);
    if (d.range.begin != want.begin || d.range.end != want.end)
      return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
    one_count = one_count && d.shard.count == docs[0].shard.count;
  }

  // In the order of their series, which must follow on from each other, each once.
  std::sort(docs.begin(), docs.end(), [](const Document& a, const Document& b) {
    // Equal starts are ordered by end, so a longer range with the same start cannot come between
    // two copies of one shard. The check for duplicates looks only at the document just before.
    return a.range.begin != b.range.begin ? a.range.begin < b.range.begin
                                          : a.range.end < b.range.end;
  });
  // What is missing: in shards where all are of one count, else in series (from 1).
  const auto missing = [&](u64 begin, u64 end) {
    const u32 count = docs[0].shard.count;
    if (one_count)
      for (u32 i = 1; i <= count; ++i)
        if (ShardTasks(total, {i, count}).begin == begin)
          return "shard " + Name({i, count}) + " is missing: the merge needs all " +
                 std::to_string(count) + " shards";
    // Ranges count from 0 and leave out their end, while messages count from 1: a gap from 4 up to
    // 6 is reported as series 5 to 6.
    return "the run's series " + std::to_string(begin + 1) + " to " + std::to_string(end) +
           " are in none of the shards: the merge needs all " + std::to_string(total) + " series";
  };
  // The end of the series covered so far. After ranges 0 to 4 and 4 to 8 it is 8: a shard
  // beginning at 6 overlaps, and the message names series 7; one beginning at 10 leaves a gap.
  u64 next = 0;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const Document& d = docs[i];
    if (d.range.begin < next) {
      // There is always a document before this one: next is 0 for the first, and no unsigned start
      // is below that.
      const Document& before = docs[i - 1];
      if (before.shard.index == d.shard.index && before.shard.count == d.shard.count)
        return "shard " + Name(d.shard) + " is given twice, in " + before.file + " and " + d.file +
               ": its series would be counted twice";
      return "shard " + Name(before.shard) + " in " + before.file + " and shard " + Name(d.shard) +
             " in " + d.file + " both hold the run's series " + std::to_string(d.range.begin + 1) +
             ": it would be counted twice";
    }
    if (d.range.begin > next && !partial) return missing(next, d.range.begin);
    next = d.range.end;
    merged.series += d.range.end - d.range.begin;
  }
  // The loop sees gaps only in front of a shard, so one at the end of the run is caught here.
  if (next < total && !partial) return missing(next, total);

  Results& results = merged.results;
  std::vector<PointTotals> totals(plan.PointCount());
  results.points.resize(plan.PointCount());
  // Every point gets histograms of the same size, even one that a partial merge leaves without
  // series.
  for (u32 k = 0; k < plan.PointCount(); ++k)
    results.points[k].lengths = {TimeHistogram(plan.generations), TimeHistogram(plan.generations),
                                 std::nullopt, false};
  const std::size_t bins = TimeHistogram(plan.generations).counts.size();
  results.timing.shards = static_cast<u32>(docs.size());
  results.timing.jobs = 0;
  for (const Document& d : docs) {
    const Fields f(d.file);
    const json& series = f.List(d.doc, "", "series");
    // With the length right, task stays inside the checked range, which keeps the point index
    // below within bounds.
    if (series.size() != d.range.end - d.range.begin)
      return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
    // The takeovers and dieouts of each point in this shard, which its histograms must hold.
    std::map<u64, InShard> ended;
    u64 task = d.range.begin;
    for (std::size_t i = 0; i < series.size(); ++i, ++task) {
      CheckStop(stop);
      const std::string at = Fields::Item("series", i);
      // Tasks run through all series of one point before the next. With 100 series a point, task
      // 250 belongs to index 2, which the document calls point 3.
      const u32 point = static_cast<u32>(task / plan.series);
      if (f.Whole(series[i], at, "task", 0, kMaxSeriesInAll) != task)
        f.Fail(Fields::Join(at, "task"), "must be " + std::to_string(task));
      SeriesResult r = shard::SeriesOf(f, series[i], at, plan, merged.points[point].sites);
      // Seeds wrap at 32 bits: a sum of 4294967296 stands for seed 0.
      if (r.seed != static_cast<u32>(plan.first_seed + task))
        f.Fail(Fields::Join(at, "seed"),
               "must be " + std::to_string(static_cast<u32>(plan.first_seed + task)));
      // The document does not hold the stream number, so it is derived again from the first seed
      // and the task.
      r.stream = StreamNumber(plan.first_seed, static_cast<u32>(task));
      // The entry is made even when no run of the series ended, so the point still needs its
      // run_lengths, then with all bins 0.
      InShard& in = ended[point + 1];
      in.takeovers.count += r.st.A2Ext;
      in.takeovers.sum += r.takeover_times.sum;
      in.dieouts.count += r.st.A1Ext;
      in.dieouts.sum += r.dieout_times.sum;
      in.slow += r.st.slowdie;
      // The ensemble's sums: the counts and times cannot pass 64 bits once each series' are
      // within its generations, but the draws and the seconds can.
      PointTotals& total = totals[point];
      if (__builtin_add_overflow(total.draws, r.draws, &total.draws))
        f.Fail(Fields::Join(at, "draws"), "takes the point's draws past 2^64 - 1 in all");
      total.seconds += r.seconds;
      // Each value is finite by itself, but the sum can still become infinite.
      if (!std::isfinite(total.seconds))
        f.Fail(Fields::Join(at, "seconds"), "takes the point's seconds past a double's range");
      // Moved last, after its counters have been used. As the documents are sorted, each point's
      // series arrive in task order.
      results.points[point].series.push_back(std::move(r));
    }
    const json& lengths = f.List(d.doc, "", "run_lengths");
    std::set<u64> seen;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::string at = Fields::Item("run_lengths", i);
      const u64 point = f.Whole(lengths[i], at, "point", 1, plan.PointCount());
      // Together with the next check and the comparison of sizes after the loop, this proves that
      // the listed points are exactly those with series in the shard.
      if (!seen.insert(point).second) f.Fail(Fields::Join(at, "point"), "given twice");
      if (!ended.count(point)) f.Fail(Fields::Join(at, "point"), "has no series in this shard");
      GroupHistograms& g = results.points[point - 1].lengths;
      for (const bool takeovers : {true, false}) {
        const char* key = takeovers ? "takeovers" : "dieouts";
        const json& counts = f.List(lengths[i], at, key);
        const std::string field = Fields::Join(at, key);
        if (counts.size() != bins) f.Fail(field, "must hold " + std::to_string(bins) + " bins");
        std::vector<u64>& into = takeovers ? g.takeovers.counts : g.dieouts.counts;
        const InShard& in = ended[point];
        const TimeSums& times = takeovers ? in.takeovers : in.dieouts;
        const u64 want = times.count;
        u64 total = 0, shortest = 0, longest = 0, slow_at_least = 0, slow_at_most = 0;
        for (std::size_t b = 0; b < bins; ++b) {
          const u64 c = f.Whole(counts[b], Fields::Item(field, b), 0, want);
          total += c;
          // Each bin holds at most want and the loop stops as soon as the total passes it, so the
          // total never exceeds twice want. The test after the loop then refuses the list.
          if (total > want) break;
          // Adds to what earlier shards gave the point. This happens before the list as a whole is
          // checked, so after a refusal the histograms are not usable.
          into[b] += c;
          // The lengths of bin b.
          const u64 low = TimeBinStart(static_cast<u32>(b));
          const u64 high = TimeBinStart(static_cast<u32>(b + 1)) - 1;
          // A bin gives only a span for its times, so the exact sum is tested against the least
          // and greatest that the bins allow. If a bin spans 4 to 7, a count of 3 adds 12 to one
          // bound and 21 to the other. Saturating keeps a huge bound from wrapping to a small one.
          shortest = AddSat(shortest, MulSat(c, low));
          longest = AddSat(longest, MulSat(c, high));
          // A bin wholly past the limit counts towards both bounds, one that straddles it only
          // towards the upper. With 5 dieouts in a straddling bin and 10 in later ones, the series
          // must report 10 to 15 slow dieouts.
          if (low > kSlowDieout) slow_at_least += c;
          if (high > kSlowDieout) slow_at_most += c;
        }
        if (total != want)
          f.Fail(field, "must add up to the point's " + std::string(key) + " in this shard (" +
                            std::to_string(want) + ")");
        if (times.sum < shortest || times.sum > longest)
          f.Fail(field,
                 "its bins must hold the times that the point's series in this shard sum "
                 "to (" +
                     std::to_string(times.sum) + ")");
        if (!takeovers && (in.slow < slow_at_least || in.slow > slow_at_most))
          f.Fail(field, "its bins past " + std::to_string(kSlowDieout) +
                            " generations must hold the point's slow dieouts in this shard (" +
                            std::to_string(in.slow) + ")");
      }
    }
    if (seen.size() != ended.size()) f.Fail("run_lengths", "must hold every point of this shard");
    const json& timing = f.At(d.doc, "", "timing");
    ShardRow row{d.file, d.shard, d.range, {}, 0, 0.0, 0};
    row.jobs = static_cast<unsigned>(f.Whole(timing, "timing", "jobs", 1, kMaxJobs));
    row.seconds = f.Real(timing, "timing", "wall_seconds");
    if (timing.contains("host")) {
      const json& host = timing.at("host");
      // ShardJson leaves out a host that fails this test, so its own documents never fail here.
      if (!host.is_string() || !IsHostName(host.get<std::string>()))
        f.Fail("timing.host", "must be a host name (letters, digits, '.', '-' and '_')");
      row.host = host.get<std::string>();
    }
    // Read from the document because the parsed series were moved into the results; SeriesOf has
    // already checked each of these values.
    for (const json& s : series) row.runs += s.at("runs").get<u64>();
    results.timing.jobs += row.jobs;
    // Jobs add up over the shards, while the wall time is that of the slowest, as for shards run
    // side by side.
    results.timing.wall_seconds = std::max(results.timing.wall_seconds, row.seconds);
    merged.shards.push_back(std::move(row));
  }
  return std::nullopt;
}

}  // namespace

// Turns the exceptions listed below into messages, so callers need to look only at the returned
// value. Without a message the merge is complete as far as partial demands; with one, merged may
// hold part of the data and must not be used.
std::optional<std::string> MergeShardTexts(const std::vector<ShardText>& texts, Merged& merged,
                                           const std::atomic<bool>* stop, bool partial) {
  try {
    return MergeChecked(texts, merged, stop, partial);
  } catch (const Refusal& refusal) {
    return refusal.message;
  } catch (const Interrupted&) {
    return std::string(kInterrupted);
  } catch (const json::exception& e) {  // a check that this reader lacks: still no crash
    return std::string("a damaged shard document (") + e.what() + ")";
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemoryForShards);
  }
}

}  // namespace kirveth::batch
