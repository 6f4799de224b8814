// SPDX-License-Identifier: GPL-3.0-or-later
// Shards: the part of a run that one machine ran, as a JSON document that holds every count
// the output is made from; and their merge into the results of the whole run.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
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

// The results of a merge: the run and its points, and the results as one run would have
// made them.
struct Merged {
  RunPlan plan;
  std::vector<Point> points;
  Results results;
};
inline constexpr const char* kInterrupted = "interrupted";

// A shard file's text, with the name its messages give it.
struct ShardText {
  std::string name, text;
};

// The shard files read, with what their merge holds at the least: their text, and the bytes
// of it that are not blank, each of which grows the parsed tree.
struct ShardFiles {
  std::vector<ShardText> texts;
  u64 bytes = 0, marks = 0;
};

// Reads `files` into `read`, each once and whole; a file's reading ends at a byte that no
// JSON text holds, which the merge then refuses. After every piece read, `fits(bytes, marks)`
// is asked with the text read so far and what the files' sizes say is to come, and the bytes
// not blank read so far; false ends the reading with kNoMemoryForShards. On failure returns
// a message saying which file cannot be read and why; setting `stop` ends the reading within
// a fraction of a second with the message kInterrupted.
std::optional<std::string> ReadShardFiles(const std::vector<std::string>& files, ShardFiles& read,
                                          const std::function<bool(u64 bytes, u64 marks)>& fits,
                                          const std::atomic<bool>* stop = nullptr);

// Checks that the documents in `texts` (each text holding one or more) are the N parts of one
// run, each once, and rebuilds the run's points and results as one run would have made them.
// On failure returns a message saying which document is wrong and why; setting `stop` ends the
// work within a fraction of a second with the message kInterrupted.
std::optional<std::string> MergeShardTexts(const std::vector<ShardText>& texts, Merged& merged,
                                           const std::atomic<bool>* stop = nullptr);

}  // namespace kirveth::batch
