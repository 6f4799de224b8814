// The results of an ensemble: the ensemble summary, theory beside it, and the two forms in
// which they are printed.
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <optional>

#include "batch/ensemble.h"
#include "batch/options.h"
#include "theory/estimate.h"
#include "theory/theory.h"

namespace kirveth::batch {

struct Summary {
  u64 runs = 0, takeovers = 0, dieouts = 0, slow_dieouts = 0, crashes = 0, in_progress = 0;
  u64 ended = 0;                             // takeovers + dieouts
  std::optional<double> proportion;          // takeovers / ended
  Interval wilson;                           // its 95% interval, when defined
  std::optional<double> mean_time, se_time;  // takeover times over every series
  double organisms = 0.0;                    // 2 * sites per generation, as the program counts
  double series_seconds = 0.0;               // the series' own times, summed
};
Summary Summarize(const EnsembleOutcome& outcome, const Series& base);


// Everything printed is the same whatever the number of jobs, except the last part, which
// begins with "speed:" in the text and is "timing" in the JSON document.
void PrintText(std::ostream& out, const Options& options, const Series& base, u32 first_seed,
               unsigned jobs, const EnsembleOutcome& outcome);
nlohmann::ordered_json ToJson(const Options& options, const Series& base, u32 first_seed,
                      unsigned jobs, const EnsembleOutcome& outcome);

}  // namespace kirveth::batch
