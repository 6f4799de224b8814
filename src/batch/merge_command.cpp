// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <iostream>

#include "batch/commands.h"
#include "batch/memory.h"
#include "batch/outputs.h"
#include "batch/reserve.h"
#include "batch/shards.h"
#include "batch/signals.h"
#include "files/new_file.h"

namespace kirveth::batch {
namespace {

// A merge holds the shard documents' text and their parsed tree, about 10 times their
// compact text (the whole merge measured at 10.9 times, at 10 and at 90 MB); 9 times is
// the lower estimate.
constexpr u64 kParsedBytesPerShardByte = 9;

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
    error = MergeShardTexts(read.texts, merged, &StopFlag());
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
  std::vector<std::string> folders;
  for (const std::string* path : {&options.points_csv, &options.plot})
    if (!path->empty()) folders.push_back(FolderOf(*path));
  for (const std::string& said : ClearLeftScratchFiles(folders))
    std::cerr << who << ": " << said << "\n";
  Products products;
  products.residuals = options.residuals;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error, who);
  const int code = products.Write(merged.plan, merged.points, merged.results, options.json, who);
  return Finish(who, code);
}

}  // namespace kirveth::batch
