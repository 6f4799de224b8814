// SPDX-License-Identifier: GPL-3.0-or-later
// The summary screen that ends an execution.
#pragma once

#include <string>

#include "console/console.h"
#include "engine/series.h"
#include "reporting/analysis.h"

namespace kirveth {

// The line that tells that the report could not be written, naming the file and the reason.
std::string AnalysisFailureLine(const SavedAnalysis& saved);

// Clears the window and prints the results of the series, then waits for the final reply.
// When the report could not be written, one more line says so. Whatever the reply, the
// program ends with status 0: Next::Quit (an empty reply or the window closed end it inside
// the prompt, with EndProgram{0}).
Next ShowSummary(const Series& s, const SavedAnalysis& saved);

}  // namespace kirveth
