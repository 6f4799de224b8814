// SPDX-License-Identifier: GPL-3.0-or-later
// The distinct finished runs of a group of series that draw from the program's generator,
// told apart by their start states (a run is decided by where its draws begin, and the
// generator has 2^32 states), in memory that does not grow with the runs: a sorted list of
// the starts while it is short, then one map of the 2^32 states, 512 MiB, for the group.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/series.h"

namespace kirveth::batch {

// A finished run's start state and outcome (0 takeover, 1 dieout, 2 crash) in one number.
constexpr u64 RunStartKey(u64 start, u32 outcome) { return start << 2 | outcome; }
constexpr u32 RunStartOutcome(u64 key) { return static_cast<u32>(key & 3u); }

// The count, and how many of them were takeovers and dieouts.
struct DistinctRuns {
  u64 runs = 0, takeovers = 0, dieouts = 0;
  bool operator==(const DistinctRuns&) const = default;
};

class RunStarts {
 public:
  // Lists longer than this many starts give way to the map: at 8 bytes a start, 128 MiB (192
  // while it grows), a quarter of the map, which takes over where the list would outgrow it.
  static constexpr std::size_t kMostListed = std::size_t{1} << 24;

  explicit RunStarts(std::size_t most_listed = kMostListed) : most_listed_(most_listed) {}
  RunStarts(const RunStarts&) = delete;
  RunStarts& operator=(const RunStarts&) = delete;
  ~RunStarts();

  // Adds `keys` (RunStartKey, in any order, each any number of times) and empties it. Safe to
  // call from the group's series at once.
  void Add(std::vector<u64>& keys);

  // The distinct runs added, or nothing when the map could not be had (no memory).
  std::optional<DistinctRuns> Count() const;

 private:
  void Mark(u64 key);

  const std::size_t most_listed_;  // the longest list
  mutable std::mutex mutex_;       // over everything below
  std::vector<u64> listed_;        // sorted, each once, while there is no map
  std::uint64_t* map_ = nullptr;   // 2^32 bits, once the list grew too long
  u64 counts_[3] = {};             // the map's starts by outcome
  bool gave_up_ = false;           // the map could not be had
};

}  // namespace kirveth::batch
