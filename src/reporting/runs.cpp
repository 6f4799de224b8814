#include "reporting/runs.h"

namespace kirveth {

const char* RunOutcomeName(RunEnd end) {
  switch (end) {
    case RunEnd::Takeover: return "takeover";
    case RunEnd::Dieout: return "dieout";
    case RunEnd::Crash: return "crash";
    case RunEnd::Held: return "held";
    default: return "in_progress";
  }
}

void WriteRunRow(std::FILE* rows, u32 seed, i32 run, RunEnd end, u32 generations, u32 first,
                 u32 max_A1) {
  std::fprintf(rows, "%lu,%ld,%s,%lu,%lu,%lu\n", static_cast<unsigned long>(seed),
               static_cast<long>(run), RunOutcomeName(end),
               static_cast<unsigned long>(generations), static_cast<unsigned long>(first),
               static_cast<unsigned long>(max_A1));
}

std::optional<std::string> RunsFile::Open(const std::string& path) {
  if (auto error = file_.Open(option_, path)) return error;
  std::fputs(kRunsHeader, file_.file());
  return std::nullopt;
}

}  // namespace kirveth
