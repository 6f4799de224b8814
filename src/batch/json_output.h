// SPDX-License-Identifier: GPL-3.0-or-later
// The results as one JSON document: the point's (or every point's) parameters, series,
// ensemble and theory, and the run's timing.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

// Everything in the document is the same whatever the number of jobs or shards, except
// "timing".
nlohmann::ordered_json ToJson(const RunPlan& plan, const std::vector<Point>& points,
                              const Results& results);

}  // namespace kirveth::batch
