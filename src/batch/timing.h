// SPDX-License-Identifier: GPL-3.0-or-later
// How long a run took and how fast it went: the last part of what is printed, the only one
// that differs with the number of jobs or shards.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

struct Totals {
  u64 series = 0;
  double organisms = 0.0, series_seconds = 0.0;
};
Totals Total(const std::vector<Point>& points, const Results& results);

// The text's last part, begun with an empty line and "speed:".
std::string SpeedLine(const Totals& t, const Timing& timing);
// The JSON document's "timing".
nlohmann::ordered_json TimingJson(const Totals& t, const Results& results);

}  // namespace kirveth::batch
