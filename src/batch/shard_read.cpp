// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/shard_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <set>

#include "batch/shards.h"

#include "batch/options.h"
#include "batch/stop.h"
#include "engine/series.h"

namespace kirveth::batch::shard {
namespace {

// Deeper than any shard document (four levels): refused before the parser recurses.
constexpr int kMaxDepth = 8;
// A list of more entries than this (in a shard document, only the series, each of 300 bytes
// or more) must hold this many bytes of text an entry.
constexpr u64 kLongList = 65536, kLongListEntryBytes = 128;

}  // namespace

// Line and column (from 1) of byte `at`, counted in the file.
std::string LineColumn(const std::string& text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<std::string> ReadWhole(const std::string& file, std::string& text, u64& marks,
                                     const std::function<bool(u64 left)>& fits,
                                     const std::atomic<bool>* stop) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file + ": cannot be read: " + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  u64 size = 0;  // what the file's size says, 0 where it says nothing (a pipe)
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return file + ": a folder, not a shard document (name the shard files in it)";
    if (S_ISREG(st.st_mode) && st.st_size > 0) size = static_cast<u64>(st.st_size);
  }
  text.clear();
  char buffer[1 << 16];
  for (bool first = true;; first = false) {
    CheckStop(stop);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file + ": cannot be read: " + std::strerror(errno);
    }
    if (n == 0) return std::nullopt;
    // Blanks add nothing to the tree; a control character other than a blank is in no JSON
    // text, so that the reading ends with it, for the merge to refuse the text there.
    std::size_t keep = 0;
    bool text_ends = false;
    for (; keep < static_cast<std::size_t>(n); ++keep) {
      const unsigned char c = static_cast<unsigned char>(buffer[keep]);
      if (c > ' ') {
        ++marks;
      } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        ++keep;
        text_ends = true;
        break;
      }
    }
    text.append(buffer, keep);
    if (text_ends) return std::nullopt;
    const u64 left = size > text.size() ? size - text.size() : 0;
    if (!fits(left)) return std::string(kNoMemoryForShards);
    // Room for the rest at once, once the file's start is text, rather than the growth of a
    // string that doubles.
    if (first && left > 0) text.reserve(static_cast<std::size_t>(size));
  }
}

// The documents of a file, one after the other: each an object, none nested deeper than
// kMaxDepth (strings and their escapes skipped). The parser then reads each on its own.
void Split(const std::string& file, const std::string& text, std::vector<Span>& spans,
           const std::atomic<bool>* stop) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= n) return;
    if (text[i] != '{')
      throw Refusal{file + ": " + LineColumn(text, i) +
                    ": not a shard document of kirveth-batch (those are made with --shard I/N)"};
    const std::size_t begin = i;
    int depth = 0;
    u64 entries[kMaxDepth + 2] = {};         // the commas so far of each open list
    std::size_t opened[kMaxDepth + 2] = {};  // and where it opened
    bool in_string = false;
    for (; i < n; ++i) {
      if ((i & 0xfffff) == 0) CheckStop(stop);  // every MiB
      const char c = text[i];
      if (in_string) {
        if (c == '\\')
          ++i;
        else if (c == '"')
          in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++depth > kMaxDepth)
          throw Refusal{file + ": " + LineColumn(text, i) + ": nested deeper than " +
                        std::to_string(kMaxDepth) + " levels, as no shard document is"};
        entries[depth] = 0;
        opened[depth] = i;
      } else if (c == ',' && depth > 0 && ++entries[depth] >= kMaxSeriesInAll) {
        // Wider than the widest list a shard holds, its series: refused before a tree so
        // wide is built (and, when memory runs out, taken apart).
        throw Refusal{file + ": " + LineColumn(text, i) + ": a list of more than " +
                      std::to_string(kMaxSeriesInAll) + " entries, as no shard document holds"};
      } else if (c == '}' || c == ']') {
        // Only the series make a long list, each of some hundreds of bytes: a long list of
        // short entries would make a tree far larger than its text.
        if (entries[depth] >= kLongList &&
            i - opened[depth] < kLongListEntryBytes * (entries[depth] + 1))
          throw Refusal{file + ": " + LineColumn(text, opened[depth]) + ": a list of " +
                        std::to_string(entries[depth] + 1) + " entries of under " +
                        std::to_string(kLongListEntryBytes) +
                        " bytes each, as no shard document holds"};
        if (--depth == 0) {
          ++i;
          break;
        }
      }
    }
    i = std::min(i, n);  // past the end when the text ends in a string's backslash
    spans.push_back({begin, i});
  }
}

