// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/progress.h"

#include <cmath>
#include <cstdio>

#include "batch/format.h"

namespace kirveth::batch {

// Turns a count of generations and the seconds spent into one line that is redrawn in place on
// standard error. DrawProgress prints what ProgressLine builds, which in turn has TimeLeft word
// the remaining time. Nothing is kept between calls, so each line rests on its arguments alone.
std::string TimeLeft(double seconds) {
  constexpr double kMostDays = 99999;
  if (std::isnan(seconds)) return "unknown";
  if (seconds < 0) seconds = 0;
  // Infinity ends here too, before llround, whose result is unspecified for values that long long
  // cannot hold.
  if (seconds >= (kMostDays + 1) * 86400.0) return "more than 99999 days";
  const long long total = std::llround(std::floor(seconds));
  // 90061 seconds give 1 day, 25 % 24 = 1 hour and 1501 % 60 = 1 minute: "1 day 01:01".
  const long long days = total / 86400, hours = total / 3600 % 24, minutes = total / 60 % 60,
                  secs = total % 60;
  if (days > 0)
    return Printf("%lld day%s %02lld:%02lld", days, days == 1 ? "" : "s", hours, minutes);
  if (hours > 0) return Printf("%lld:%02lld:%02lld", hours, minutes, secs);
  return Printf("%lld:%02lld", minutes, secs);
}

std::string ProgressLine(u64 done, u64 total, double seconds) {
  const double share = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  // Clamped so that neither the bar nor its padding passes 30 places; the percentage printed
  // beside it is not.
  const int width = 30, filled = static_cast<int>(std::fmin(std::fmax(share, 0.0), 1.0) * width);
  // 50M of 200M done in 10 s is 5M/s, and the 150M to do show as "0:30".
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  // The long source finishes each series' last run past its budget, so the generations done
  // may pass the budgets' total.
  const u64 to_do = done < total ? total - done : 0;
  const std::string left =
      rate > 0 ? TimeLeft(static_cast<double>(to_do) / rate) : std::string("unknown");
  return Printf("[%.*s%*s] %5.1f%%  %.1fM of %.1fM generations  %.2fM/s  %s left", filled,
                "##############################", width - filled, "", 100 * share,
                static_cast<double>(done) / 1e6, static_cast<double>(total) / 1e6, rate / 1e6,
                left.c_str());
}

void DrawProgress(u64 done, u64 total, double seconds) {
  std::fprintf(stderr, "\r%s ", ProgressLine(done, total, seconds).c_str());
  // The line ends without a newline, so a carriage return and the terminal's erase-to-end code
  // remove it.
  if (done >= total) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

}  // namespace kirveth::batch
