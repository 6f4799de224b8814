// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/shards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <type_traits>

#include "batch/options.h"
#include "batch/stop.h"
#include "engine/parameters.h"
#include "engine/statistics.h"

#ifndef KIRVETH_VERSION
// Stands in when the build defines no version. The version goes into every shard document and must
// be equal in all the shards of a merge, so builds without one accept each other's shards.
#define KIRVETH_VERSION "0"
#endif

namespace kirveth::batch {
namespace {

using json = nlohmann::ordered_json;

// Written by ShardJson and compared by MergeChecked before any other field is read: with another
// text here, shard files already written would be refused.
constexpr const char* kKind = "kirveth-batch shard";

// PlanOf reads these same keys back, and MergeChecked compares the whole object between shards, so
// a field added here also decides which shards belong together. The deviations go out as their
// decimal texts, not as numbers, so that no rounding comes between the writer and the reader.
json PlanJson(const RunPlan& plan) {
  json deviations = json::array();
  for (const Deviation& d : plan.deviations) deviations.push_back({d.d12, d.d11});
  return {{"sites", plan.sites},
          {"deviations", std::move(deviations)},
          {"generations", plan.generations},
          {"first_seed", plan.first_seed},
          {"series", plan.series},
          {"reports", plan.reports},
          {"random", RandomSourceName(plan.random)}};
}

// The three places have no names in the document: SumsOf reads them back in this order, count,
// sum, sum of squares.
json SumsJson(const TimeSums& t) { return {t.count, t.sum, t.squares}; }
// The counters of a series, from which ComputeStatistics derives the rest.
json SeriesJson(const SeriesResult& r, u64 task) {
  const RunStatistics& st = r.st;
  // The counters from "runs" to "nmax" are read back through the table in SeriesCounts, except
  // sum_mm, which is a double and read on its own. A key renamed here must be renamed there too,
  // or every new document is refused as lacking it.
  json j = {{"task", task},
            {"seed", r.seed},
            {"runs", st.runs},
            {"A2Ext", st.A2Ext},
            {"A1Ext", st.A1Ext},
            {"crashes", st.crashes},
            {"RunInProg", st.RunInProg},
            {"slowdie", st.slowdie},
            {"slowdiesum", st.slowdiesum},
            {"sumsumA1", st.sumsumA1},
            {"sumsumA11", st.sumsumA11},
            {"sumsumA12", st.sumsumA12},
            {"sum_m", st.sum_m},
            {"sum_mm", st.sum_mm},
            {"m", st.m},
            {"ma", st.ma},
            {"min_genes", st.min_genes},
            {"nmax", st.nmax},
            {"final_randint", r.randint},
            {"final_block", r.blocks},
            {"draws", r.draws},
            {"seconds", r.seconds},
            {"takeover_times", SumsJson(r.takeover_times)},
            {"dieout_times", SumsJson(r.dieout_times)}};
  // Left out when empty; SeriesOf takes a missing report as none and refuses an empty one.
  if (!r.report.empty()) j["report"] = r.report;
  return j;
}

// One parsed shard document on its way through MergeChecked. `file` is the name used in messages,
// with the document's number when a file holds several. `doc` has lost its checksum field by the
// time it is stored, and `shard` and `range` stay at their defaults until the second pass has
// checked them.
struct Document {
  std::string file;
  json doc;
  Shard shard;
  TaskRange range;
};

std::string Name(const Shard& s) { return std::to_string(s.index) + "/" + std::to_string(s.count); }

// The first field in which two run descriptions differ.
std::string Difference(const json& a, const json& b) {
  // Walks the fields of `a` alone, so a field that only `b` has leads to the general words at the
  // end. For sites of [10] and [20] the result is "sites [10] against [20]".
  for (const auto& [key, value] : a.items())
    if (!b.contains(key) || b.at(key) != value)
      return key + " " + value.dump() + " against " + (b.contains(key) ? b.at(key).dump() : "none");
  return "the description";
}

// ---- Shard documents read as untrusted input: every field checked, every rule between the
// counts recomputed, a refusal naming the file, the field and the rule.

// Deeper than any shard document (four levels): refused before the parser recurses.
constexpr int kMaxDepth = 8;
// A list of more entries than this (in a shard document, only the series, each of 300 bytes
// or more) must hold this many bytes of text an entry.
constexpr u64 kLongList = 65536, kLongListEntryBytes = 128;

// Thrown by the checks below and turned into a returned message by MergeShardTexts. It has no base
// class, so it passes through the handlers for JSON exceptions in ParseDocument unchanged, even
// when thrown from inside the parser's callback.
struct Refusal {
  std::string message;
};

// Line and column (from 1) of byte `at`, counted in the file.
std::string LineColumn(const std::string& text, std::size_t at) {
  // Columns count bytes, so a character of several bytes moves the column by more than one. The
  // walk starts at the top of the file each time, which is affordable because it is made for
  // refusals.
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

// A value as a message shows it: short, whatever it holds.
std::string Shown(const json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// The whole of `file`, or why it cannot be read.
std::optional<std::string> ReadWhole(const std::string& file, std::string& text,
                                     const std::atomic<bool>* stop) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file + ": cannot be read: " + std::strerror(errno);
  struct stat st {};
  // Opening a folder for reading succeeds on POSIX systems and the failure would come at the first
  // read, so it is caught here, where the message can say what to name instead.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return file + ": a folder, not a shard document (name the shard files in it)";
  }
  text.clear();
  char buffer[1 << 16];
  for (;;) {
    // Looked at before each read of up to 64 KiB, so a long file can be given up midway. The
    // descriptor has no owner object and must be closed by hand on each way out.
    if (stop && stop->load(std::memory_order_relaxed)) {
      ::close(fd);
      throw Interrupted{};
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal cut the read short before any data came. Going round again passes the stop flag
      // first, so a signal that sets it ends the reading.
      if (errno == EINTR) continue;
      // Kept before the close, which may set errno itself.
      const int error = errno;
      ::close(fd);
      return file + ": cannot be read: " + std::strerror(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

// A half-open range of bytes in the file's text: `end` is one past the document's last byte.
struct Span {
  std::size_t begin = 0, end = 0;
};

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
    // From here to the matching close, the scan tracks just strings, depth and commas. It does not
    // check that a brace closes a brace or that the text is finished: such a document is passed on
    // as it stands, and the parser refuses it.
    const std::size_t begin = i;
    int depth = 0;
    // Indexed by depth, which runs from 1 to kMaxDepth while a document is open; slot 0 is not
    // used. Objects are counted the same way as lists, as both separate their entries by commas.
    u64 entries[kMaxDepth + 2] = {};         // the commas so far of each open list
    std::size_t opened[kMaxDepth + 2] = {};  // and where it opened
    bool in_string = false;
    for (; i < n; ++i) {
      if ((i & 0xfffff) == 0) CheckStop(stop);  // every MiB
      const char c = text[i];
      if (in_string) {
        // The byte after a backslash is skipped whatever it is, so an escaped quote does not end
        // the string, and braces and commas inside strings are not counted.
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
        // An earlier list at the same depth has left its count here. Commas are counted, not
        // entries, so a list with n commas has n + 1 entries: 65536 commas make 65537 entries,
        // which must then span at least 8388736 bytes.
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
        // Depth is 1 or more at this point, because the document began with a brace and the loop
        // ends as soon as depth returns to 0. Stepping past the closing brace leaves `i` where the
        // next document may begin.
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

// The checksum of a document: 64-bit FNV-1a of its compact text without the checksum field.
// It finds a document edited by hand or damaged on the way; it is no signature.
// The text is hashed as it is made, never held whole.
std::string Checksum(const json& document, const std::atomic<bool>* stop) {
  // Takes the document without its checksum field; callers must have removed it or not yet added
  // it. The fields are hashed in the order they are held, which ordered_json keeps from the text,
  // so other spacing gives the same checksum but another order of fields does not.
  HashOutput hash(stop);
  std::ostream out(&hash);
  // A stream normally swallows an exception thrown by its buffer and only marks itself bad. With
  // this mask the exception is thrown on, so an interrupted write cannot end in a checksum of half
  // the text.
  out.exceptions(std::ios::badbit);
  out << document;  // compact, as dump() writes it
  char text[32];
  // Sixteen hexadecimal digits with leading zeros, so that equal hashes are equal texts; with the
  // prefix and the final null this takes 25 of the 32 bytes.
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", hash.hash());
  return text;
}

// The fields of one document, read with the document's name in every message.
class Fields {
 public:
  explicit Fields(std::string where) : where_(std::move(where)) {}

  // Does not return, and the other methods rely on that: At uses its iterator and Whole its value
  // right after a failed test would have left through here.
  [[noreturn]] void Fail(const std::string& field, const std::string& rule) const {
    throw Refusal{where_ + ": " + field + ": " + rule};
  }
  // `parent` is the path of `object` in the document, empty at the top. With parent "series[3]"
  // and key "seed", a missing field is reported as "series[3].seed: missing". The result refers
  // into `object`, which must outlive it.
  const json& At(const json& object, const std::string& parent, const std::string& key) const {
    if (!object.is_object()) Fail(parent.empty() ? "the document" : parent, "must be an object");
    const auto it = object.find(key);
    if (it == object.end()) Fail(Join(parent, key), "missing");
    return *it;
  }
  // A non-negative whole number from `low` to `high`: no fraction, no exponent, no sign.
  u64 Whole(const json& value, const std::string& field, u64 low, u64 high) const {
    // The type is tested before the value is read, since get would convert a negative number or a
    // fraction without complaint. The parser keeps an integer beyond 64 bits as a double, so that
    // is refused here too.
    if (!value.is_number_unsigned() || value.get<u64>() < low || value.get<u64>() > high)
      Fail(field, Shown(value) + " is not a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high));
    return value.get<u64>();
  }
  u64 Whole(const json& object, const std::string& parent, const std::string& key, u64 low,
            u64 high) const {
    return Whole(At(object, parent, key), Join(parent, key), low, high);
  }
  // A finite number, not negative (seconds, a sum of squares kept as a double).
  double Real(const json& object, const std::string& parent, const std::string& key) const {
    const json& value = At(object, parent, key);
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0)
      Fail(Join(parent, key), Shown(value) + " is not a number of 0 or more");
    return value.get<double>();
  }
  const json& List(const json& object, const std::string& parent, const std::string& key) const {
    const json& value = At(object, parent, key);
    if (!value.is_array()) Fail(Join(parent, key), "must be a list");
    return value;
  }
  // A value checked as its command-line option checks it, given as the option's text.
  template <class Check>
  void AsOption(const json& value, const std::string& field, Check&& check) const {
    // Turns the value back into what would have been typed, so that the document and the command
    // line share one set of limits. A text is passed as it stands; anything else, such as a list
    // or a negative number, goes in as its JSON form for the option's check to judge.
    const std::string text = value.is_number_unsigned()
                                 ? std::to_string(value.get<u64>())
                                 : (value.is_string() ? value.get<std::string>() : Shown(value));
    if (auto error = check(text)) Fail(field, "as " + *error);
  }
  const std::string& where() const { return where_; }

  static std::string Join(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
  }
  static std::string Item(const std::string& list, std::size_t i) {
    return list + "[" + std::to_string(i) + "]";
  }

 private:
  std::string where_;
};

// The run's description, every value checked against its option's own limits.
RunPlan PlanOf(const Fields& f, const json& run) {
  // Called for every document, and once more for the first to give the plan of the merge. Each
  // value is checked alone first, then those that depend on one another: the sites against the
  // random source, and the points against the series.
  RunPlan plan;
  const json& sites = f.List(run, "run", "sites");
  if (sites.empty()) f.Fail("run.sites", "must hold one site count or more");
  for (std::size_t i = 0; i < sites.size(); ++i) {
    u32 value = 0;
    f.AsOption(sites[i], Fields::Item("run.sites", i), [&](const std::string& text) {
      return ParseWhole("--sites", text, 1, kMaxSites, value);
    });
    plan.sites.push_back(static_cast<i32>(value));
  }
  const json& deviations = f.List(run, "run", "deviations");
  if (deviations.empty()) f.Fail("run.deviations", "must hold one pair or more");
  for (std::size_t i = 0; i < deviations.size(); ++i) {
    const json& pair = deviations[i];
    const std::string field = Fields::Item("run.deviations", i);
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      f.Fail(field, "must be a pair of decimal numbers, as texts");
    Deviation d;
    const std::string a = pair[0].get<std::string>(), b = pair[1].get<std::string>();
    // The two texts are joined as the option expects them and must come out of its parser exactly
    // as they went in. A text that the parser splits elsewhere or rewrites is refused, rather than
    // taken as a different pair.
    f.AsOption(json(a + "," + b), field, [&](const std::string& text) {
      auto error = ParseDeviations(text, d.d12, d.d11);
      if (!error && (d.d12 != a || d.d11 != b))
        error = "--deviations: expected two decimal numbers, got '" + text + "'";
      return error;
    });
    plan.deviations.push_back(d);
  }
  f.AsOption(f.At(run, "run", "generations"), "run.generations", [&](const std::string& text) {
    return ParseWhole("--generations", text, 1, kMaxGenerations, plan.generations);
  });
  f.AsOption(f.At(run, "run", "first_seed"), "run.first_seed", [&](const std::string& text) {
    return ParseWhole("--seed", text, 0, 4294967295u, plan.first_seed);
  });
  f.AsOption(f.At(run, "run", "series"), "run.series", [&](const std::string& text) {
    return ParseWhole("--series", text, 1, kMaxSeries, plan.series);
  });
  const json& reports = f.At(run, "run", "reports");
  if (!reports.is_boolean()) f.Fail("run.reports", "must be true or false");
  plan.reports = reports.get<bool>();
  // Documents from before the long source drew from the program's one.
  plan.random = RandomSource::Classic;
  if (run.contains("random")) {
    const json& random = run.at("random");
    const auto source =
        random.is_string() ? RandomSourceNamed(random.get<std::string>()) : std::nullopt;
    if (!source) f.Fail("run.random", std::string("must be one of ") + kRandomSourceNames);
    plan.random = *source;
  }
  // Has to wait until the source is known, because the sites were read above against the general
  // limit alone.
  if (plan.random == RandomSource::Xoshiro)
    for (const i32 sites : plan.sites)
      if (sites > kMaxSitesLong)
        f.Fail("run.sites", "at most " + std::to_string(kMaxSitesLong) + " with xoshiro");
  // Values that each keep to their own limit can still multiply to too large a run. This comes
  // before MakePoints and the histograms, whose size follows from the plan.
  if (auto error = CheckRunSize(plan.PointCount(), plan.series)) f.Fail("run", *error);
  return plan;
}

// A counter of a series, with the largest value its type holds.
struct CountField {
  const char* name;
  u64 max;
  void (*set)(RunStatistics&, u64);
};

// Makes the table entry for one member of RunStatistics. The limit comes from the member's own
// type, and the lambda captures nothing, so it converts to the plain function pointer. Its cast
// loses nothing as long as the caller has held the value to `max` first, as SeriesOf does.
template <auto Member>
CountField Count(const char* name) {
  using T = std::remove_cvref_t<decltype(std::declval<RunStatistics&>().*Member)>;
  return {name, static_cast<u64>(std::numeric_limits<T>::max()),
          [](RunStatistics& st, u64 value) { st.*Member = static_cast<T>(value); }};
}

// Built once, at the first call. A counter that SeriesJson writes but this table lacks would be
// ignored in reading and keep its default value after a merge.
const std::vector<CountField>& SeriesCounts() {
  static const std::vector<CountField> counts = {
      Count<&RunStatistics::runs>("runs"),
      Count<&RunStatistics::A2Ext>("A2Ext"),
      Count<&RunStatistics::A1Ext>("A1Ext"),
      Count<&RunStatistics::crashes>("crashes"),
      Count<&RunStatistics::RunInProg>("RunInProg"),
      Count<&RunStatistics::slowdie>("slowdie"),
      Count<&RunStatistics::slowdiesum>("slowdiesum"),
      Count<&RunStatistics::sumsumA1>("sumsumA1"),
      Count<&RunStatistics::sumsumA11>("sumsumA11"),
      Count<&RunStatistics::sumsumA12>("sumsumA12"),
      Count<&RunStatistics::sum_m>("sum_m"),
      Count<&RunStatistics::m>("m"),
      Count<&RunStatistics::ma>("ma"),
      Count<&RunStatistics::min_genes>("min_genes"),
      Count<&RunStatistics::nmax>("nmax"),
  };
  return counts;
}

TimeSums SumsOf(const Fields& f, const json& series, const std::string& at, const char* key) {
  const json& sums = f.List(series, at, key);
  const std::string field = Fields::Join(at, key);
  if (sums.size() != 3) f.Fail(field, "must be [count, sum, sum of squares]");
  const u64 top = std::numeric_limits<u64>::max();
  return {f.Whole(sums[0], field + "[0]", 0, top), f.Whole(sums[1], field + "[1]", 0, top),
          f.Whole(sums[2], field + "[2]", 0, top)};
}

// One series' counters, checked one by one and against each other.
SeriesResult SeriesOf(const Fields& f, const json& j, const std::string& at, const RunPlan& plan,
                      i32 num) {
  SeriesResult r;
  RunStatistics& st = r.st;
  for (const CountField& c : SeriesCounts()) c.set(st, f.Whole(j, at, c.name, 0, c.max));
  st.sum_mm = f.Real(j, at, "sum_mm");
  r.seed = static_cast<u32>(f.Whole(j, at, "seed", 0, 4294967295u));
  r.randint = static_cast<u32>(f.Whole(j, at, "final_randint", 0, 4294967295u));
  if (j.contains("final_block"))
    r.blocks = f.Whole(j, at, "final_block", 0, std::numeric_limits<u64>::max());
  r.source = plan.random;
  r.draws = f.Whole(j, at, "draws", 0, std::numeric_limits<u64>::max());
  r.seconds = f.Real(j, at, "seconds");
  r.takeover_times = SumsOf(f, j, at, "takeover_times");
  r.dieout_times = SumsOf(f, j, at, "dieout_times");
  if (j.contains("report")) {
    const json& report = j.at("report");
    const bool digits =
        report.is_string() && !report.get_ref<const std::string&>().empty() &&
        report.get_ref<const std::string&>().size() <= 10 &&
        report.get_ref<const std::string&>().find_first_not_of("0123456789") == std::string::npos;
    if (!digits) f.Fail(Fields::Join(at, "report"), "must be the number of an analysis file");
    r.report = report.get<std::string>();
  }

  const u64 budget = plan.generations;
  const auto rule = [&](bool holds, const char* field, const std::string& text) {
    if (!holds) f.Fail(Fields::Join(at, field), text);
  };
  // Every run starts within the budget, one generation after another at least, so no count
  // of runs exceeds the budget: that holds every sum and product of the rules below within
  // 64 bits.
  for (const auto& [field, count] : {std::pair<const char*, u64>{"runs", st.runs},
                                     {"A2Ext", st.A2Ext},
                                     {"A1Ext", st.A1Ext},
                                     {"crashes", st.crashes},
                                     {"slowdie", st.slowdie}})
    rule(count <= budget, field,
         "must not exceed the run's generations (" + std::to_string(budget) +
             "), as every run takes one at least");
  const u64 ended = st.A2Ext + st.A1Ext + st.crashes + st.RunInProg;
  rule(st.RunInProg <= 1, "RunInProg", "must be 0 or 1 (the run cut off by the budget)");
  rule(st.runs == ended, "runs",
       "must equal A2Ext + A1Ext + crashes + RunInProg (" + std::to_string(ended) + ")");
  // The series' generations: the budget, and where the source finishes the last run, that
  // run's generations past it (it began within the budget).
  if (FinishesLastRun(plan.random))
    rule(st.ma > budget && st.ma - st.m <= budget, "ma",
         "must be past the run's generations (" + std::to_string(budget) +
             ") by less than m, the last run's generations (that run began within them)");
  else
    rule(st.ma == budget + 1, "ma",
         "must be the run's generations + 1 (" + std::to_string(budget + 1) + ")");
  const u64 generations = st.ma - u64{1};  // simulated
  rule(st.m <= generations, "m", "must not exceed the series' generations");
  rule(r.takeover_times.count == st.A2Ext, "takeover_times",
       "its count must equal A2Ext, the takeovers");
  rule(r.dieout_times.count == st.A1Ext, "dieout_times", "its count must equal A1Ext, the dieouts");
  rule(r.takeover_times.sum == st.sum_m, "sum_m", "must equal the sum of takeover_times");
  // Every time is from 1 to the series' generations.
  rule(r.takeover_times.sum >= r.takeover_times.count &&
           r.takeover_times.sum <= r.takeover_times.count * generations,
       "takeover_times", "its sum must lie between its count and count x generations");
  rule(r.dieout_times.sum >= r.dieout_times.count &&
           r.dieout_times.sum <= r.dieout_times.count * generations,
       "dieout_times", "its sum must lie between its count and count x generations");
  // The runs of a series share its generations.
  rule(r.takeover_times.sum <= generations &&
           r.dieout_times.sum <= generations - r.takeover_times.sum,
       "dieout_times",
       "its sum and that of takeover_times must add up to at most the run's generations");
  rule(r.takeover_times.squares >= r.takeover_times.sum &&
           r.takeover_times.squares <= r.takeover_times.sum * generations,
       "takeover_times", "its sum of squares must lie between its sum and sum x generations");
  if (r.takeover_times.squares < (u64{1} << 53))
    rule(static_cast<double>(r.takeover_times.squares) == st.sum_mm, "sum_mm",
         "must equal the sum of squares of takeover_times");
  rule(st.slowdie <= st.A1Ext, "slowdie", "must not exceed A1Ext, the dieouts");
  rule(st.slowdiesum >= st.slowdie * (kSlowDieout + 1) && st.slowdiesum <= st.slowdie * generations,
       "slowdiesum",
       "must lie between slowdie x " + std::to_string(kSlowDieout + 1) +
           " and slowdie x generations");

  // As the series derived them at its end.
  st.start = 0.0;
  ComputeStatistics(st, num, r.seconds);
  return r;
}

// Works in passes, each relying on the one before: parse every document and verify its checksum,
// hold each against the first, sort them and see that the set is complete, then read the series
// and histograms into `merged`. A failed check returns or throws its message, and `merged` may be
// partly filled by then, so it is of use only when nothing is returned.
std::optional<std::string> MergeChecked(const std::vector<ShardText>& texts, Merged& merged,
                                        const std::atomic<bool>* stop) {
  std::vector<Document> docs;
  for (const auto& [file, text] : texts) {
    std::vector<Span> spans;
    Split(file, text, spans, stop);
    if (spans.empty()) return file + ": empty; a shard that failed prints nothing";
    for (std::size_t k = 0; k < spans.size(); ++k) {
      // With several documents in one file, the second is called "name (document 2)" in messages;
      // a lone document goes by the file's name.
      Document d{spans.size() > 1 ? file + " (document " + std::to_string(k + 1) + ")" : file,
                 ParseDocument(file, text, spans[k], stop),
                 {},
                 {}};
      const auto kind = d.doc.find("kind");
      if (kind == d.doc.end() || !kind->is_string() || kind->get<std::string>() != kKind)
        return d.file + ": not a shard document of kirveth-batch (those are made with --shard I/N)";
      const Fields f(d.file);
      const json& field = f.At(d.doc, "", "checksum");
      // A checksum that is not a text becomes an empty optional, which equals no string, so it
      // meets the same refusal below as a wrong one.
      const std::optional<std::string> checksum =
          field.is_string() ? std::optional(field.get<std::string>()) : std::nullopt;
      d.doc.erase("checksum");  // the checksum is over the rest, and nothing else reads it
      if (checksum != Checksum(d.doc, stop))
        f.Fail("checksum",
               "does not match the document: it was changed after kirveth-batch "
               "wrote it");
      docs.push_back(std::move(d));
    }
  }

  // Each text has given at least one document or ended the merge, so this element exists as long
  // as the caller passes one text or more.
  const json& first = docs[0].doc;
  const Fields first_fields(docs[0].file);
  // What all the shards must have in common. The version is included, so shards of different
  // versions are not merged, and so is the count, as parts cut by different counts would overlap
  // or leave gaps.
  const json reference = {
      {"version", first_fields.At(first, "", "version")},
      {"run", first_fields.At(first, "", "run")},
      {"count", first_fields.At(first_fields.At(first, "", "shard"), "shard", "count")}};
  for (Document& d : docs) {
    const Fields f(d.file);
    // Every document's run checked on its own first, so that a bad value is named as such
    // rather than as a difference from the other shards.
    PlanOf(f, f.At(d.doc, "", "run"));
    const json& shard = f.At(d.doc, "", "shard");
    const json mine = {{"version", f.At(d.doc, "", "version")},
                       {"run", f.At(d.doc, "", "run")},
                       {"count", f.At(shard, "shard", "count")}};
    if (mine != reference) {
      // A missing source reads as "classic", as in PlanOf. The conversions cannot fail: this
      // document's run has just been checked, and the first document's was in the loop's first
      // round.
      const auto source = [](const json& doc) {
        const json& run = doc.at("run");
        return run.contains("random") ? run.at("random").get<std::string>()
                                      : std::string("classic");
      };
      if (source(d.doc) != source(first))
        return d.file + " drew from the random source '" + source(d.doc) + "', " + docs[0].file +
               " from '" + source(first) + "': shards of different random sources cannot be merged";
      std::string what = Difference(mine, reference);
      // Names the field inside the run, such as its sites, instead of printing both descriptions
      // whole.
      if (mine.at("run") != reference.at("run"))
        what = "run " + Difference(mine.at("run"), reference.at("run"));
      return d.file + ": a shard of another run than " + docs[0].file + " (" + what + ")";
    }
    d.shard = {static_cast<u32>(f.Whole(shard, "shard", "index", 1, kMaxSeriesInAll)),
               static_cast<u32>(f.Whole(shard, "shard", "count", 1, kMaxSeriesInAll))};
    d.range = {f.Whole(shard, "shard", "first_series", 0, kMaxSeriesInAll),
               f.Whole(shard, "shard", "end_series", 0, kMaxSeriesInAll)};
  }

  // Must come before the sort, which moves the documents about: `first` refers to the first place
  // in the vector, which may hold another shard afterwards.
  merged.plan = PlanOf(first_fields, first.at("run"));
  const RunPlan& plan = merged.plan;
  const u32 count = docs[0].shard.count;
  if (count > plan.SeriesCount())
    first_fields.Fail("shard.count", "more parts than the run's " +
                                         std::to_string(plan.SeriesCount()) + " series");
  if (auto error = MakePoints(plan, merged.points)) return docs[0].file + ": run: " + *error;

  // Puts two documents of the same shard next to each other, and makes the fourth pass meet the
  // series in the order of their task numbers.
  std::sort(docs.begin(), docs.end(),
            [](const Document& a, const Document& b) { return a.shard.index < b.shard.index; });
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const Document& d = docs[i];
    if (i > 0 && docs[i - 1].shard.index == d.shard.index)
      return "shard " + Name(d.shard) + " is given twice, in " + docs[i - 1].file + " and " +
             d.file + ": its series would be counted twice";
    if (d.shard.index > count)
      return d.file + ": shard.index: " + Name(d.shard) + " is not one of " +
             std::to_string(count) + " parts";
    // The range in the document is not relied on but compared with the one computed anew from the
    // plan, so the ranges of all the shards together cover each series once.
    const TaskRange want = ShardTasks(plan.SeriesCount(), d.shard);
    if (d.range.begin != want.begin || d.range.end != want.end)
      return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
  }
  // The documents are sorted and free of duplicates here, so shard i must stand at place i - 1.
  // With shards 1 and 3 of 3, place 1 holds shard 3 and the message names shard 2.
  for (u32 i = 1; i <= count; ++i)
    if (i > docs.size() || docs[i - 1].shard.index != i)
      return "shard " + std::to_string(i) + "/" + std::to_string(count) +
             " is missing: the merge needs all " + std::to_string(count) + " shards";

  Results& results = merged.results;
  results.points.resize(plan.PointCount());
  for (u32 k = 0; k < plan.PointCount(); ++k)
    results.points[k].lengths = {
        TimeHistogram(plan.generations), TimeHistogram(plan.generations), {}, false};
  // The number of bins depends on the generations alone, so it is the same for every point and
  // shard, and each list in the documents must have this length.
  const std::size_t bins = TimeHistogram(plan.generations).counts.size();
  results.timing.shards = count;
  results.timing.jobs = 0;
  for (const Document& d : docs) {
    const Fields f(d.file);
    const json& series = f.List(d.doc, "", "series");
    if (series.size() != d.range.end - d.range.begin)
      return d.file + ": shard " + Name(d.shard) + " does not hold the series it should";
    // The takeovers and dieouts of each point in this shard, which its histograms must hold.
    std::map<u64, std::pair<u64, u64>> ended;
    // Goes up together with `i`, so the n-th series of the document has to carry the n-th task
    // number of the shard's range.
    u64 task = d.range.begin;
    for (std::size_t i = 0; i < series.size(); ++i, ++task) {
      CheckStop(stop);
      const std::string at = Fields::Item("series", i);
      // Tasks number the series of all points in turn: with 4 series a point, task 9 belongs to
      // point 2, counted from 0. A shard may begin or end in the middle of a point, whose series
      // are then gathered from more than one document.
      const u32 point = static_cast<u32>(task / plan.series);
      if (f.Whole(series[i], at, "task", 0, kMaxSeriesInAll) != task)
        f.Fail(Fields::Join(at, "task"), "must be " + std::to_string(task));
      SeriesResult r = SeriesOf(f, series[i], at, plan, merged.points[point].sites);
      // Seeds follow the task number and wrap round at 32 bits: a first seed of 4294967295 gives
      // task 1 the seed 0. The sum is made in 64 bits and then cut.
      if (r.seed != static_cast<u32>(plan.first_seed + task))
        f.Fail(Fields::Join(at, "seed"),
               "must be " + std::to_string(static_cast<u32>(plan.first_seed + task)));
      // Not stored in the document, but worked out from the first seed and the task.
      r.stream = StreamNumber(plan.first_seed, static_cast<u32>(task));
      // Keyed by the point's number from 1, as "run_lengths" gives it, while the vectors count
      // from 0.
      ended[point + 1].first += r.st.A2Ext;
      ended[point + 1].second += r.st.A1Ext;
      results.points[point].series.push_back(std::move(r));
    }
    const json& lengths = f.List(d.doc, "", "run_lengths");
    std::set<u64> seen;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::string at = Fields::Item("run_lengths", i);
      const u64 point = f.Whole(lengths[i], at, "point", 1, plan.PointCount());
      if (!seen.insert(point).second) f.Fail(Fields::Join(at, "point"), "given twice");
      if (!ended.count(point)) f.Fail(Fields::Join(at, "point"), "has no series in this shard");
      // Shared by all the shards that hold series of this point, so the bins are added to what is
      // there and not assigned.
      GroupHistograms& g = results.points[point - 1].lengths;
      for (const bool takeovers : {true, false}) {
        const char* key = takeovers ? "takeovers" : "dieouts";
        const json& counts = f.List(lengths[i], at, key);
        const std::string field = Fields::Join(at, key);
        if (counts.size() != bins) f.Fail(field, "must hold " + std::to_string(bins) + " bins");
        std::vector<u64>& into = takeovers ? g.takeovers.counts : g.dieouts.counts;
        const u64 want = takeovers ? ended[point].first : ended[point].second;
        u64 total = 0;
        for (std::size_t b = 0; b < bins; ++b) {
          // No bin may exceed the whole count and the loop stops once the total passes it, so the
          // total stays at or under twice the count. With 5 takeovers, bins of 3 and 4 stop at 7,
          // and the comparison after the loop refuses them.
          const u64 c = f.Whole(counts[b], Fields::Item(field, b), 0, want);
          total += c;
          if (total > want) break;
          into[b] += c;
        }
        if (total != want)
          f.Fail(field, "must add up to the point's " + std::string(key) + " in this shard (" +
                            std::to_string(want) + ")");
      }
    }
    // Each point seen was found among those with series and none twice, so equal sizes mean that
    // none is missing.
    if (seen.size() != ended.size()) f.Fail("run_lengths", "must hold every point of this shard");
    const json& timing = f.At(d.doc, "", "timing");
    // The jobs of the shards are added up, while the wall time is that of the slowest one, as for
    // shards that run side by side.
    results.timing.jobs += static_cast<unsigned>(f.Whole(timing, "timing", "jobs", 1, kMaxJobs));
    results.timing.wall_seconds =
        std::max(results.timing.wall_seconds, f.Real(timing, "timing", "wall_seconds"));
  }
  return std::nullopt;
}

}  // namespace

std::string ShardChecksum(const nlohmann::ordered_json& document_without_checksum,
                          const std::atomic<bool>* stop) {
  return Checksum(document_without_checksum, stop);
}

nlohmann::ordered_json ShardJson(const RunPlan& plan, const Shard& shard, TaskRange range,
                                 const Results& results, unsigned jobs,
                                 const std::atomic<bool>* stop) {
  json doc;
  doc["program"] = "kirveth-batch";
  doc["version"] = KIRVETH_VERSION;
  doc["kind"] = kKind;
  doc["shard"] = {{"index", shard.index},
                  {"count", shard.count},
                  {"first_series", range.begin},
                  {"end_series", range.end}};
  doc["run"] = PlanJson(plan);
  json series = json::array(), lengths = json::array();
  // The tasks are numbered by counting, so the series in `results` must be just those of `range`,
  // in order of point and then of series.
  u64 task = range.begin;
  for (std::size_t k = 0; k < results.points.size(); ++k) {
    const PointResult& p = results.points[k];
    for (const SeriesResult& r : p.series) {
      CheckStop(stop);
      series.push_back(SeriesJson(r, task++));
    }
    if (!p.series.empty())
      lengths.push_back({{"point", k + 1},
                         {"takeovers", p.lengths.takeovers.counts},
                         {"dieouts", p.lengths.dieouts.counts}});
  }
  // Moved, since these two lists make up nearly all of the document.
  doc["series"] = std::move(series);
  doc["run_lengths"] = std::move(lengths);
  doc["timing"] = {{"jobs", jobs}, {"wall_seconds", results.timing.wall_seconds}};
  // Has to be the last field set: the checksum covers all that is there at this moment, and a
  // field added later would make the merge refuse the document as changed.
  doc["checksum"] = Checksum(doc, stop);
  return doc;
}

// Turns refusals, JSON errors and a lack of memory into the returned message. An interruption is
// not caught here but passes to the caller, and MergeShards handles it.
std::optional<std::string> MergeShardTexts(const std::vector<ShardText>& texts, Merged& merged,
                                           const std::atomic<bool>* stop) {
  try {
    return MergeChecked(texts, merged, stop);
  } catch (const Refusal& refusal) {
    return refusal.message;
  } catch (const json::exception& e) {  // a check that this reader lacks: still no crash
    return std::string("a damaged shard document (") + e.what() + ")";
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemoryForShards);
  }
}

std::optional<std::string> MergeShards(const std::vector<std::string>& files, Merged& merged,
                                       const std::atomic<bool>* stop) {
  try {
    std::vector<ShardText> texts;
    for (const std::string& file : files) {
      // The entry is added before the reading, so that the text is read straight into its final
      // place.
      texts.push_back({file, {}});
      if (auto error = ReadWhole(file, texts.back().text, stop)) return error;
    }
    return MergeShardTexts(texts, merged, stop);
  } catch (const Interrupted&) {
    // Covers both the reading and the merge, as either may be stopped midway.
    return std::string(kInterrupted);
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemoryForShards);
  }
}

}  // namespace kirveth::batch
