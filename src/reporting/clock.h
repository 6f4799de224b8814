// SPDX-License-Identifier: GPL-3.0-or-later
// The clock of the program: the time of day, and the date and time that the report carries.
#pragma once

#include <ctime>
#include <optional>

#include "reporting/analysis.h"

namespace kirveth {

// Seconds since midnight, local time, with hundredths: hour * 3600 + minute * 60 + second
// + hundredths * 0.01.
double seconds();

// The same reading from a given moment, for tests.
double SecondsOfDay(const std::tm& local, long nanoseconds);

// The seed of a new series: `fixed` when the execution fixes one (a class running the same
// series), else one from the time of day.
u32 SeriesSeed(std::optional<u32> fixed);

// Today's date and the time of day, local time, as the analysis file shows them.
AnalysisStamp StampNow();

}  // namespace kirveth
