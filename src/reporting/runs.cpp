// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporting/runs.h"

namespace kirveth {

const char* RunOutcomeName(RunEnd end) {
  switch (end) {
    case RunEnd::Takeover:
      return "takeover";
    case RunEnd::Dieout:
      return "dieout";
    case RunEnd::Crash:
      return "crash";
    case RunEnd::Held:
      return "held";
    // Stopped would also land here, but RunSeriesReporting returns before making a row for it.
    default:
      return "in_progress";
  }
}

void WriteRunRow(std::FILE* rows, const RunRow& r) {
  // Every member by name, in the header's order: a member added to RunRow makes this binding
  // fail to compile until its column is written here and named in kRunsHeader.
  const auto& [seed, run, end, generations, first, max_A1, source, stream, start, engine] = r;
  std::fprintf(rows, "%lu,%llu,%s,%lu,%lu,%llu,%s,", static_cast<unsigned long>(seed),
               static_cast<unsigned long long>(run), RunOutcomeName(end),
               static_cast<unsigned long>(generations), static_cast<unsigned long>(first),
               static_cast<unsigned long long>(max_A1), RandomSourceName(source));
  if (source == RandomSource::Classic) {
    std::fprintf(rows, ",%llu,%s\n", static_cast<unsigned long long>(start), EngineName(engine));
  } else {
    std::fprintf(rows, "%llu,%llu,%s\n", static_cast<unsigned long long>(stream),
                 static_cast<unsigned long long>(start), EngineName(engine));
  }
}

std::optional<std::string> RunsFile::Open(const std::string& path) {
  // The header waits for success because a failed open leaves no stream to write to. A failed
  // header write surfaces later, in Finish.
  if (auto error = file_.Open(option_, path)) return error;
  std::fputs(kRunsHeader, file_.file());
  return std::nullopt;
}

}  // namespace kirveth
