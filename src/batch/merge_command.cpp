// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "batch/commands.h"
#include "batch/memory.h"
#include "batch/outputs.h"
#include "batch/reserve.h"
#include "batch/shards.h"
#include "batch/signals.h"

namespace kirveth::batch {
namespace {

// A merge holds the shard documents' text and their parsed tree, about 10 times their
// compact text (the whole merge measured at 10.9 times, at 10 and at 90 MB); 9 times is
// the lower estimate.
constexpr u64 kParsedBytesPerShardByte = 9;

}  // namespace

int Merge(const MergeOptions& options) {
  const char* who = "kirveth-batch merge";
  // The text is held whole; the tree grows with what is not blank (a document written over
  // many lines takes no more memory than its compact form).
  u64 text = 0, marks = 0;
  for (const std::string& file : options.files) {
    // Regular files alone: a pipe's text can be read only once, by the merge.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // said by the merge
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      text += static_cast<u64>(st.st_size);
      static char chunk[1 << 16];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        for (ssize_t k = 0; k < n; ++k)
          marks += chunk[k] != ' ' && chunk[k] != '\n' && chunk[k] != '\t' && chunk[k] != '\r';
    }
    ::close(fd);
  }
  const u64 need = text + marks * kParsedBytesPerShardByte;
  const MemoryRoom room = AvailableMemory();
  for (const auto& [limit, what] :
       {std::pair{room.address_space, "the address space this process may use (ulimit -v)"},
        std::pair{room.memory, "the memory and swap of this machine or its control group"}})
    if (limit != 0 && need > limit) {
      std::cerr << who << ": " << kNoMemoryForShards << ": their " << Bytes(text)
                << " need at least " << Bytes(need) << ", more than the " << Bytes(limit) << " of "
                << what << "\n";
      return 1;
    }
  // Enough for taking apart the tree of a document's widest list: 16 bytes an entry, and
  // merge refuses a list of more than 65,536 entries with under 128 bytes of text each.
  HoldBackAtLeast(static_cast<std::size_t>(text / 8));
  // Before the shards are read, so that an interrupt ends a long read at once.
  InstallSignals();
  Merged merged;
  if (auto error = MergeShards(options.files, merged, &StopFlag())) {
    if (StopFlag().load()) {
      std::cerr << who << ": interrupted; nothing written\n";
      return 128 + StopSignal();
    }
    if (*error == kNoMemoryForShards) {
      std::cerr << who << ": " << *error << "\n";
      return 1;
    }
    return Refuse(*error, who);
  }
  Products products;
  products.residuals = options.residuals;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error, who);
  const int code = products.Write(merged.plan, merged.points, merged.results, options.json, who);
  return Finish(who, code);
}

}  // namespace kirveth::batch
