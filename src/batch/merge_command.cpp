// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iostream>

#include "batch/commands.h"
#include "batch/json_output.h"
#include "batch/memory.h"
#include "batch/outputs.h"
#include "batch/reserve.h"
#include "batch/shards.h"
#include "batch/signals.h"
#include "batch/stop.h"
#include "batch/text_output.h"
#include "files/new_file.h"

namespace kirveth::batch {
namespace {

// A merge holds the shard documents' text and their parsed tree, about 10 times their
// compact text (the whole merge measured at 10.9 times, at 10 and at 90 MB); 9 times is
// the lower estimate.
constexpr u64 kParsedBytesPerShardByte = 9;

// A field of a CSV row, quoted where it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// One row per shard document, in the order of their series: a slow or failing host shows
// in its seconds and runs beside the others'.
void WriteShardTable(std::FILE* out, const Merged& merged) {
  std::fputs("index,count,first_series,end_series,run_series,host,jobs,seconds,runs,file\n", out);
  for (const ShardRow& r : merged.shards)
    std::fprintf(out, "%u,%u,%llu,%llu,%llu,%s,%u,%.3f,%llu,%s\n", r.shard.index, r.shard.count,
                 static_cast<unsigned long long>(r.range.begin),
                 static_cast<unsigned long long>(r.range.end),
                 static_cast<unsigned long long>(merged.plan.SeriesCount()), r.host.c_str(), r.jobs,
                 r.seconds, static_cast<unsigned long long>(r.runs), CsvField(r.file).c_str());
}

// How much of the run a preview holds: in shards where all are of one count.
struct Preview {
  u64 documents = 0, series = 0, all_series = 0;
  u32 count = 0;  // the shards' count, where all are of one; else 0
};

Preview PreviewOf(const Merged& merged) {
  Preview p{merged.shards.size(), merged.series, merged.plan.SeriesCount(),
            merged.shards.front().shard.count};
  for (const ShardRow& r : merged.shards)
    if (r.shard.count != p.count) p.count = 0;
  return p;
}

std::string PreviewLine(const Preview& p) {
  const std::string shards =
      p.count ? std::to_string(p.documents) + " of " + std::to_string(p.count) + " shards"
              : std::to_string(p.documents) + " shard documents";
  return "preview: " + shards + ", " + std::to_string(p.series) + " of " +
         std::to_string(p.all_series) +
         " series: not the run's result, which merges all of its shards\n\n";
}

nlohmann::ordered_json PreviewJson(const Preview& p) {
  nlohmann::ordered_json j = {{"shards", p.documents}};
  if (p.count) j["of_shards"] = p.count;
  j["series"] = p.series;
  j["of_series"] = p.all_series;
  return j;
}

}  // namespace

int Merge(const MergeOptions& options) {
  const char* who = "kirveth-batch merge";
  // Before the shards are read, so that an interrupt ends a long read at once.
  InstallSignals();
  // The text is held whole; the tree grows with what is not blank (a document written over
  // many lines takes no more memory than its compact form). A merge that cannot fit is
  // refused as soon as the files' sizes and the text read so far tell it.
  const MemoryRoom room = AvailableMemory();
  std::string no_room;
  const auto fits = [&](u64 text, u64 marks) {
    const u64 need = text + marks * kParsedBytesPerShardByte;
    for (const auto& [limit, what] :
         {std::pair{room.address_space, "the address space this process may use (ulimit -v)"},
          std::pair{room.memory, "the memory and swap of this machine or its control group"}})
      if (limit != 0 && need > limit) {
        no_room = std::string(kNoMemoryForShards) + ": their " + Bytes(text) + " need at least " +
                  Bytes(need) + ", more than the " + Bytes(limit) + " of " + what;
        return false;
      }
    return true;
  };
  ShardFiles read;
  Merged merged;
  std::optional<std::string> error = ReadShardFiles(options.files, read, fits, &StopFlag());
  if (!error) {
    // Enough for taking apart the tree of a document's widest list: 16 bytes an entry, and
    // merge refuses a list of more than 65,536 entries with under 128 bytes of text each.
    HoldBackAtLeast(static_cast<std::size_t>(read.bytes / 8));
    error = MergeShardTexts(read.texts, merged, &StopFlag(), options.partial);
  }
  if (error) {
    if (StopFlag().load()) {
      std::cerr << who << ": interrupted; nothing written\n";
      return 128 + StopSignal();
    }
    if (*error == kNoMemoryForShards) {
      std::cerr << who << ": " << (no_room.empty() ? *error : no_room) << "\n";
      return 1;
    }
    return Refuse(*error, who);
  }
  // Scratch files that killed runs left where this one writes: removed, and said.
  std::vector<std::string> folders;
  for (const std::string* path : {&options.points_csv, &options.plot, &options.shard_table})
    if (!path->empty()) folders.push_back(FolderOf(*path));
  for (const std::string& said : ClearLeftScratchFiles(folders))
    std::cerr << who << ": " << said << "\n";
  NewFile table;
  if (!options.shard_table.empty())
    if (auto error = table.Open("--shard-table", options.shard_table)) return Refuse(*error, who);
  Products products;
  products.residuals = options.residuals;
  products.log_y = options.log_y;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error, who);
  int code = 0;
  if (table.file()) {
    WriteShardTable(table.file(), merged);
    products.with.push_back({&table, "the per-shard table"});
  }
  if (!options.partial)
    return Finish(who, std::max(code, products.Write(merged.plan, merged.points, merged.results,
                                                     options.json, who)));
  // A preview's only file is the per-shard table.
  code = PublishOutputs(products.with, who);
  // A preview goes to standard output alone, labelled, never into the result's files.
  const Preview preview = PreviewOf(merged);
  PrintResults([&](std::ostream& out) {
    if (options.json) {
      nlohmann::ordered_json results =
          ToJson(merged.plan, merged.points, merged.results, &StopFlag());
      nlohmann::ordered_json doc = {{"preview", PreviewJson(preview)}};
      for (auto& [key, value] : results.items()) doc[key] = std::move(value);
      out << std::setw(2) << doc << "\n";  // as dump(2)
    } else {
      out << PreviewLine(preview);
      PrintText(out, merged.plan, merged.points, merged.results);
    }
  });
  if (StopFlag().load()) {
    std::cerr << who << ": interrupted; the results are cut short\n";
    return 128 + StopSignal();
  }
  return Finish(who, code);
}

}  // namespace kirveth::batch
