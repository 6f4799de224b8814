// SPDX-License-Identifier: GPL-3.0-or-later
// Sweeps and shards of kirveth-batch as a user runs them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "batch/batch_command.h"
#include "batch/figures.h"
#include "batch/shards.h"
#include "common/csv.h"
#include "engine/random.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using cmd::Finished;
using cmd::Lines;
using cmd::RunCommand;
using cmd::Slurp;
using cmd::TempDir;
using nlohmann::json;

json JsonOf(const Finished& f) {
  EXPECT_EQ(f.code, 0) << f.err;
  return f.code == 0 ? json::parse(f.out) : json::object();
}

// Each point of a 2 x 2 grid is the ensemble that a separate run of its parameters with its
// seeds gives, series for series; the per-point file holds the same numbers.
TEST(Sweep, PointsEqualSeparateRunsWithTheirSeeds) {
  TempDir dir;
  const std::vector<std::string> sites = {"60", "150"}, deviations = {"0,0", "8,16"};
  std::vector<std::string> args = {"--seed",        "4294967290", "--series", "3",
                                   "--generations", "20000",      "--json",   "--points",
                                   dir / "p.csv",   "--random",   "classic",  "--sites"};
  args.insert(args.end(), sites.begin(), sites.end());
  args.push_back("--deviations");
  args.insert(args.end(), deviations.begin(), deviations.end());
  const json sweep = JsonOf(Batch(args));
  ASSERT_EQ(sweep["points"].size(), 4u);
  const Csv rows(Slurp(dir / "p.csv"));
  ASSERT_EQ(rows.size(), 4u);

  int k = 0;
  for (const std::string& s : sites)
    for (const std::string& d : deviations) {
      // Seeds run on from point to point, modulo 2^32.
      const std::string seed = std::to_string(static_cast<std::uint32_t>(4294967290u + 3 * k));
      const json one =
          JsonOf(Batch({"--seed", seed, "--series", "3", "--generations", "20000", "--json",
                        "--sites", s, "--deviations", d, "--random", "classic"}));
      const json& point = sweep["points"][k];
      for (const char* part : {"parameters", "series", "ensemble", "theory"})
        EXPECT_EQ(point[part], one[part]) << "point " << k << ": " << part;
      EXPECT_EQ(point["parameters"]["first_seed"].get<std::uint32_t>(), std::stoul(seed));
      // Every takeover and every dieout is in one bin of its histogram.
      const json& lengths = point["ensemble"]["run_lengths"];
      for (const char* kind : {"takeovers", "dieouts"}) {
        long long counted = 0;
        for (const json& c : lengths[kind]) counted += c.get<long long>();
        EXPECT_EQ(counted, point["ensemble"][kind].get<long long>()) << kind;
        EXPECT_EQ(lengths["bin_starts"].size(), lengths[kind].size() + 1);
      }
      const Csv::Row row = rows[k];
      SCOPED_TRACE(row.line());
      EXPECT_EQ(row["point"], std::to_string(k + 1));
      EXPECT_EQ(row["sites"], s);
      EXPECT_EQ(row["d12"] + "," + row["d11"], d);
      EXPECT_EQ(row["first_seed"], seed);
      EXPECT_EQ(row["series"], "3");
      EXPECT_EQ(row["runs"], std::to_string(one["ensemble"]["runs"].get<long long>()));
      EXPECT_EQ(row["takeovers"], std::to_string(one["ensemble"]["takeovers"].get<long long>()));
      ++k;
    }
  const Finished text = Batch({"--seed", "4294967290", "--series", "3", "--generations", "20000",
                               "--sites", "60", "150", "--deviations", "0,0", "8,16"});
  ASSERT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("3 series per point, seeds 4294967290 to 5:"), std::string::npos)
      << text.out;
}

