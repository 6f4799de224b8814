// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/sweep.h"

#include "engine/poisson.h"
#include "engine/statistics.h"

namespace kirveth::batch {

// Builds the points with the site count as the outer loop, the order that MakeTasks and Gather
// rely on when they divide by plan.series. On an error it returns the text at once, leaving the
// points already built in the vector.
std::optional<std::string> MakePoints(const RunPlan& plan, std::vector<Point>& points) {
  points.clear();
  u32 k = 0;
  for (const i32 sites : plan.sites)
    for (const Deviation& d : plan.deviations) {
      Point p;
      p.sites = sites;
      p.deviation = d;
      // Unsigned arithmetic wraps modulo 2^32. With first_seed 5 and 10 series, point k = 4 starts
      // at seed 45.
      p.first_seed = plan.first_seed + k * plan.series;
      // On the heap, so its address stays the same when the vector grows; tasks keep that raw
      // pointer.
      p.base = std::make_unique<Series>();
      if (auto error = MakeParameters(sites, d, plan.generations, *p.base)) return error;
      ResetStatistics(*p.base);
      Poisson(*p.base, *p.base);
      points.push_back(std::move(p));
      ++k;
    }
  return std::nullopt;
}

std::string RunPlan::EnginesUsed() const {
  bool draws = false, counts = false;
  // The conditional yields one of the two flags itself, which is then set.
  for (const i32 s : sites) (EngineAt(s) == Engine::Counts ? counts : draws) = true;
  if (!(draws && counts)) return EngineName(counts ? Engine::Counts : Engine::Draws);
  const std::string from = std::to_string(kCountsFromSites);
  return "draws below " + from + " sites, counts from " + from;
}

TaskRange ShardTasks(u64 series_count, const Shard& shard) {
  // Multiplying before dividing makes neighbours share a boundary, with no gap or overlap: 10
  // series in 3 shards give [0,3), [3,6), [6,10). The index starts at 1.
  return {series_count * (shard.index - 1) / shard.count, series_count * shard.index / shard.count};
}

std::vector<Task> MakeTasks(const RunPlan& plan, const std::vector<Point>& points,
                            TaskRange range) {
  std::vector<Task> tasks;
  tasks.reserve(range.end - range.begin);
  for (u64 t = range.begin; t < range.end; ++t) {
    const u32 point = static_cast<u32>(t / plan.series);
    // Tasks borrow the point's base, so the points must outlive them.
    tasks.push_back({points[point].base.get(), static_cast<u32>(plan.first_seed + t), point,
                     plan.random, StreamNumber(plan.first_seed, static_cast<u32>(t)),
                     plan.EngineAt(points[point].sites)});
  }
  return tasks;
}

Results Gather(const RunPlan& plan, EnsembleOutcome&& outcome, TaskRange range) {
  Results r;
  r.points.resize(plan.PointCount());
  for (u32 k = 0; k < plan.PointCount(); ++k) r.points[k].lengths = std::move(outcome.groups[k]);
  // outcome.series starts at the range, not at the run: for [3,6), series 3 is element 0.
  for (u64 t = range.begin; t < range.end; ++t)
    r.points[t / plan.series].series.push_back(std::move(outcome.series[t - range.begin]));
  r.timing.wall_seconds = outcome.wall_seconds;
  return r;
}

}  // namespace kirveth::batch
