// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/distinct_runs.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kirveth::batch {
namespace {

constexpr std::size_t kMapWords = (std::size_t{1} << 32) / 64;

}  // namespace

RunStarts::~RunStarts() { std::free(map_); }

void RunStarts::Mark(u64 key) {
  const u64 start = key >> 2;
  const std::uint64_t bit = std::uint64_t{1} << (start & 63);
  // The first run at a start counts it: every run that starts there is the same run.
  if ((map_[start >> 6] & bit) == 0) {
    map_[start >> 6] |= bit;
    ++counts_[RunStartOutcome(key)];
  }
}

void RunStarts::Add(std::vector<u64>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::lock_guard lock(mutex_);
  if (gave_up_) {
    keys.clear();
    return;
  }
  if (!map_ && listed_.size() + keys.size() <= most_listed_) {
    // Merged in place, so that the list is not held twice.
    const std::size_t before = listed_.size();
    listed_.insert(listed_.end(), keys.begin(), keys.end());
    std::inplace_merge(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(before),
                       listed_.end());
    listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
    keys.clear();
    return;
  }
  if (!map_) {
    // Zeroed pages that the system gives when they are first touched.
    map_ = static_cast<std::uint64_t*>(std::calloc(kMapWords, sizeof(std::uint64_t)));
    if (!map_) {
      gave_up_ = true;
      std::vector<u64>().swap(listed_);
      keys.clear();
      return;
    }
    for (const u64 key : listed_) Mark(key);
    std::vector<u64>().swap(listed_);
  }
  for (const u64 key : keys) Mark(key);
  keys.clear();
}

std::optional<DistinctRuns> RunStarts::Count() const {
  std::lock_guard lock(mutex_);
  if (gave_up_) return std::nullopt;
  DistinctRuns d;
  if (map_) {
    d.takeovers = counts_[0];
    d.dieouts = counts_[1];
    d.runs = d.takeovers + d.dieouts + counts_[2];
    return d;
  }
  d.runs = listed_.size();
  for (const u64 key : listed_) {
    d.takeovers += RunStartOutcome(key) == 0;
    d.dieouts += RunStartOutcome(key) == 1;
  }
  return d;
}

}  // namespace kirveth::batch
