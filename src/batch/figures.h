// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of a run: for a sweep the takeover proportion at each point against the swept
// quantity, with the theories as lines; for one point the histograms of run lengths.
//
// The batch code knows pictures only through these functions. figures.cpp draws them with
// the Cairo module; no_figures.cpp stands in for it in a build without pictures, and refuses
// every picture by its name, before anything runs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

// Whether this kirveth-batch draws pictures at all.
bool DrawsPictures();

// Why no picture can be drawn into `path`, given to `option`: no name, a name that says no
// format (.svg, .png, .pdf), or a build without pictures. Nothing when it can be drawn.
std::optional<std::string> CheckPicture(const std::string& option, const std::string& path);

// The command line that runs the same series, with every option that changes a result, as
// the pictures' footnotes give it.
std::string ReproductionCommand(const RunPlan& plan);

// How a sweep is drawn.
struct PictureStyle {
  bool residuals = false;  // as simulated minus theory, in standard errors
  bool log_y = false;      // the proportion on a log axis, for small chances
};

// Draws the picture that fits the run into `out`, in the format of `path`'s extension. Once
// in a process: the fonts are released afterwards.
std::optional<std::string> DrawRun(const std::string& path, std::FILE* out, const RunPlan& plan,
                                   const std::vector<Point>& points, const Results& results,
                                   const PictureStyle& style = {});

}  // namespace kirveth::batch
