// The pictures of a run: for a sweep the takeover proportion at each point against the swept
// quantity, with the theories as lines; for one point the histograms of run lengths.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "batch/sweep.h"
#include "pictures/plot.h"

namespace kirveth::batch {

pictures::SweepPicture SweepPictureOf(const RunPlan& plan, const std::vector<Point>& points,
                                      const Results& results);
pictures::HistogramPicture HistogramPictureOf(const RunPlan& plan, const Point& point,
                                              const PointResult& result);

// Draws the picture that fits the run into `out`, in the format of `path`'s extension. Once
// in a process: the fonts are released afterwards.
std::optional<std::string> DrawRun(const std::string& path, std::FILE* out, const RunPlan& plan,
                                   const std::vector<Point>& points, const Results& results);

}  // namespace kirveth::batch