// Two fixed-seed sweeps large enough to say so: at every point the simulated proportion's
// 95% interval holds the branching process's value. About six seconds of CPU in all.
TEST(Sweep, EveryIntervalHoldsTheBranchingValue) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"--sites", "100", "--deviations", "2,4", "5,10", "10,20", "--generations", "300000"}},
      {{"--sites", "150", "300", "--deviations", "4,8", "--generations", "400000"}},
  };
  for (const Case& c : cases) {
    // The program's source at seeds where the intervals were seen to hold (at 100 sites the
    // simulated chance lies a little below the branching value).
    std::vector<std::string> args = {"--seed", "2024",   "--series", "4",      "--jobs",
                                     "4",      "--json", "--random", "classic"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const json doc = JsonOf(Batch(args));
    ASSERT_GE(doc["points"].size(), 2u);
    for (const json& p : doc["points"]) {
      const double theory = p["theory"]["branching"]["takeover"];
      const double low = p["ensemble"]["wilson95"][0], high = p["ensemble"]["wilson95"][1];
      const std::string at = p["parameters"].dump();
      EXPECT_GT(p["ensemble"]["takeovers"].get<long long>(), 1000) << at;
      EXPECT_LE(low, theory) << at;
      EXPECT_GE(high, theory) << at;
      EXPECT_LT(high - low, 0.03) << "an interval this wide would show nothing: " << at;
    }
  }
}

// The run, its shards run by GNU parallel and merged: the same text (up to the speed line),
// JSON (without timing), per-point file, picture (where pictures are drawn) and, joined,
// per-run rows.
TEST(Shards, MergedFromGnuParallelTheyGiveTheOutputOfOneRun) {
  if (::access("/usr/bin/parallel", X_OK) != 0)
    GTEST_SKIP() << "GNU parallel is not installed (/usr/bin/parallel)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int shards;
    const char* picture;
  };
  const Case cases[] = {
      {"one point", {"--seed", "99", "--series", "5", "--generations", "20000"}, 3, "p.png"},
      {"sweep",
       {"--seed", "7", "--series", "2", "--generations", "20000", "--deviations", "0,0", "2,4",
        "8,16"},
       4,
       "p.svg"},
      // Points of both engines, as --engine auto chooses them, and a million sites.
      {"both engines",
       {"--seed", "11", "--series", "2", "--generations", "5000", "--sites", "50", "300",
        "1000000"},
       3,
       "p.svg"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "one");
    fs::create_directory(dir / "merged");
    std::vector<std::string> one = c.args;
    one.insert(one.begin(), kBatch);
    std::vector<std::string> files = {"--points", "p.csv"};
    if (batch::DrawsPictures()) files.insert(files.end(), {"--plot", c.picture});
    auto in = [&](const std::string& sub, std::vector<std::string> args) {
      return RunCommand(args, {dir / sub, std::nullopt, {}});
    };
    std::vector<std::string> text = one, js = one;
    text.insert(text.end(), files.begin(), files.end());
    text.insert(text.end(), {"--runs", "runs.csv"});
    js.push_back("--json");
    const Finished one_text = in("one", text), one_json = in("one", js);
    ASSERT_EQ(one_text.code, 0) << c.name << ": " << one_text.err;

    // parallel runs each shard with its number for {}; the shell writes its document.
    std::string command;
    for (const std::string& a : c.args) command += " " + a;
    std::vector<std::string> run_parallel = {
        "/usr/bin/parallel",
        "--will-cite",
        "--halt",
        "now,fail=1",
        "-j",
        "4",
        kBatch + command + " --shard {}/" + std::to_string(c.shards) + " --runs " +
            (dir / "runs-{}.csv") + " > " + (dir / "shard-{}.json"),
        ":::"};
    for (int i = 1; i <= c.shards; ++i) run_parallel.push_back(std::to_string(i));
    for (int i = 1; i <= c.shards; ++i) fs::remove(dir / ("runs-" + std::to_string(i) + ".csv"));
    const Finished shards = RunCommand(run_parallel);
    ASSERT_EQ(shards.code, 0) << c.name << ": " << shards.err;

    std::vector<std::string> merge = {kBatch, "merge"};
    for (int i = c.shards; i >= 1; --i)  // in any order
      merge.push_back(dir / ("shard-" + std::to_string(i) + ".json"));
    std::vector<std::string> merge_text = merge, merge_json = merge;
    merge_text.insert(merge_text.end(), files.begin(), files.end());
    merge_json.push_back("--json");
    const Finished merged_text = in("merged", merge_text), merged_json = in("merged", merge_json);
    ASSERT_EQ(merged_text.code, 0) << c.name << ": " << merged_text.err;

    EXPECT_EQ(WithoutSpeed(merged_text.out), WithoutSpeed(one_text.out)) << c.name;
    EXPECT_NE(merged_text.out.find("\nspeed: "), std::string::npos);
    json a = json::parse(merged_json.out), b = json::parse(one_json.out);
    EXPECT_EQ(a["timing"]["shards"], c.shards);
    a.erase("timing");
    b.erase("timing");
    EXPECT_EQ(a, b) << c.name;
    EXPECT_EQ(Slurp(dir / "merged/p.csv"), Slurp(dir / "one/p.csv")) << c.name;
    if (batch::DrawsPictures()) {
      const std::string picture = Slurp(dir / (std::string("one/") + c.picture));
      EXPECT_GT(picture.size(), 1000u);
      EXPECT_TRUE(Slurp(dir / (std::string("merged/") + c.picture)) == picture)
          << c.name << ": the pictures differ";
    }

    // The shards' per-run files, joined in order with one header, are the run's.
    std::string joined;
    for (int i = 1; i <= c.shards; ++i) {
      const std::string rows = Slurp(dir / ("runs-" + std::to_string(i) + ".csv"));
      joined += i == 1 ? rows : rows.substr(rows.find('\n') + 1);
    }
    EXPECT_TRUE(joined == Slurp(dir / "one/runs.csv")) << c.name << ": the per-run rows differ";
  }
}

