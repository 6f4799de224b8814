// SPDX-License-Identifier: GPL-3.0-or-later
// The results as one JSON document: the point's (or every point's) parameters, series,
// ensemble and theory, and the run's timing.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

// Everything in the document is the same whatever the number of jobs or shards, except
// "timing". Setting `stop` ends the building with Interrupted (batch/stop.h).
nlohmann::ordered_json ToJson(const RunPlan& plan, const std::vector<Point>& points,
                              const Results& results, const std::atomic<bool>* stop = nullptr);

}  // namespace kirveth::batch
