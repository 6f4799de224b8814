#include "batch/sweep.h"

#include "engine/poisson.h"
#include "engine/statistics.h"

namespace kirveth::batch {

std::optional<std::string> MakePoints(const RunSpec& spec, std::vector<Point>& points) {
  points.clear();
  u32 k = 0;
  for (const i32 sites : spec.sites)
    for (const Deviation& d : spec.deviations) {
      Point p;
      p.sites = sites;
      p.deviation = d;
      p.first_seed = spec.first_seed + k * spec.series;
      p.base = std::make_unique<Series>();
      if (auto error = MakeParameters(sites, d, spec.generations, *p.base)) return error;
      ResetStatistics(*p.base);
      Poisson(*p.base, *p.base);
      points.push_back(std::move(p));
      ++k;
    }
  return std::nullopt;
}

TaskRange ShardTasks(u64 series_count, const Shard& shard) {
  return {series_count * (shard.index - 1) / shard.count, series_count * shard.index / shard.count};
}

std::vector<Task> MakeTasks(const RunSpec& spec, const std::vector<Point>& points,
                            TaskRange range) {
  std::vector<Task> tasks;
  tasks.reserve(range.end - range.begin);
  for (u64 t = range.begin; t < range.end; ++t) {
    const u32 point = static_cast<u32>(t / spec.series);
    tasks.push_back({points[point].base.get(), static_cast<u32>(spec.first_seed + t), point});
  }
  return tasks;
}

Results Gather(const RunSpec& spec, EnsembleOutcome&& outcome, TaskRange range) {
  Results r;
  r.points.resize(spec.PointCount());
  for (u32 k = 0; k < spec.PointCount(); ++k) r.points[k].lengths = std::move(outcome.groups[k]);
  for (u64 t = range.begin; t < range.end; ++t)
    r.points[t / spec.series].series.push_back(std::move(outcome.series[t - range.begin]));
  r.timing.wall_seconds = outcome.wall_seconds;
  return r;
}

}  // namespace kirveth::batch
