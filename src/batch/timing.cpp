// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/timing.h"

#include "batch/format.h"

namespace kirveth::batch {

namespace {
using ull = unsigned long long;
using ul = unsigned long;
}  // namespace

// Walks points and results by one index, because a series' organisms depend on the site count in
// its point's base; `results` needs an entry for each point.
Totals Total(const std::vector<Point>& points, const Results& results) {
  Totals t;
  for (std::size_t k = 0; k < points.size(); ++k)
    for (const SeriesResult& r : results.points[k].series) {
      ++t.series;
      // The conversion comes first, so the product is made in floating point and cannot overflow
      // an integer: ma = 1001 with 500 sites adds 1000 x 2 x 500 = 1,000,000 organisms.
      t.organisms += static_cast<double>(r.st.ma - 1u) * 2.0 * points[k].base->num;
      t.series_seconds += r.seconds;
    }
  return t;
}

std::string SpeedLine(const Totals& t, const Timing& timing) {
  // The rate per job divides by the series' summed times, the overall rate by the wall time: 400
  // million organisms in four series of 10 s, run side by side in 10 s, give 10 and 40 million. A
  // time of zero gives a rate of 0.
  const double per_job = t.series_seconds > 0 ? t.organisms / t.series_seconds / 1e6 : 0.0;
  const double all = timing.wall_seconds > 0 ? t.organisms / timing.wall_seconds / 1e6 : 0.0;
  if (timing.shards > 0)
    return Printf(
        "\nspeed: %llu series in %lu shards on %u jobs in all, the longest shard "
        "%.2f s: %.1f million organisms per second per job (2 x sites organisms per "
        "generation)\n",
        static_cast<ull>(t.series), static_cast<ul>(timing.shards), timing.jobs,
        timing.wall_seconds, per_job);
  return Printf(
      "\nspeed: %llu series in %.2f s on %u job%s: %.1f million organisms per second "
      "in all, %.1f million per job (2 x sites organisms per generation)\n",
      static_cast<ull>(t.series), timing.wall_seconds, timing.jobs, timing.jobs == 1 ? "" : "s",
      all, per_job);
}

nlohmann::ordered_json TimingJson(const Totals& t, const Results& results) {
  using json = nlohmann::ordered_json;
  // One flat list, point after point, so entry t belongs to the t-th series of the results.
  json seconds = json::array();
  for (const PointResult& p : results.points)
    for (const SeriesResult& r : p.series) seconds.push_back(r.seconds);
  json doc;
  // The key is present only for a run in shards.
  if (results.timing.shards > 0) doc["shards"] = results.timing.shards;
  doc["jobs"] = results.timing.jobs;
  doc["wall_seconds"] = results.timing.wall_seconds;
  doc["organisms"] = t.organisms;
  // Plain organisms per second here, not millions as in SpeedLine.
  doc["organisms_per_second"] =
      results.timing.wall_seconds > 0 ? t.organisms / results.timing.wall_seconds : 0.0;
  doc["organisms_per_second_per_job"] = t.series_seconds > 0 ? t.organisms / t.series_seconds : 0.0;
  doc["series_seconds"] = std::move(seconds);
  return doc;
}

}  // namespace kirveth::batch
