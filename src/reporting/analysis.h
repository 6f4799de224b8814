// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis file: the plain-text report of a finished series, named by the first free
// number from 1000 upward.
#pragma once

#include <string>
#include <string_view>

#include "engine/series.h"

namespace kirveth {

// The program name that the report quotes.
inline constexpr const char* prog_name = "HOLDWEN.EXE";

// Date and time of day written into the report.
struct AnalysisStamp {
  int month = 1, day = 1, year = 1970;
  int hour = 0, minute = 0, second = 0;
};

// The report's exact bytes: CR LF line ends, no line end after the final "k". Lines whose
// values are not defined (no ended run, no takeover, one takeover, no slow dieout) are left
// out with the empty line after them.
std::string FormatAnalysis(const Series& s, const AnalysisStamp& when, std::string_view file_name);

struct SavedAnalysis {
  bool ok = false;
  std::string name;   // the file's name ("1000", "1001", ...), also when writing failed
  std::string error;  // why it could not be written
};

// Creates the report in `dir` under the first number from 1000 upward that is not taken.
// Creation is exclusive: an existing file is never opened for writing, whether or not it
// can be read. The report gets its number only once written whole (it is written under a
// hidden scratch name and linked to the number): a report that could not be written leaves
// no numbered file behind.
SavedAnalysis SaveAnalysisIn(const std::string& dir, const Series& s, const AnalysisStamp& when);

}  // namespace kirveth
