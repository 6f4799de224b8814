// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch's outputs (the per-point file, the picture, the text or JSON on standard
// output) and the exit codes they give.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/sweep.h"
#include "files/new_file.h"

namespace kirveth::batch {

// Says `message` on standard error as `who`'s; 2, the exit code of a refusal.
int Refuse(const std::string& message, const char* who = "kirveth-batch");

// Writes what `print` makes to standard output as it is made, a piece at a time, each only
// once standard output can take it: an interrupt is heard while a large document is built,
// while it is printed and while a slow reader holds it up. False when the interrupt ended it;
// a write that failed leaves std::cout bad, for Finish to say.
bool PrintResults(const std::function<void(std::ostream&)>& print);

// The run's files that are complete, given their names together (PublishTogether), each
// failure or new name said on standard error as `who`'s. 1 when any file did not take the
// name asked, else 0.
struct Output {
  NewFile* file;
  const char* what;  // "the per-run file"
};
int PublishOutputs(const std::vector<Output>& outputs, const char* who);

// The per-point file and the picture, opened before anything runs so that a name that is
// taken is refused at once.
struct Products {
  NewFile points, plot;
  bool residuals = false;  // the sweep picture as residuals
  bool log_y = false;      // its proportion on a log axis
  // The run's other files (the per-run file, the per-shard table), complete, given their
  // names with these.
  std::vector<Output> with;

  std::optional<std::string> Open(const std::string& points_csv, const std::string& picture) {
    if (!points_csv.empty())
      if (auto e = points.Open("--points", points_csv)) return e;
    if (!picture.empty())
      if (auto e = plot.Open("--plot", picture)) return e;
    return std::nullopt;
  }

  // Writes them, gives them and the per-run file their names together, then prints the text
  // or JSON on standard output, whatever became of the files: the results are never lost to
  // a file that could not be made. 1 when a file failed.
  int Write(const RunPlan& plan, const std::vector<Point>& pts, const Results& results, bool json,
            const char* who);
};

// The exit code once the results are printed: `code` (a file that failed), or 1 when standard
// output could not take them.
int Finish(const char* who, int code = 0);

// After --help or --version: their text is the output, and its loss is an error.
int AnswerWritten();

}  // namespace kirveth::batch
