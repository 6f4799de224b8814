// SPDX-License-Identifier: GPL-3.0-or-later
// The results as CSV: one row per point, after a header row.
#pragma once

#include <cstdio>
#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

void WritePointsCsv(std::FILE* out, const RunPlan& plan, const std::vector<Point>& points,
                    const Results& results);

}  // namespace kirveth::batch
