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
    default:
      return "in_progress";
  }
}

void WriteRunRow(std::FILE* rows, const RunRow& r) {
  std::fprintf(rows, "%lu,%llu,%s,%lu,%lu,%llu,%s,", static_cast<unsigned long>(r.seed),
               static_cast<unsigned long long>(r.run), RunOutcomeName(r.end),
               static_cast<unsigned long>(r.generations), static_cast<unsigned long>(r.first),
               static_cast<unsigned long long>(r.max_A1), RandomSourceName(r.source));
  if (r.source == RandomSource::Classic) {
    std::fprintf(rows, ",%llu\n", static_cast<unsigned long long>(r.start));
  } else {
    std::fprintf(rows, "%llu,%llu\n", static_cast<unsigned long long>(r.stream),
                 static_cast<unsigned long long>(r.start));
  }
}

std::optional<std::string> RunsFile::Open(const std::string& path) {
  if (auto error = file_.Open(option_, path)) return error;
  std::fputs(kRunsHeader, file_.file());
  return std::nullopt;
}

}  // namespace kirveth
