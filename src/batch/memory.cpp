// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "batch/ensemble.h"
#include "batch/format.h"

namespace kirveth::batch {
namespace {

// A series' part of the JSON document (its tree, the text now being printed as it is made),
// measured at a million series as about 2,400 bytes; the estimate takes less.
constexpr u64 kJsonBytesPerSeries = 2000;
// The long source's draws of one generation of the draws engine: about five numbers of 4
// bytes per site. The counts engine's are a few thousand on the stack, whatever the sites.
constexpr u64 kDrawBytesPerSite = 20;

u64 Plus(u64 a, u64 b) { return a > ~u64{0} - b ? ~u64{0} : a + b; }
u64 Times(u64 a, u64 b) { return b != 0 && a > ~u64{0} / b ? ~u64{0} : a * b; }

// A number from a file that holds one ("max" and anything else: none).
std::optional<u64> NumberIn(const std::string& path) {
  std::ifstream in(path);
  unsigned long long v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

// A field of /proc/meminfo, in bytes.
std::optional<u64> MemInfo(const std::string& field) {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream words(line.substr(field.size() + 1));
      unsigned long long kb = 0;
      if (words >> kb) return Times(kb, 1024);
    }
  return std::nullopt;
}

// The memory limit of this process's control group (version 2), with the swap it may use.
std::optional<u64> GroupLimit(u64 swap) {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    const std::optional<u64> max = NumberIn(dir + "/memory.max");
    if (!max) return std::nullopt;
    const std::optional<u64> swap_max = NumberIn(dir + "/memory.swap.max");
    return Plus(*max, swap_max ? std::min(*swap_max, swap) : swap);
  }
  return std::nullopt;
}

}  // namespace

MemoryNeed RunMemoryNeed(const RunPlan& plan, u64 series_run, bool json) {
  MemoryNeed need;
  // Every series' result is kept to the end.
  const u64 per_series = sizeof(SeriesResult) + sizeof(Task) + sizeof(std::FILE*) +
                         sizeof(std::unique_ptr<GroupHistograms>) + 1;
  need.fixed = Plus(Times(series_run, per_series), Times(plan.PointCount(), sizeof(Series)));
  if (json) need.fixed = Plus(need.fixed, Times(series_run, kJsonBytesPerSeries));
  // The largest site count whose series hold a generation's draws.
  i32 largest = 0;
  if (plan.random == RandomSource::Xoshiro)
    for (const i32 sites : plan.sites)
      if (plan.EngineAt(sites) == Engine::Draws) largest = std::max(largest, sites);
  const u64 draws = Times(static_cast<u64>(largest), kDrawBytesPerSite);
  need.per_job = Plus(sizeof(Series), draws);
  // The draw buffer doubles as it grows, the old one held while the new one is filled.
  need.per_job_room = Plus(sizeof(Series), Times(draws, 3));
  struct rlimit stack {};
  need.stack = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                   ? static_cast<u64>(stack.rlim_cur)
                   : u64{8} << 20;
  // In 32-bit code the C library gives every thread a heap of its own, 1 MB of address
  // space, mapped 2 MB at a time to align it; the 64 MB of a 64-bit one's do not fit under a
  // limit that counts, and the thread shares the first heap instead.
  if (sizeof(void*) == 4) need.stack = Plus(need.stack, u64{2} << 20);
  return need;
}

MemoryRoom AvailableMemory() {
  MemoryRoom room;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // What is mapped already (the program, its libraries, the heap so far) counts too.
    unsigned long long pages = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
    const u64 mapped = Times(pages, static_cast<u64>(::sysconf(_SC_PAGESIZE)));
    const u64 cap = static_cast<u64>(limit.rlim_cur);
    room.address_space = cap > mapped ? cap - mapped : 1;
  }
  const u64 swap = MemInfo("SwapTotal").value_or(0);
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    room.memory = Plus(Times(static_cast<u64>(pages), static_cast<u64>(page)), swap);
  if (const std::optional<u64> group = GroupLimit(swap))
    room.memory = room.memory ? std::min(room.memory, *group) : *group;
  return room;
}

JobsThatFit FitJobs(const MemoryNeed& need, const MemoryRoom& room, unsigned jobs) {
  JobsThatFit fit;
  fit.jobs = std::max(1u, jobs);
  struct Bound {
    u64 room, stack;
    const char* what;
  };
  const Bound bounds[] = {
      {room.address_space, need.stack, "the address space this process may use (ulimit -v)"},
      {room.memory, 0, "the memory and swap of this machine or its control group"}};
  for (const Bound& b : bounds) {
    if (b.room == 0) continue;
    const u64 one = Plus(need.fixed, need.per_job);
    if (one > b.room) {
      fit.error = "not enough memory for this run: it needs at least " + Bytes(one) +
                  ", more than the " + Bytes(b.room) + " of " + b.what +
                  "; give fewer series, points or sites, or split the run with --shard";
      return fit;
    }
    const u64 per_job = Plus(need.per_job_room, b.stack);
    const u64 jobs_fit = b.room > need.fixed ? (b.room - need.fixed) / per_job : 0;
    fit.jobs = static_cast<unsigned>(std::min<u64>(fit.jobs, std::max<u64>(1, jobs_fit)));
  }
  return fit;
}

std::string Bytes(u64 bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(bytes);
  int unit = 0;
  while (v >= 1000 && unit < 6) v /= 1000, ++unit;
  return unit == 0 ? std::to_string(bytes) + " bytes" : Printf("%.1f %s", v, units[unit]);
}

}  // namespace kirveth::batch
