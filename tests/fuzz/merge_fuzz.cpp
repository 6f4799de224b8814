// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch merge: shard documents as anyone may hand them in.
//
// Input: the text of one shard file (one document or several). It is merged as it is, and,
// when it is a JSON object, once more signed again, so that the fuzzer reaches the checks
// behind the checksum. A merge either refuses with a message or gives results whose counts
// agree with each other.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "batch/shards.h"
#include "batch/text_output.h"

namespace {

using namespace kirveth;
using namespace kirveth::batch;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "merge fuzz: %s\n", what);
  std::abort();
}

void MergeOnce(const std::string& text) {
  Merged merged;
  if (const auto error = MergeShardTexts({{"shard.json", text}}, merged)) {
    Require(!error->empty() && error->find('\n') == std::string::npos,
            "a refusal without a message of one line");
    return;
  }
  const RunPlan& plan = merged.plan;
  Require(merged.points.size() == plan.PointCount(), "points not as the run's");
  Require(merged.results.points.size() == plan.PointCount(), "results not by point");
  for (const PointResult& p : merged.results.points) {
    Require(p.series.size() == plan.series, "a point without its series");
    u64 takeovers = 0, dieouts = 0, in_bins = 0, dieouts_in_bins = 0;
    for (const SeriesResult& r : p.series) {
      const RunStatistics& st = r.st;
      Require(u64(st.runs) == u64(st.A2Ext) + u64(st.A1Ext) + u64(st.crashes) + st.RunInProg,
              "runs that do not add up");
      takeovers += u64(st.A2Ext);
      dieouts += u64(st.A1Ext);
    }
    for (const u64 c : p.lengths.takeovers.counts) in_bins += c;
    for (const u64 c : p.lengths.dieouts.counts) dieouts_in_bins += c;
    Require(in_bins == takeovers && dieouts_in_bins == dieouts, "histograms that do not add up");
  }
  if (plan.PointCount() <= 4 && plan.generations <= 100000) {
    std::ostringstream out;
    PrintText(out, plan, merged.points, merged.results);
    Require(!out.str().empty(), "no text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MergeOnce(text);
  // Only a document of the shape that kirveth-batch writes is signed again: parsing and
  // writing one nested without limit would recurse as deep (the merge itself refuses it
  // before it parses).
  int depth = 0, deepest = 0;
  for (const char c : text) {
    if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
    if (c == '}' || c == ']') --depth;
  }
  if (deepest > 16) return 0;
  // Signed again: the same document as if kirveth-batch had written it.
  const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return 0;
  nlohmann::ordered_json signed_doc = doc;
  signed_doc.erase("checksum");
  signed_doc["checksum"] = ShardChecksum(signed_doc);
  MergeOnce(signed_doc.dump());
  return 0;
}
