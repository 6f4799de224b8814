// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporting/clock.h"

#include <time.h>

#include "engine/statistics.h"

namespace kirveth {

// The parts must come from one instant, so seconds() splits a single clock reading. Division drops
// the rest of a hundredth: 01:02:03 with 129999999 ns gives 12 hundredths, so 3723.12.
double SecondsOfDay(const std::tm& local, long nanoseconds) {
  const int hundredths = static_cast<int>(nanoseconds / 10000000L);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + hundredths * 0.01;
}

double seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return SecondsOfDay(local, now.tv_nsec);
}

// The test is for presence, not value, so a fixed seed of 0 is kept.
u32 SeriesSeed(std::optional<u32> fixed) { return fixed ? *fixed : SeedFromClock(seconds()); }

AnalysisStamp StampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  AnalysisStamp when;
  // tm_mon counts from 0 and tm_year from 1900: 0 and 100 become 1 and 2000.
  when.month = local.tm_mon + 1;
  when.day = local.tm_mday;
  when.year = local.tm_year + 1900;
  when.hour = local.tm_hour;
  when.minute = local.tm_min;
  when.second = local.tm_sec;
  return when;
}

}  // namespace kirveth
