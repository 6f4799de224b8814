// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line that kirveth-batch keeps on a terminal.
#pragma once

#include <string>

#include "engine/series.h"

namespace kirveth::batch {

// "M:SS" under an hour, "H:MM:SS" under a day, then "D days HH:MM"; any time of more than
// 99999 days, or none that can be told, is shown as such and never converted to an integer
// that cannot hold it.
std::string TimeLeft(double seconds);

// The bar, the share done, the generations, the rate and the time left, on one line.
std::string ProgressLine(u64 done, u64 total, double seconds);

// Generations done of all series, the rate and the time left, on one line of a terminal
// (standard error), cleared once all are done.
void DrawProgress(u64 done, u64 total, double seconds);

}  // namespace kirveth::batch
