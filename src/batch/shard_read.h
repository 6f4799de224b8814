// SPDX-License-Identifier: GPL-3.0-or-later
// The first reading of shard documents, as untrusted input: a file's text, split into its
// documents and each parsed into a tree, every refusal naming the file and where in it.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/series.h"

namespace kirveth::batch::shard {

using json = nlohmann::ordered_json;

// A document refused, with the message that says why; thrown out of the reading and the
// checks of the fields, caught where the merge returns its message.
struct Refusal {
  std::string message;
};

// Line and column (from 1) of byte `at`, counted in the file.
std::string LineColumn(const std::string& text, std::size_t at);

// The whole of `file` (or why it cannot be read), counting its bytes that are not blank into
// `marks`: up to and with the first byte that no JSON text holds (a control character other
// than a blank), where its reading ends. `fits(left)` is asked after every piece read, `left`
// what the file's size says is still to come; false ends the reading with kNoMemoryForShards.
std::optional<std::string> ReadWhole(const std::string& file, std::string& text, u64& marks,
                                     const std::function<bool(u64 left)>& fits,
                                     const std::atomic<bool>* stop);

// Where one document lies in its file's text.
struct Span {
  std::size_t begin = 0, end = 0;
};

// The documents of a file, one after the other: each an object, none nested deeper than any
// shard document is, no list wider than a shard's (strings and their escapes skipped). The
// parser then reads each on its own.
void Split(const std::string& file, const std::string& text, std::vector<Span>& spans,
           const std::atomic<bool>* stop);

// The document at `span`, with every object's keys different.
json ParseDocument(const std::string& file, const std::string& text, Span span,
                   const std::atomic<bool>* stop);

}  // namespace kirveth::batch::shard
