// SPDX-License-Identifier: GPL-3.0-or-later
// The results as text, as kirveth-batch prints them: one point's table of series with its
// ensemble and theory, or a sweep's table of points.
#pragma once

#include <iosfwd>
#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

// Everything printed is the same whatever the number of jobs or shards, except the last
// part, which begins with "speed:".
void PrintText(std::ostream& out, const RunPlan& plan, const std::vector<Point>& points,
               const Results& results);

}  // namespace kirveth::batch
