// The clock of the program: the time of day, and the date and time that the report carries.
#pragma once

#include <ctime>

#include "reporting/analysis.h"

namespace kirveth {

// Seconds since midnight, local time, with hundredths: hour * 3600 + minute * 60 + second
// + hundredths * 0.01.
double seconds();

// The same reading from a given moment, for tests.
double SecondsOfDay(const std::tm& local, long nanoseconds);

// Today's date and the time of day, local time, as the analysis file shows them.
AnalysisStamp StampNow();

}  // namespace kirveth
