// SPDX-License-Identifier: GPL-3.0-or-later
// Building a large document hears the stop flag: an interrupt ends it at once, not after the
// whole document is made.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "batch/batch_command.h"
#include "batch/json_output.h"
#include "batch/shards.h"
#include "batch/stop.h"

namespace kirveth::batch {
namespace {

// One point of `count` series, each with the counts of a short real series.
struct LargeRun {
  RunPlan plan;
  std::vector<Point> points;
  Results results;

  explicit LargeRun(std::size_t count) {
    plan.sites = {20};
    plan.deviations = {Deviation{}};
    plan.generations = 3000;
    plan.series = static_cast<u32>(count);
    EXPECT_FALSE(MakePoints(plan, points));
    SeriesResult r;
    r.st.runs = 352;
    r.st.A2Ext = 13;
    r.st.A1Ext = 336;
    r.st.crashes = 2;
    r.st.RunInProg = 1;
    r.st.sum_m = 1947;
    r.st.ma = 3001;
    r.st.min_genes = 60;
    r.st.nmax = 24;
    results.points.resize(1);
    results.points[0].series.assign(count, r);
    results.points[0].lengths = {TimeHistogram(3000), TimeHistogram(3000), std::nullopt, false};
  }
};

// Seconds from the flag being set (by another thread, once the building is under way) to
// Interrupted; a negative value when the building ended without it.
template <class Build>
double SecondsToStop(Build&& build) {
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point set;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    set = std::chrono::steady_clock::now();
    stop.store(true);
  });
  std::optional<std::chrono::steady_clock::time_point> stopped;
  try {
    build(&stop);
  } catch (const Interrupted&) {
    stopped = std::chrono::steady_clock::now();
  }
  setter.join();  // before `set` is read
  return stopped ? std::chrono::duration<double>(*stopped - set).count() : -1.0;
}

// 400,000 series: some four seconds to build whole (and more than a gigabyte), where the flag
// ends it within milliseconds. The bounds are loose so that a loaded machine cannot fail them.
TEST(Stop, BuildingALargeDocumentEndsAtTheFlag) {
  const LargeRun run(400000);
  const double json = SecondsToStop(
      [&](const std::atomic<bool>* stop) { ToJson(run.plan, run.points, run.results, stop); });
  EXPECT_GE(json, 0.0) << "the results' document was built whole";
  EXPECT_LT(json, 5.0);
  const double shard = SecondsToStop([&](const std::atomic<bool>* stop) {
    ShardJson(run.plan, {1, 1}, {0, 400000}, run.results, 1, stop);
  });
  EXPECT_GE(shard, 0.0) << "the shard document was built whole";
  EXPECT_LT(shard, 5.0);
}

// The checksum, hashed as the text is made, is that of the whole compact text; and the flag
// ends its making too.
TEST(Stop, TheChecksumHashesTheCompactText) {
  const LargeRun run(3);
  const nlohmann::ordered_json doc = ShardJson(run.plan, {1, 1}, {0, 3}, run.results, 1);
  unsigned long long h = 0xcbf29ce484222325ull;
  nlohmann::ordered_json without = doc;
  without.erase("checksum");
  for (const unsigned char c : without.dump()) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char expected[32];
  std::snprintf(expected, sizeof expected, "fnv1a64:%016llx", h);
  EXPECT_EQ(doc["checksum"], expected);
  EXPECT_EQ(ShardChecksum(without), expected);
  std::atomic<bool> stop{true};
  EXPECT_THROW(ShardChecksum(without, &stop), Interrupted);
}

// The documents, printed as they are serialized, keep the layout they had as whole texts:
// the results indented by two, the shard compact, each ending in one line end.
TEST(Stop, DocumentsPrintedAsTheyAreMadeKeepTheirLayout) {
  using ojson = nlohmann::ordered_json;
  const std::vector<std::string> run = {"--seed", "7",       "--series", "2", "--generations",
                                        "2000",   "--sites", "20",       "30"};
  std::vector<std::string> json = run, shard = run;
  json.push_back("--json");
  shard.insert(shard.end(), {"--shard", "1/1"});
  const cmd::Finished j = Batch(json), s = Batch(shard);
  ASSERT_EQ(j.code, 0) << j.err;
  ASSERT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(j.out, ojson::parse(j.out).dump(2) + "\n");
  EXPECT_EQ(s.out, ojson::parse(s.out).dump() + "\n");
}

}  // namespace
}  // namespace kirveth::batch