// Every output names the engine of each point: --engine auto takes the counts engine from
// kCountsFromSites sites with the long source, the draws engine below and with the program's
// source; the counts engine takes site counts past the draws engine's million.
TEST(Sweep, EachPointNamesItsEngine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> engines;  // by point
    std::string line;
  };
  const Case cases[] = {
      {{"--sites", "50", "300"},
       {"draws", "counts"},
       "engine: draws below 200 sites, counts from 200, as --engine auto chooses"},
      {{"--sites", "199", "200", "--engine", "draws"},
       {"draws", "draws"},
       "engine: draws (a draw for every chance event, the program's reproduction)\n"},
      {{"--sites", "50", "100000000", "--engine", "counts"},
       {"counts", "counts"},
       "engine: counts (each generation sampled from its six counts, exact in "
       "distribution)\n"},
      {{"--sites", "300", "400", "--random", "classic"},
       {"draws", "draws"},
       "engine: draws (a draw for every chance event, the program's reproduction), as --engine "
       "auto chooses"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"--seed", "2", "--generations", "300"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Finished text = Batch(args);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
    args.insert(args.end(), {"--json", "--points", dir / "p.csv", "--runs", dir / "r.csv"});
    const json doc = JsonOf(Batch(args));
    const Csv csv(Slurp(dir / "p.csv"));
    // Point k has the one series of seed 2 + k; a run's row names the engine it replays with.
    const Csv runs(Slurp(dir / "r.csv"));
    ASSERT_GT(runs.size(), 0u);
    for (const Csv::Row& row : runs.rows())
      EXPECT_EQ(row["engine"], c.engines.at(std::stoul(row["seed"]) - 2)) << row.line();
    ASSERT_EQ(doc["points"].size(), c.engines.size());
    ASSERT_EQ(csv.size(), c.engines.size());
    for (std::size_t k = 0; k < c.engines.size(); ++k) {
      EXPECT_EQ(doc["points"][k]["parameters"]["engine"], c.engines[k]) << k;
      EXPECT_EQ(csv[k]["engine"], c.engines[k]) << k;
    }
  }
}

