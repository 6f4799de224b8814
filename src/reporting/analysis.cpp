// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporting/analysis.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/statistics.h"
#include "files/new_file.h"

namespace kirveth {
namespace {

// Appends one formatted item, turning each line end of the format into CR LF. The values
// never hold a line feed of their own (numbers, the program name and a file name of digits).
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Item(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else {
    // A value too wide for the fixed buffer (an extreme double under %lf): format again
    // into a buffer of the right size.
    text.resize(static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
  }
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

unsigned long U(u32 value) { return value; }
long L(i32 value) { return value; }
unsigned long long N(u64 value) { return value; }  // a count of runs

}  // namespace

std::string FormatAnalysis(const Series& s, const AnalysisStamp& when, std::string_view file_name) {
  const std::string name(file_name);
  std::string out;
  out.reserve(1200);

  Item(out, "\n      Evolution Simulation Analysis");
  Item(out, "      (Vardell)\n\n\n\n");
  Item(out, " date = %d/%d/%d   ", when.month, when.day, when.year);
  Item(out, " time = %02d:%02d:%02d", when.hour, when.minute, when.second);
  Item(out, "    program = %s    this file = %s\n\n", prog_name, name.c_str());
  Item(out, " random number seed  =  %lu  ", U(s.seed));
  Item(out, " maximum number of generations  =  %lu\n\n", U(s.max));
  Item(out, " number of nesting sites  =  %ld\n\n", L(s.num));
  // Per-genotype values are printed 22, 12, 11: indices 2, 0, 1.
  Item(out, " viability  22  12  11  =  %4.2lf  %4.2lf  %4.2lf\n\n", s.v[2], s.v[0], s.v[1]);
  Item(out, " fertility  22  12  11  =  %4.2lf  %4.2lf  %4.2lf\n\n", s.w[2], s.w[0], s.w[1]);
  Item(out, " viab*fert  22  12  11  =  %4.2lf  %4.2lf  %4.2lf\n\n", s.vw[2], s.vw[0], s.vw[1]);
  Item(out, " fitness    22  12  11  = %4.1lf  %4.1lf  %4.1lf\n\n", s.fit[2], s.fit[0], s.fit[1]);
  Item(out, " females    22  12  11  =  %lu  %lu  %lu\n\n", U(s.ni[2]), U(s.ni[0]), U(s.ni[1]));
  Item(out, " males      22  12  11  =  %lu  %lu  %lu\n\n\n\n", U(s.ni[5]), U(s.ni[3]), U(s.ni[4]));
  Item(out, " numbers of A1 takeovers, dieouts, and slow [> %u] dieouts =  %llu  %llu  %llu\n\n",
       static_cast<unsigned>(kSlowDieout), N(s.A2Ext), N(s.A1Ext), N(s.slowdie));
  if (ProportionsDefined(s))
    Item(out, " percentages of A1 takeovers and slow dieouts  =  %4.2lf%%  %4.2lf%%\n\n",
         100 * s.prop, 100 * s.prop2);
  if (SlowDieoutMeansDefined(s))
    Item(out, " mean numbers of  11  12  1  = %3.1lf  %4.1lf  %4.1lf  per s.d. gen.\n\n",
         s.mean_sumA11, s.mean_sumA12, s.mean_sumA1);
  if (MeanDefined(s)) Item(out, " mean of A1 takeover times  =  %8.2lf\n\n", s.mean_m);
  if (SpreadDefined(s))
    Item(out, " sd and se of A1 takeover times  =  %8.2lf %8.3lf\n\n", s.sd_m, s.se_m);
  Item(out, " numbers of runs in progress and crashes= %lu  %llu\n\n", U(s.RunInProg),
       N(s.crashes));
  Item(out, " min max population size  =  %lu  %llu\n\n", U(s.min_genes / 2),
       static_cast<unsigned long long>(LargestPopulation(s, s.engine)));
  Item(out, " total numbers of runs and generations  =  %llu  %lu\n\n", N(s.runs),
       U(static_cast<u32>(s.ma - 1u)));
  Item(out, " total time in minutes  =  %5.2lf", s.rtime / 60);
  Item(out, "      rate in organisms per second  =  %ldk", L(s.rate / 1000));
  return out;
}

SavedAnalysis SaveAnalysisIn(const std::string& dir, const Series& s, const AnalysisStamp& when) {
  SavedAnalysis saved;
  const std::string prefix = dir.empty() ? std::string() : dir + "/";

  // The first number from `from` upward whose name is not taken in any way (a file,
  // readable or not, a directory, a dangling link); false with `saved.error` when the folder
  // cannot be looked into.
  u32 number = 1000;
  auto next_free = [&](u32 from) {
    for (number = from;; ++number) {
      saved.name = std::to_string(number);
      struct stat st {};
      if (::lstat((prefix + saved.name).c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        saved.error = std::strerror(errno);
        return false;
      }
      if (number == 0x7fffffffu) {
        saved.error = std::strerror(EEXIST);
        return false;
      }
    }
  };
  if (!next_free(1000)) return saved;

  // The report is written under a scratch name in the same folder and given its number only
  // once it is complete: a report cut short (a full disk, a file-size limit, the program
  // killed) never takes a number, and no file is replaced. A number taken meanwhile passes
  // the report on to the next free one; the report names its file, so it is written again.
  NewFile file;
  for (;;) {
    if (auto error = file.OpenScratch(dir)) {
      saved.error = *error;
      return saved;
    }
    const std::string bytes = FormatAnalysis(s, when, saved.name);
    std::fwrite(bytes.data(), 1, bytes.size(), file.file());
    const int error = file.Publish(prefix + saved.name);
    if (error == 0) {
      saved.ok = true;
      return saved;
    }
    if (error != EEXIST) {
      saved.error = std::strerror(error);
      return saved;
    }
    file.Abandon();
    if (!next_free(number + 1)) return saved;
  }
}

}  // namespace kirveth
