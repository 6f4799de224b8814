// SPDX-License-Identifier: GPL-3.0-or-later
// A run of kirveth-batch: one parameter point or a sweep over several, each point an
// ensemble of series with seeds of its own; the results by point.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/ensemble.h"
#include "batch/options.h"

namespace kirveth::batch {

// Everything that the results of a run depend on.
struct RunPlan {
  std::vector<i32> sites;
  std::vector<Deviation> deviations;
  u32 generations = 0;
  u32 first_seed = 0;
  u32 series = 1;                               // per point
  bool reports = false;                         // each series wrote an analysis file
  u32 run_limit = 0;                            // per run; 0: none
  RandomSource random = RandomSource::Classic;  // series t draws stream (first_seed, t)
  EngineChoice engine = EngineChoice::Draws;    // each point's engine, by its site count
  bool operator==(const RunPlan&) const = default;

  // The engine of the series at a site count.
  Engine EngineAt(i32 sites) const { return ChosenEngine(engine, random, sites); }
  // The engines of the points in words: "draws", "counts", or, where `auto` chose both,
  // "draws below 200 sites, counts from 200".
  std::string EnginesUsed() const;

  u32 PointCount() const { return static_cast<u32>(sites.size() * deviations.size()); }
  u64 SeriesCount() const { return u64{PointCount()} * series; }
  bool IsSweep() const { return PointCount() > 1; }
};

// Point k holds site count k / D and deviation pair k % D, D pairs in all; its series have
// the seeds first_seed + k * series, ... (modulo 2^32), so that series t of the whole run
// (point after point) has the seed first_seed + t.
struct Point {
  i32 sites = 0;
  Deviation deviation;
  u32 first_seed = 0;
  std::unique_ptr<Series> base;  // parameters and family-size tables
};
std::optional<std::string> MakePoints(const RunPlan& plan, std::vector<Point>& points);

// The series [begin, end) of the run that shard I of N runs: N nearly equal parts, in order.
struct TaskRange {
  u64 begin = 0, end = 0;
};
TaskRange ShardTasks(u64 series_count, const Shard& shard);

std::vector<Task> MakeTasks(const RunPlan& plan, const std::vector<Point>& points, TaskRange range);

struct PointResult {
  std::vector<SeriesResult> series;
  GroupHistograms lengths;
};

// How fast it went: on one machine, or in shards.
struct Timing {
  unsigned jobs = 1;          // in all
  double wall_seconds = 0.0;  // of the run, or of its longest shard
  u32 shards = 0;             // 0: one run
  std::string host;           // the machine's name, for a shard document; empty: not known
};

struct Results {
  std::vector<PointResult> points;
  Timing timing;
};

// Sorts the outcome of the tasks in `range` into their points.
Results Gather(const RunPlan& plan, EnsembleOutcome&& outcome, TaskRange range);

}  // namespace kirveth::batch
