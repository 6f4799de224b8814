// SPDX-License-Identifier: GPL-3.0-or-later
// Shards: the part of a run that one machine ran, as a JSON document that holds every count
// the output is made from; and their merge into the results of the whole run.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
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

// The results of a merge: the run and its points, the results as one run would have made
// them, and the shard documents they came from.
struct Merged {
  RunPlan plan;
  std::vector<Point> points;
  Results results;
  std::vector<ShardRow> shards;  // in the order of their series
  u64 series = 0;                // that the documents hold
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

// Checks that the documents in `texts` (each text holding one or more) are parts of one run
// that hold every series once, and rebuilds the run's points and results as one run would
// have made them. The parts may be of different counts: shard I of N is the same series as
// shards (I-1)K+1 to IK of NK, so a shard split further is merged from its parts. With
// `partial`, series may be missing (a preview of the series there are).
// On failure returns a message saying which document is wrong and why; setting `stop` ends the
// work within a fraction of a second with the message kInterrupted.
std::optional<std::string> MergeShardTexts(const std::vector<ShardText>& texts, Merged& merged,
                                           const std::atomic<bool>* stop = nullptr,
                                           bool partial = false);

}  // namespace kirveth::batch
