// SPDX-License-Identifier: GPL-3.0-or-later
// Shards: the part of a run that one machine ran, as a JSON document that holds every count
// the output is made from; and their merge into the results of the whole run.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <string_view>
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

// A machine's name as a shard document may carry it: 1 to 255 letters, digits, '.', '-' and
// '_'. The merge refuses any other, so that a crafted one cannot reach a table or a terminal.
bool IsHostName(std::string_view name);

// One shard document of a merge: which part of the run it holds, and where and how long it ran.
struct ShardRow {
  std::string file;
  Shard shard;
  TaskRange range;
  std::string host;  // empty where the document does not say
  unsigned jobs = 0;
  double seconds = 0.0;  // its wall time
  u64 runs = 0;
};

// Reads the shard documents in `files` (each holding one or more), checks that they are the
// parts of one run, each series once, and rebuilds the run's points and results as one run
// would have made them. The parts may be of different counts where they hold every series
// between them: shard I of N is the same series as shards (I-1)K+1 to IK of NK, so a shard
// split further is merged from its parts. With `partial`, series may be missing (a preview
// of the series there are). On failure returns a message saying which file is wrong and why;
// setting `stop` ends the reading within a fraction of a second with the message kInterrupted.
struct Merged {
  RunPlan plan;
  std::vector<Point> points;
  Results results;
  std::vector<ShardRow> shards;  // in the order of their series
  u64 series = 0;                // that the documents hold
};
inline constexpr const char* kInterrupted = "interrupted";
std::optional<std::string> MergeShards(const std::vector<std::string>& files, Merged& merged,
                                       const std::atomic<bool>* stop = nullptr,
                                       bool partial = false);

// The same for texts already read, each with the name its messages give it.
struct ShardText {
  std::string name, text;
};
// (Interrupted is thrown out of it when `stop` is set.)
std::optional<std::string> MergeShardTexts(const std::vector<ShardText>& texts, Merged& merged,
                                           const std::atomic<bool>* stop = nullptr,
                                           bool partial = false);

}  // namespace kirveth::batch
