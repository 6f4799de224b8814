// SPDX-License-Identifier: GPL-3.0-or-later
// Shards: the part of a run that one machine ran, as a JSON document that holds every count
// the output is made from; and their merge into the results of the whole run.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

#include "batch/sweep.h"

namespace kirveth::batch {

// The "kind" of a shard document, which tells it from any other JSON.
inline constexpr const char* kShardKind = "kirveth-batch shard";

// Setting `stop` ends the building with Interrupted (batch/stop.h).
nlohmann::ordered_json ShardJson(const RunPlan& plan, const Shard& shard, TaskRange range,
                                 const Results& results, unsigned jobs,
                                 const std::atomic<bool>* stop = nullptr);

// The checksum that a shard document carries in its "checksum" field, computed over the
// document without that field: the merge refuses a document edited after it was written.
// It finds damage, not a document made anew with its checksum: the merge checks the counts.
std::string ShardChecksum(const nlohmann::ordered_json& document_without_checksum,
                          const std::atomic<bool>* stop = nullptr);

// The message of a merge that ran out of memory (exit 1, not a fault of the documents).
inline constexpr const char* kNoMemoryForShards = "not enough memory to read the shard documents";

// Reads the shard documents in `files` (each holding one or more), checks that they are the
// N parts of one run, each once, and rebuilds the run's points and results as one run would
// have made them. On failure returns a message saying which file is wrong and why; setting
// `stop` ends the reading within a fraction of a second with the message kInterrupted.
struct Merged {
  RunPlan plan;
  std::vector<Point> points;
  Results results;
};
inline constexpr const char* kInterrupted = "interrupted";
std::optional<std::string> MergeShards(const std::vector<std::string>& files, Merged& merged,
                                       const std::atomic<bool>* stop = nullptr);

// The same for texts already read, each with the name its messages give it.
struct ShardText {
  std::string name, text;
};
// (Interrupted is thrown out of it when `stop` is set.)
std::optional<std::string> MergeShardTexts(const std::vector<ShardText>& texts, Merged& merged,
                                           const std::atomic<bool>* stop = nullptr);

}  // namespace kirveth::batch