namespace {

// A document built from the parser's events, as the library's own parser builds it, with
// every object's keys checked to be different (the last of two would win silently) and the
// stop flag heard at every value. The library's parser with a callback does the same, but
// after each object it looks through every element of the list holding it, which makes a
// shard of many series take time of the square of their number.
class DocumentBuilder {
 public:
  DocumentBuilder(const std::string& file, const std::atomic<bool>* stop)
      : file_(file), stop_(stop) {}
  json Take() { return std::move(root_); }

  bool null() { return Value(json(nullptr)); }
  bool boolean(bool value) { return Value(json(value)); }
  bool number_integer(json::number_integer_t value) { return Value(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return Value(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return Value(json(value)); }
  bool string(std::string& value) { return Value(json(std::move(value))); }
  bool binary(json::binary_t& value) { return Value(json::binary(std::move(value))); }
  bool start_object(std::size_t) {
    keys_.emplace_back();
    return Open(json::object());
  }
  bool key(std::string& key) {
    // The key is quoted as JSON writes it, so that a newline or a control character in it
    // stays inside the one line of the message (and a cut UTF-8 sequence is replaced).
    if (!keys_.back().insert(key).second)
      throw Refusal{file_ + ": the field " +
                    json(key.substr(0, 40)).dump(-1, ' ', false, json::error_handler_t::replace) +
                    " is given twice in one object, as kirveth-batch never writes it"};
    key_ = std::move(key);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // Where the next value goes: the document itself, the end of the open list, or the open
  // object under the key just read. Only the innermost open value grows, so the pointers to
  // the values open around it stay valid.
  json& Place(json&& value) {
    CheckStop(stop_);
    if (open_.empty()) return root_ = std::move(value);
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return parent.back();
    }
    return parent[key_] = std::move(value);
  }
  bool Value(json&& value) {
    Place(std::move(value));
    return true;
  }
  bool Open(json&& value) {
    open_.push_back(&Place(std::move(value)));
    return true;
  }

  const std::string& file_;
  const std::atomic<bool>* stop_;
  json root_;
  std::vector<json*> open_;
  std::vector<std::set<std::string>> keys_;  // of each object open
  std::string key_;
};

}  // namespace

json ParseDocument(const std::string& file, const std::string& text, Span span,
                   const std::atomic<bool>* stop) {
  DocumentBuilder builder(file, stop);
  try {
    json::sax_parse(text.begin() + static_cast<std::ptrdiff_t>(span.begin),
                    text.begin() + static_cast<std::ptrdiff_t>(span.end), &builder);
    return builder.Take();
  } catch (const json::parse_error& e) {
    // The parser counts in the document; the message counts in the file.
    std::string what = e.what();
    const std::size_t column = what.find("column ");
    const std::size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
    if (colon != std::string::npos) what = what.substr(colon + 2);
    const std::size_t at = span.begin + (e.byte > 0 ? e.byte - 1 : 0);
    throw Refusal{file + ": " + LineColumn(text, at) + ": not JSON (" + what + ")"};
  } catch (const json::exception& e) {
    throw Refusal{file + ": " + LineColumn(text, span.begin) + ": not JSON (" + e.what() + ")"};
  }
}

}  // namespace kirveth::batch::shard

namespace kirveth::batch {

std::optional<std::string> ReadShardFiles(const std::vector<std::string>& files, ShardFiles& read,
                                          const std::function<bool(u64, u64)>& fits,
                                          const std::atomic<bool>* stop) {
  try {
    // What the files not yet read hold, as their sizes say (a pipe's says nothing).
    std::vector<u64> sizes;
    u64 later = 0;
    for (const std::string& file : files) {
      struct stat st {};
      const bool regular = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      sizes.push_back(regular ? static_cast<u64>(st.st_size) : 0);
      later += sizes.back();
    }
    read.texts.clear();
    read.bytes = read.marks = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      later -= sizes[i];
      read.texts.push_back({files[i], {}});
      std::string& text = read.texts.back().text;
      const auto file_fits = [&](u64 left) {
        return fits(read.bytes + text.size() + left + later, read.marks);
      };
      if (auto error = shard::ReadWhole(files[i], text, read.marks, file_fits, stop)) return error;
      read.bytes += text.size();
    }
    return std::nullopt;
  } catch (const Interrupted&) {
    return std::string(kInterrupted);
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemoryForShards);
  }
}

}  // namespace kirveth::batch