TEST(Shards, MergeRefusesShardsThatAreNotThePartsOfOneRun) {
  TempDir dir;
  auto shard = [&](const std::string& name, std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--generations") == args.end())
      args.insert(args.begin(), {"--generations", "2000"});
    args.insert(args.begin(), {"--series", "4"});
    const Finished f = Batch(args);
    ASSERT_EQ(f.code, 0) << f.err;
    std::ofstream(dir / name) << f.out;
  };
  shard("1.json", {"--seed", "3", "--shard", "1/2"});
  shard("2.json", {"--seed", "3", "--shard", "2/2"});
  shard("seed.json", {"--seed", "4", "--shard", "2/2"});
  shard("budget.json", {"--seed", "3", "--shard", "2/2", "--generations", "3000"});
  shard("thirds.json", {"--seed", "3", "--shard", "2/3"});
  shard("sites.json", {"--seed", "3", "--shard", "2/2", "--sites", "201"});
  shard("classic.json", {"--seed", "3", "--shard", "2/2", "--random", "classic"});
  shard("draws.json", {"--seed", "3", "--shard", "2/2", "--engine", "draws"});
  std::ofstream(dir / "empty.json") << "";
  std::ofstream(dir / "other.json") << R"({"program": "kirveth-batch", "series": []})";
  std::ofstream(dir / "text.json") << "kirveth-batch 1.0.0\n";
  std::string damaged = Slurp(dir / "2.json");
  damaged.replace(damaged.find("\"A2Ext\":"), 8, "\"A2Exx\":");
  std::ofstream(dir / "damaged.json") << damaged;

  struct Case {
    std::vector<std::string> files;
    std::string says;
  };
  const Case cases[] = {
      {{"1.json"}, "shard 2/2 is missing"},
      {{"1.json", "1.json", "2.json"}, "given twice"},
      {{"1.json", "seed.json"}, "another run"},
      {{"1.json", "budget.json"}, "generations"},
      {{"1.json", "thirds.json"},
       "shard 1/2 in " + dir / "1.json" + " and shard 2/3 in " + dir / "thirds.json" +
           " both hold the run's series 2"},
      {{"1.json", "sites.json"}, "sites"},
      {{"1.json", "classic.json"}, "shards of different random sources cannot be merged"},
      {{"1.json", "draws.json"},
       dir / "draws.json" + " made its generations with the engine 'draws', " + dir / "1.json" +
           " with 'auto': shards of different engines cannot be merged"},
      {{"1.json", "empty.json"}, "empty.json: empty"},
      {{"1.json", "other.json"}, "not a shard document"},
      {{"1.json", "text.json"}, "text.json: line 1, column 1: not a shard document"},
      {{"1.json", "damaged.json"}, "damaged.json: checksum: does not match the document"},
      {{"1.json", "missing.json"}, "missing.json: cannot be read"},
  };
  for (const Case& c : cases) {
    // Without pictures --plot would be refused before the shards are read.
    std::vector<std::string> args = {"merge", "--points", dir / "p.csv"};
    if (batch::DrawsPictures()) args.insert(args.end(), {"--plot", dir / "p.svg"});
    for (const std::string& f : c.files) args.push_back(dir / f);
    const Finished f = Batch(args);
    EXPECT_EQ(f.code, 2) << c.says;
    EXPECT_EQ(f.out, "") << c.says;
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
    EXPECT_FALSE(fs::exists(dir / "p.csv") || fs::exists(dir / "p.svg")) << c.says;
  }
  const Finished good = Batch({"merge", dir / "2.json", dir / "1.json"});
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_NE(good.out.find("seed 3, 4 series (seeds 3 to 6)"), std::string::npos) << good.out;
}

// Shard I of N is the same series as shards (I-1)K+1 to IK of NK, so a shard split further,
// and a part of it split again, merge with the others into the run's result; parts that
// leave series out or hold one twice are refused, naming them.
TEST(Shards, AShardSplitIntoPartsMergesAsTheShardItself) {
  TempDir dir;
  const std::vector<std::string> run = {"--seed", "11", "--series",      "7",   "--sites",
                                        "20",     "30", "--generations", "2000"};
  auto shard = [&](std::string part) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--shard", part});
    const Finished f = Batch(args);
    EXPECT_EQ(f.code, 0) << f.err;
    const fs::path file = dir / ("shard-" + part.replace(part.find('/'), 1, "-of-") + ".json");
    std::ofstream(file) << f.out;
    return file.string();
  };
  auto merge = [&](std::vector<std::string> files) {
    files.insert(files.begin(), {"merge", "--json"});
    return Batch(files);
  };
  const std::string s1 = shard("1/3"), s2 = shard("2/3"), s3 = shard("3/3");
  // 2/3 as 3/6 and 4/6; 3/3 as 5/6 and 6/6, 6/6 again as 11/12 and 12/12 (14 series in all).
  const std::string p3 = shard("3/6"), p4 = shard("4/6"), p5 = shard("5/6"), p11 = shard("11/12"),
                    p12 = shard("12/12");
  json whole = JsonOf(merge({s1, s2, s3})), parts = JsonOf(merge({p12, s1, p4, p5, p3, p11}));
  EXPECT_EQ(parts["timing"]["shards"], 6);
  whole.erase("timing");
  parts.erase("timing");
  EXPECT_EQ(parts, whole);

  struct Case {
    std::vector<std::string> files;
    std::string says;
  };
  const Case cases[] = {
      {{s1, p3, s3}, "the run's series 8 to 9 are in none of the shards: the merge needs all 14"},
      {{s1, p3, p4, p5, p11}, "the run's series 13 to 14 are in none of the shards"},
      {{s1, s2, p4, s3}, "shard 2/3 in " + s2 + " and shard 4/6 in " + p4 + " both hold"},
  };
  for (const Case& c : cases) {
    const Finished f = merge(c.files);
    EXPECT_EQ(f.code, 2) << c.says;
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
  }
}

// With the program's source, past a population of 2048 the picks of individuals are no longer
// exact: the points that got there are said to be not valid, in the text, the JSON document
// and the per-point file, and only those. The long source's picks are exact at any size.
TEST(Sweep, PointsThatOutgrewTheValidPopulationAreSaidToBeNotValid) {
  TempDir dir;
  const std::vector<std::string> run = {"--seed",  "1",        "--generations", "20000",
                                        "--sites", "200",      "900",           "--deviations",
                                        "4,8",     "--random", "classic"};
  std::vector<std::string> args = run;
  args.insert(args.end(), {"--json", "--points", dir / "p.csv"});
  const json doc = JsonOf(Batch(args));
  ASSERT_EQ(doc["points"].size(), 2u);
  const Csv rows(Slurp(dir / "p.csv"));
  ASSERT_EQ(rows.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const json& point = doc["points"][k];
    std::uint64_t largest = 0;
    for (const json& s : point["series"])
      largest = std::max(largest, s["max_population"].get<std::uint64_t>());
    EXPECT_EQ(point["ensemble"]["max_population"].get<std::uint64_t>(), largest);
    EXPECT_EQ(point["ensemble"]["valid"].get<bool>(), largest < 2048) << k;
    EXPECT_EQ(rows[k]["max_population"], std::to_string(largest));
  }
  EXPECT_TRUE(doc["points"][0]["ensemble"]["valid"].get<bool>()) << "200 sites stay below";
  EXPECT_FALSE(doc["points"][1]["ensemble"]["valid"].get<bool>()) << "900 sites outgrow it";

  const Finished text = Batch(run);
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out.find("not valid: point 1:"), std::string::npos) << text.out;
  const std::string said =
      "not valid: point 2: the largest population was " +
      std::to_string(doc["points"][1]["ensemble"]["max_population"].get<std::uint64_t>()) +
      ", and the simulation is valid only while it stays below 2048";
  EXPECT_NE(text.out.find(said), std::string::npos) << text.out;
  for (const char* sites : {"200", "900"}) {
    const Finished one = Batch({"--seed", "1", "--generations", "20000", "--sites", sites,
                                "--deviations", "4,8", "--random", "classic"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out.find("not valid: the largest population was ") != std::string::npos,
              std::string(sites) == "900")
        << one.out;
  }
  const json exact = JsonOf(Batch({"--seed", "1", "--generations", "20000", "--sites", "900",
                                   "--deviations", "4,8", "--json"}));
  EXPECT_GE(exact["ensemble"]["max_population"].get<std::uint64_t>(), 2048u);
  EXPECT_TRUE(exact["ensemble"]["valid"].get<bool>());
}

// The generator has one cycle of 2^32 states for every seed, and every run starts from the
// same population: once a point's series have drawn more numbers than that in all, runs repeat
// earlier ones, which the text, the JSON document and the per-point file say. A real run stays
// far below; shards whose series say they drew half the cycle each stand for one that did not
// (exactly 2^32 in all) and one that did (two more).
TEST(Sweep, PointsWhoseSeriesDrewMoreThanTheGeneratorsCycleSaySo) {
  TempDir dir;
  // Long enough that a series may draw 2^31 numbers (40 a site and generation at most).
  const std::vector<std::string> run = {"--seed",        "3",      "--series", "2",
                                        "--generations", "300000", "--random", "classic"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    return Batch(args);
  };
  const json doc = JsonOf(with({"--json"}));
  const std::uint64_t draws = doc["ensemble"]["draws"].get<std::uint64_t>();
  EXPECT_GT(draws, 300000u * 2 * 400) << "at least one number per newborn";
  EXPECT_FALSE(doc["ensemble"]["runs_repeat"].get<bool>());
  EXPECT_EQ(with({}).out.find("runs repeat"), std::string::npos);

  std::uint64_t in_shards = 0;
  std::vector<json> shards;
  for (const char* part : {"1/2", "2/2"}) {
    shards.push_back(JsonOf(with({"--shard", part})));
    for (const json& series : shards.back()["series"])
      in_shards += series["draws"].get<std::uint64_t>();
  }
  EXPECT_EQ(in_shards, draws) << "the shards carry every series' draws";

  const std::uint64_t half = std::uint64_t{1} << 31;
  for (const std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{1}}) {
    std::vector<std::string> files;
    for (std::size_t k = 0; k < shards.size(); ++k) {
      json edited = shards[k];
      edited["series"][0]["draws"] = half + extra;
      edited["series"][0]["final_randint"] =
          Advance(edited["series"][0]["seed"].get<u32>(), half + extra);
      // Signed again, as the shard would have been had it drawn that many.
      edited.erase("checksum");
      edited["checksum"] = batch::ShardChecksum(nlohmann::ordered_json::parse(edited.dump()));
      // Appended piece by piece: gcc 12 warns falsely (-Wrestrict) on "s" + std::to_string(x).
      files.push_back(
          dir /
          std::string("s").append(std::to_string(extra)).append(std::to_string(k)).append(".json"));
      std::ofstream(files.back()) << edited.dump();
    }
    const std::uint64_t total = 2 * (half + extra);
    const bool repeats = extra > 0;
    std::vector<std::string> merge = {"merge"};
    merge.insert(merge.end(), files.begin(), files.end());
    const Finished text = Batch(merge);
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.find("runs repeat: the series drew " + std::to_string(total) +
                            " numbers in all, more than the random source's cycle of "
                            "4294967296 states") != std::string::npos,
              repeats)
        << text.out;
    const std::string csv = dir / std::string("p").append(std::to_string(extra)).append(".csv");
    merge.insert(merge.end(), {"--json", "--points", csv});
    const json merged = JsonOf(Batch(merge));
    EXPECT_EQ(merged["ensemble"]["draws"].get<std::uint64_t>(), total);
    EXPECT_EQ(merged["ensemble"]["runs_repeat"].get<bool>(), repeats);
    const Csv rows(Slurp(csv));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["draws"], std::to_string(total));
  }
}

// Deviations of any length, and the largest accepted (whose fitnesses print with 150 digits
// and more): every line of the output whole, none cut or joined to the next.
TEST(Batch, LongDeviationsCutNoLine) {
  const std::string zeros(600, '0');
  for (const std::string& deviations : {std::string("1e155,1e155"), zeros + "2," + zeros + "4"}) {
    const Finished f = Batch({"--seed", "1", "--generations", "1000", "--deviations", deviations});
    ASSERT_EQ(f.code, 0) << f.err;
    const std::vector<std::string> lines = Lines(f.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("kirveth-batch ", 0), 0u);
    EXPECT_NE(lines[1].find(": " + deviations.substr(0, deviations.find(',')) + " "),
              std::string::npos);
    const std::string tail = "generations per series";
    EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail) << lines[1].size();
    EXPECT_EQ(lines[2], "seed 1, 1 series (seeds 1 to 1)");
    for (const std::string& line : lines) {
      if (line.find("branching process") == std::string::npos) continue;
      EXPECT_EQ(line.back(), ')') << "the branching line ends whole";
    }
  }
}

// A per-run limit: under overdominance runs are held at the balance, each held run ends at
// the limit in the per-run file, every other run ends within it, and the counts add up; the
// same seed without the limit prints no held runs at all.
TEST(Batch, RunLimitHoldsRunsAtTheBalance) {
  TempDir dir;
  const std::string csv = (dir.path() / "runs.csv").string();
  const Finished f = Batch({"--seed", "3", "--generations", "300000", "--deviations", "8,4",
                            "--run-limit", "20000", "--json", "--runs", csv});
  ASSERT_EQ(f.code, 0) << f.err;
  const json doc = json::parse(f.out);
  const json& e = doc["ensemble"];
  const u64 held = e["runs_held"].get<u64>();
  EXPECT_GT(held, 0u);
  EXPECT_EQ(doc["parameters"]["run_limit"], 20000);
  EXPECT_EQ(e["runs"].get<u64>(), e["takeovers"].get<u64>() + e["dieouts"].get<u64>() +
                                      e["crashes"].get<u64>() + e["runs_in_progress"].get<u64>() +
                                      held);
  u64 rows_held = 0;
  const Csv rows(Slurp(csv));
  for (const Csv::Row& row : rows.rows()) {
    const u64 generations = std::stoull(row["generations"]);
    if (row["outcome"] == "held") {
      ++rows_held;
      EXPECT_EQ(generations, 20000u) << row.line();
    } else {
      EXPECT_LE(generations, 20000u) << row.line();
    }
  }
  EXPECT_EQ(rows_held, held);
  // The runs that escaped early loss, held or taken over, of those held or ended, beside the
  // branching process's chance of that escape; the theory set beside a run of that limit.
  const double escaped = static_cast<double>(held + e["takeovers"].get<u64>());
  EXPECT_DOUBLE_EQ(e["escape_proportion"].get<double>(),
                   escaped / (escaped + e["dieouts"].get<double>()));
  EXPECT_LT(e["escape_wilson95"][0].get<double>(), e["escape_proportion"].get<double>());
  EXPECT_EQ(doc["theory"]["horizon"], 20000);
  EXPECT_EQ(doc["theory"]["balance_hold"], "very_long");
  EXPECT_FALSE(doc["theory"]["predictions"]["kimura"]["takeover"].get<bool>());
  const std::string points = (dir.path() / "points.csv").string();
  ASSERT_EQ(Batch({"--seed", "3", "--generations", "300000", "--deviations", "8,4", "--run-limit",
                   "20000", "--points", points})
                .code,
            0);
  const Csv row(Slurp(points));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0]["run_limit"], "20000");
  EXPECT_EQ(std::stoull(row[0]["runs_held"]), held);
  EXPECT_NEAR(std::stod(row[0]["escape_proportion"]), e["escape_proportion"].get<double>(), 1e-9);

  const Finished text = Batch(
      {"--seed", "3", "--generations", "300000", "--deviations", "8,4", "--run-limit", "20000"});
  EXPECT_NE(text.out.find(std::to_string(held) + " runs held at the balance (p* = 0.6667)"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("escape proportion    "), std::string::npos) << text.out;
  const Finished plain =
      Batch({"--seed", "3", "--generations", "300000", "--deviations", "8,4", "--json"});
  ASSERT_EQ(plain.code, 0);
  EXPECT_FALSE(json::parse(plain.out)["ensemble"].contains("runs_held"));
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--run-limit", "0"},
                                              {"--run-limit", ""},
                                              {"--run-limit", "100", "--shard", "1/1"}}) {
    const Finished r = Batch(bad);
    EXPECT_EQ(r.code, 2) << bad[1];
    EXPECT_NE(r.err.find("--run-limit"), std::string::npos) << r.err;
  }
}

// What became of each series' last run, said in the text, the JSON document and the
// per-point file: the long source finishes it past the budget (and cuts off only a run held
// past the finish limit, as overdominance holds one), the classic source cuts it off and
// cautions where that is expected to move the estimates by a quarter of a standard error.
TEST(Batch, TheLastRunsAndTheGenerationsPastTheBudget) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool finished, past, cut_off, caution;
  };
  const Case cases[] = {
      {"long source", {"--series", "20", "--generations", "2000"}, true, true, false, false},
      {"classic, short series",
       {"--series", "20", "--generations", "2000", "--random", "classic"},
       false,
       false,
       true,
       true},
      {"classic, a long series",
       {"--generations", "200000", "--random", "classic"},
       false,
       false,
       true,
       false},
      // The draws engine's series of seed 3 has a run held at the finish limit.
      {"held past the finish limit",
       {"--seed", "3", "--generations", "300000", "--deviations", "8,4", "--engine", "draws"},
       true,
       true,
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = c.args;
    if (args[0] != "--seed") args.insert(args.begin(), {"--seed", "5"});
    std::vector<std::string> with_json = args;
    with_json.insert(with_json.end(),
                     {"--json", "--points", dir / "p.csv", "--runs", dir / "r.csv"});
    const json doc = JsonOf(Batch(with_json));
    const json& e = doc["ensemble"];
    const u64 budget = doc["parameters"]["generations"].get<u64>();
    u64 generations = 0;
    for (const json& s : doc["series"]) generations += s["generations"].get<u64>();
    EXPECT_EQ(e["generations_simulated"], generations);
    EXPECT_EQ(e["generations_past_budget"], generations - budget * doc["series"].size());
    EXPECT_EQ(e["generations_past_budget"].get<u64>() > 0, c.past);
    EXPECT_EQ(e["last_runs"]["finished"], c.finished);
    EXPECT_EQ(e["last_runs"]["cut_off"].get<u64>() > 0, c.cut_off);
    EXPECT_EQ(e["last_runs"]["cut_off"], e["runs_in_progress"]);
    EXPECT_EQ(e["last_runs"]["caution"], c.caution);
    EXPECT_EQ(e["last_runs"].contains("expected_effect"), !c.finished);
    if (c.finished) {
      EXPECT_EQ(e["last_runs"]["finish_limit"], 200 * kFinishLimitPerSite);
      // A run that the long source cuts off does so at the finish limit.
      const Csv runs(Slurp(dir / "r.csv"));
      u64 cut = 0;
      for (const Csv::Row& row : runs.rows()) {
        if (row["outcome"] != "in_progress") continue;
        ++cut;
        EXPECT_EQ(row["generations"], std::to_string(200 * kFinishLimitPerSite));
      }
      EXPECT_EQ(e["last_runs"]["cut_off"], cut);
    }
    const Csv rows(Slurp(dir / "p.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["budget"], std::to_string(budget));
    EXPECT_EQ(rows[0]["generations_simulated"], std::to_string(generations));
    EXPECT_EQ(rows[0]["cut_off_bias"].empty(), c.finished);

    const Finished text = Batch(args);
    EXPECT_NE(text.out.find("\ngenerations          " + std::to_string(generations) + " in all"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("\ncut-off runs: ") != std::string::npos, c.caution) << text.out;
    // The generations line says which last runs were not finished.
    if (c.finished) {
      EXPECT_EQ(text.out.find("last run but " + e["last_runs"]["cut_off"].dump() +
                              ", cut off at the finish limit\n") != std::string::npos,
                c.cut_off)
          << text.out;
    }

    // Shards carry it: merged, they say the same.
    const int shards = doc["series"].size() > 1 ? 2 : 1;
    std::vector<std::string> merge = {"merge", "--json"};
    for (int i = 1; i <= shards; ++i) {
      std::vector<std::string> shard = args;
      shard.insert(shard.end(), {"--shard", std::to_string(i) + "/" + std::to_string(shards)});
      const Finished f = Batch(shard);
      ASSERT_EQ(f.code, 0) << f.err;
      const std::string file = dir / ("shard-" + std::to_string(i) + ".json");
      std::ofstream(file) << f.out;
      merge.push_back(file);
    }
    const json merged = JsonOf(Batch(merge));
    for (const char* key : {"generations_simulated", "generations_past_budget", "last_runs"})
      EXPECT_EQ(merged["ensemble"][key], e[key]) << key;
  }
}

}  // namespace
}  // namespace kirveth
