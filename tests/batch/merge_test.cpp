// SPDX-License-Identifier: GPL-3.0-or-later
// The merge reads shard documents as untrusted input: crafted documents are refused with exit
// code 2 and a message naming the file, the field and the rule, and nothing is written.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "batch/batch_command.h"
#include "batch/shards.h"
#include "theory/histogram.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using cmd::Finished;
using cmd::Slurp;
using cmd::TempDir;

// The document signed again after an edit, as if kirveth-batch had written it so: only the
// rules between the fields can find the edit.
std::string Signed(ojson doc) {
  doc.erase("checksum");
  doc["checksum"] = batch::ShardChecksum(doc);
  return doc.dump();
}

class Merge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* source : {"xoshiro", "classic"})
      for (const char* part : {"1/2", "2/2"}) {
        const Finished f = Batch({"--seed", "3", "--sites", "20", "30", "--series", "2",
                                  "--generations", "3000", "--random", source, "--shard", part});
        ASSERT_EQ(f.code, 0) << f.err;
        (source == std::string("classic") ? classic_ : shards_).push_back(ojson::parse(f.out));
      }
    std::ofstream(*dir_ / "2.json") << shards_[1].dump();
    std::ofstream(*dir_ / "c2.json") << classic_[1].dump();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Merges `first` (the text of shard 1/2) with the good shard 2/2, of the long source or of
  // the program's generator.
  static Finished MergeWith(const std::string& first, bool classic = false) {
    std::ofstream(*dir_ / "1.json", std::ios::trunc) << first;
    return Batch({"merge", "--points", *dir_ / "p.csv", *dir_ / "1.json",
                  *dir_ / (classic ? "c2.json" : "2.json")});
  }

  static TempDir* dir_;
  static std::vector<ojson> shards_, classic_;
};
TempDir* Merge::dir_ = nullptr;
std::vector<ojson> Merge::shards_, Merge::classic_;

TEST_F(Merge, TheGoodShardsMerge) {
  const Finished f = MergeWith(shards_[0].dump());
  EXPECT_EQ(f.code, 0) << f.err;
  EXPECT_NE(f.out.find("2 series per point, seeds 3 to 6"), std::string::npos) << f.out;
  fs::remove(*dir_ / "p.csv");
  // Two documents in one file, and one written over several lines, as a user may keep them.
  std::ofstream(*dir_ / "both.json") << shards_[0].dump(2) << "\n" << shards_[1].dump() << "\n";
  const Finished both = Batch({"merge", *dir_ / "both.json"});
  EXPECT_EQ(both.code, 0) << both.err;
}

TEST_F(Merge, CraftedDocumentsAreRefusedNamingTheFieldAndTheRule) {
  using Edit = std::function<std::string(ojson)>;
  const auto edit = [](std::function<void(ojson&)> change) {
    return Edit([change](ojson d) {
      change(d);
      return Signed(d);
    });
  };
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  struct Case {
    const char* name;
    Edit make;
    const char* says;
    bool classic = false;  // an edit of the program's generator's shard
  };
  const auto series0 = [](std::function<void(ojson&)> change) {
    return [change](ojson& d) { change(d["series"][0]); };
  };
  const u64 top = ~u64{0};
  const Case cases[] = {
      {"kind a number", edit([](ojson& d) { d["kind"] = 1; }), "not a shard document"},
      {"a list wider than a shard's series",
       [](ojson) {
         std::string text = "{\"pad\":[0";
         for (int k = 0; k < 1000000; ++k) text += ",0";
         return text + "]}";
       },
       "1.json: line 1, column 2000008: a list of more than 1000000 entries"},
      {"a long list of short entries",
       [](ojson) {
         return "{\"pad\":[" + std::string(70000 * 3, ' ') + "[]" + [] {
           std::string t;
           for (int k = 0; k < 70000; ++k) t += ",[]";
           return t;
         }() + "]}";
       },
       "1.json: line 1, column 8: a list of 70001 entries of under 128 bytes each"},
      {"kind null", edit([](ojson& d) { d["kind"] = nullptr; }), "not a shard document"},
      {"80,000 deep as the document",
       [&](ojson) { return "{" + std::string(80000, '[') + std::string(80000, ']') + "}"; },
       "nested deeper than 8 levels"},
      {"80,000 deep under run",
       [&](ojson d) {
         std::string text = d.dump();
         text.replace(text.find("\"run\":") + 6, 0, "{\"deep\":" + nested(80000) + "},\"x\":");
         return text;
       },
       "nested deeper than 8 levels"},
      {"a float in a count", edit([](ojson& d) { d["series"][0]["runs"] = 1e20; }),
       "series[0].runs: 1e+20 is not a whole number from 0 to 18446744073709551615"},
      {"more takeovers than the budget has generations",
       edit([](ojson& d) { d["series"][0]["A2Ext"] = 3001; }),
       "series[0].A2Ext: must not exceed the run's generations (3000)"},
      {"run lengths adding up to more than the budget",
       edit([](ojson& d) { d["series"][0]["dieout_times"][1] = 3000; }),
       "series[0].dieout_times: its sum and that of takeover_times must add up to at most"},
      {"a 127-digit count",
       [](ojson d) {
         // Signed as the merge reads it (a number of 127 digits is read as 1e127).
         d["series"][0]["runs"] = 1e127;
         std::string text = Signed(d);
         text.replace(text.find("1e+127"), 6, std::string(127, '9'));
         return text;
       },
       "series[0].runs: 1e+127 is not a whole number"},
      {"a negative count", edit([](ojson& d) { d["series"][0]["A2Ext"] = -5; }),
       "series[0].A2Ext: -5 is not a whole number"},
      {"2^32 + 9080 in a 32-bit count",
       edit([](ojson& d) { d["series"][0]["min_genes"] = 4294967296ull + 9080; }),
       "series[0].min_genes: 4294976376 is not a whole number from 0 to 4294967295"},
      {"one run more than its ends",
       edit([](ojson& d) { d["series"][0]["runs"] = d["series"][0]["runs"].get<int>() + 1; }),
       "series[0].runs: must equal A2Ext + A1Ext + crashes + RunInProg"},
      {"a takeover time sum changed", edit([](ojson& d) {
         d["series"][0]["takeover_times"][1] = 1 + d["series"][0]["takeover_times"][1].get<int>();
       }),
       "series[0].sum_m: must equal the sum of takeover_times"},
      {"a histogram bin +1", edit([](ojson& d) {
         auto& bins = d["run_lengths"][0]["takeovers"];
         bins[0] = bins[0].get<int>() + 1;
       }),
       "run_lengths[0].takeovers: must add up to the point's takeovers in this shard"},
      {"a run_lengths entry given twice",
       edit([](ojson& d) { d["run_lengths"].push_back(d["run_lengths"][0]); }),
       "run_lengths[1].point: given twice"},
      {"a text ending in a string's backslash", [](ojson) { return std::string("{\"a\":\"\\"); },
       "1.json: line 1, column 8: not JSON"},
      {"a key given twice",
       [](ojson d) {
         std::string text = Signed(d);
         text.replace(text.find("\"A2Ext\":"), 0, "\"A2Ext\":0,");
         return text;
       },
       "the field \"A2Ext\" is given twice in one object"},
      {"a key with a newline given twice",
       [](ojson) { return std::string("{\"a\\nb\":1,\"a\\nb\":2}"); },
       "the field \"a\\nb\" is given twice in one object"},
      {"no sites", edit([](ojson& d) { d["run"]["sites"][0] = 0; }),
       "run.sites[0]: as --sites: expected a whole number from 1 to 1073741823, got '0'"},
      {"negative sites", edit([](ojson& d) { d["run"]["sites"][0] = -20; }),
       "run.sites[0]: as --sites: expected a whole number from 1 to 1073741823, got '-20'"},
      {"one site over the option's maximum",
       edit([](ojson& d) { d["run"]["sites"][0] = 1073741824; }), "got '1073741824'"},
      {"a deviation holding a comma", edit([](ojson& d) { d["run"]["deviations"][0][0] = "2,3"; }),
       "run.deviations[0]: as --deviations"},
      {"an infinite deviation", edit([](ojson& d) { d["run"]["deviations"][0][0] = "1e400"; }),
       "run.deviations[0]: as --deviations"},
      {"a deviation whose family sizes overflow",
       edit([](ojson& d) { d["run"]["deviations"][0][0] = "1e300"; }),
       "run.deviations[0]: as --deviations: each deviation at most 1e+155"},
      {"markup in a deviation",
       edit([](ojson& d) { d["run"]["deviations"][0][0] = "<tspan>2</tspan>"; }),
       "run.deviations[0]: as --deviations"},
      {"nmax edited",
       [](ojson d) {
         d["series"][0]["nmax"] = 5000;
         return d.dump();
       },
       "1.json: checksum: does not match the document"},
      {"draws edited",
       [](ojson d) {
         d["series"][0]["draws"] = 1ull << 33;
         return d.dump();
       },
       "1.json: checksum: does not match the document"},
      {"no checksum",
       [](ojson d) {
         d.erase("checksum");
         return d.dump();
       },
       "1.json: checksum: missing"},
      {"a budget over the option's maximum",
       edit([](ojson& d) { d["run"]["generations"] = 4294967295ull; }),
       "run.generations: as --generations"},
      {"the series' budget not the run's", edit([](ojson& d) { d["series"][0]["ma"] = 2001; }),
       "series[0].ma: must be past the run's generations (3000)"},
      {"a run of the long source cut off short of the finish limit", edit([](ojson& d) {
         ojson& s = d["series"][0];
         s["RunInProg"] = 1;
         s["runs"] = s["runs"].get<u64>() + 1;
       }),
       "series[0].RunInProg: must be 0 with this source unless the last run, m, reached 20000"},
      {"a last run begun past the budget",
       edit([](ojson& d) { d["series"][0]["ma"] = 3001 + d["series"][0]["m"].get<u32>(); }),
       "series[0].ma: must be past the run's generations (3000) by less than m"},
      {"a host name with a line end", edit([](ojson& d) { d["timing"]["host"] = "node1\nnode2"; }),
       "timing.host: must be a host name"},
      {"a host name of a number", edit([](ojson& d) { d["timing"]["host"] = 7; }),
       "timing.host: must be a host name"},
      // Documents that no run can make, their checksum made anew: each breaks a rule that
      // follows from the model.
      {"squares below sum^2 / count", edit(series0([](ojson& s) {
         s["takeover_times"][2] = s["sum_m"];
         s["sum_mm"] = s["sum_m"].get<double>();
       })),
       "series[0].takeover_times: its sum of squares must lie between sum^2 / count"},
      {"every takeover in the bin of two generations", edit([](ojson& d) {
         auto& bins = d["run_lengths"][0]["takeovers"];
         u64 all = 0;
         for (auto& b : bins) all += b.get<u64>(), b = 0;
         bins[1] = all;
       }),
       "run_lengths[0].takeovers: its bins must hold the times"},
      {"a slow dieout in a bin of 176 to 191 generations", edit([](ojson& d) {
         // A crash of series 0 made a dieout of 201 generations, its histogram bin wrong.
         ojson& s = d["series"][0];
         s["crashes"] = s["crashes"].get<u64>() - 1;
         s["A1Ext"] = s["A1Ext"].get<u64>() + 1;
         ojson& t = s["dieout_times"];
         t = {t[0].get<u64>() + 1, t[1].get<u64>() + 201, t[2].get<u64>() + 201 * 201};
         s["slowdie"] = 1;
         s["slowdiesum"] = 201;
         s["sumsumA1"] = s["sumsumA12"] = 200;
         auto& bin = d["run_lengths"][0]["dieouts"][TimeBin(176)];
         bin = bin.get<u64>() + 1;
       }),
       "run_lengths[0].dieouts: its bins past 200 generations must hold the point's slow"},
      {"every dieout slow", edit(series0([](ojson& s) {
         s["slowdie"] = s["A1Ext"];
         s["slowdiesum"] = 201 * s["A1Ext"].get<u64>();
       })),
       "series[0].slowdiesum: must lie between slowdie x 201 and the sum of dieout_times"},
      {"A1 genes that an 11 and a 12 do not make",
       edit(series0([&](ojson& s) { s["sumsumA1"] = top; })),
       "series[0].sumsumA12: must equal sumsumA1 - 2 x sumsumA11"},
      {"2^63 A1 genes in a population of 50", edit(series0([](ojson& s) {
         s["sumsumA1"] = u64{1} << 63;
         s["sumsumA11"] = u64{1} << 62;
       })),
       "series[0].sumsumA1: must lie between 1 and 4 x nmax A1 genes"},
      {"a sex of 2^31 at 20 sites", edit(series0([](ojson& s) { s["nmax"] = u64{1} << 31; })),
       "series[0].nmax: must lie between the sites (20) and 13 x sites"},
      {"fewest genes above the most", edit(series0([](ojson& s) { s["min_genes"] = 4000000000u; })),
       "series[0].min_genes: must be an even count of 4 x sites at most (80)"},
      {"a crash that left genes", edit(series0([](ojson& s) { s["min_genes"] = 2; })),
       "series[0].min_genes: must be an even count of 4 x sites at most (80), and 0 exactly"},
      {"generations that belong to no run", edit(series0([](ojson& s) {
         s["runs"] = s["runs"].get<u64>() - s["crashes"].get<u64>();
         s["crashes"] = 0;
         s["min_genes"] = 2;
       })),
       "series[0].crashes: the generations of the takeovers, dieouts and the run in progress"},
      {"a point's draws past 2^64", edit([](ojson& d) {
         for (ojson& s : d["series"]) s["draws"] = s["final_block"] = u64{1} << 63;
       }),
       "series[1].draws: takes the point's draws past 2^64 - 1 in all"},
      {"no random source", edit([](ojson& d) { d["run"].erase("random"); }),
       "1.json: run.random: missing"},
      {"no final block", edit(series0([](ojson& s) { s.erase("final_block"); })),
       "series[0].final_block: missing"},
      {"a report in a run without --report", edit(series0([](ojson& s) { s["report"] = "1000"; })),
       "series[0].report: given in a run without --report"},
      {"the generator not where the draws leave it",
       edit(series0([](ojson& s) { s["draws"] = s["draws"].get<u64>() + 1; })),
       "series[0].final_randint: must be the generator's state after the series' draws", true},
      {"2^32 draws more, the generator back where it was",
       edit(series0([](ojson& s) { s["draws"] = s["draws"].get<u64>() + (u64{1} << 32); })),
       "series[0].draws: must not exceed 40 x sites x generations", true},
      {"a block of the long source with the program's generator",
       edit(series0([](ojson& s) { s["final_block"] = 1; })),
       "series[0].final_block: must be 0 with the program's generator", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished f = MergeWith(c.make(c.classic ? classic_[0] : shards_[0]), c.classic);
    EXPECT_EQ(f.code, 2) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
    EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << "one line: " << f.err;
    EXPECT_FALSE(fs::exists(*dir_ / "p.csv"));
  }
}

// A sex of 2^31 (a population of 2^32) at 200,000,000 sites, as the rules allow, is printed
// whole, where the doubling was made in 32 bits.
TEST_F(Merge, APopulationPastThirtyTwoBitsIsPrintedWhole) {
  std::vector<std::string> files;
  for (ojson d : classic_) {
    d["run"]["sites"][0] = 200000000;
    if (d["shard"]["index"] == 1) {  // the series of the first point
      d["series"][0]["nmax"] = u64{1} << 31;
      d["series"][1]["nmax"] = 200000000;  // no fewer than it starts with
    }
    files.push_back(*dir_ / ("big" + std::to_string(files.size() + 1) + ".json"));
    std::ofstream(files.back()) << Signed(d);
  }
  const Finished f = Batch({"merge", "--json", files[0], files[1]});
  ASSERT_EQ(f.code, 0) << f.err;
  const ojson doc = ojson::parse(f.out);
  EXPECT_EQ(doc["points"][0]["series"][0]["max_population"].get<u64>(), u64{1} << 32);
}

// Shards of the largest budget whose dieouts add up past 2^32 in each point (three series of
// some 2^31 dieouts of two generations each, as many as the merge's rules allow): the totals
// are printed in full, in the text and in the JSON.
TEST_F(Merge, CountsPastThirtyTwoBitsArePrintedInFull) {
  constexpr u32 kGenerations = 4294967294u;
  const std::size_t bins = TimeBin(kGenerations) + 1;
  u64 dieouts = 0, runs = 0;
  std::map<u64, u64> point_dieouts;
  std::vector<std::string> files;
  for (const char* part : {"1/2", "2/2"}) {
    const Finished f = Batch({"--seed", "3", "--sites", "20", "30", "--series", "3",
                              "--generations", "3000", "--shard", part});
    ASSERT_EQ(f.code, 0) << f.err;
    ojson d = ojson::parse(f.out);
    d["run"]["generations"] = kGenerations;
    std::map<u64, u64> shard_dieouts;
    u64 task = d["shard"]["first_series"];
    for (ojson& s : d["series"]) {
      // The budget's runs: dieouts of two generations each, then the run in progress.
      const u64 these = 2147483646u - task;
      s["A2Ext"] = s["crashes"] = 0;
      s["takeover_times"] = {0, 0, 0};
      s["sum_m"] = 0;
      s["sum_mm"] = 0.0;
      s["A1Ext"] = these;
      s["dieout_times"] = {these, 2 * these, 4 * these};
      for (const char* zero : {"slowdie", "slowdiesum", "sumsumA1", "sumsumA11", "sumsumA12"})
        s[zero] = 0;
      s["RunInProg"] = 1;
      s["m"] = kGenerations - 2 * these;
      s["runs"] = these + 1;
      s["ma"] = u64{kGenerations} + 1;
      if (s["min_genes"] == 0) s["min_genes"] = 2;
      shard_dieouts[task / 3 + 1] += these;
      point_dieouts[task / 3 + 1] += these;
      dieouts += these;
      runs += these + 1;
      ++task;
    }
    for (ojson& lengths : d["run_lengths"]) {
      std::vector<u64> none(bins, 0), died(bins, 0);
      died[TimeBin(2)] = shard_dieouts[lengths["point"].get<u64>()];
      lengths["takeovers"] = none;
      lengths["dieouts"] = died;
    }
    files.push_back(*dir_ / ("wide" + std::to_string(files.size() + 1) + ".json"));
    std::ofstream(files.back()) << Signed(d);
  }
  for (const auto& [point, count] : point_dieouts) ASSERT_GT(count, u64{1} << 32) << point;

  const Finished text = Batch({"merge", files[0], files[1]});
  ASSERT_EQ(text.code, 0) << text.err;
  for (const auto& [point, count] : point_dieouts)
    EXPECT_NE(text.out.find(" " + std::to_string(count) + " "), std::string::npos) << count << "\n"
                                                                                   << text.out;

  const Finished json = Batch({"merge", "--json", files[0], files[1]});
  ASSERT_EQ(json.code, 0) << json.err;
  const ojson doc = ojson::parse(json.out);
  u64 printed_runs = 0, printed_dieouts = 0;
  for (const ojson& point : doc["points"]) {
    printed_runs += point["ensemble"]["runs"].get<u64>();
    printed_dieouts += point["ensemble"]["dieouts"].get<u64>();
    EXPECT_EQ(point["ensemble"]["ended_runs"].get<u64>(), point["ensemble"]["dieouts"].get<u64>());
    for (const ojson& series : point["series"])
      EXPECT_EQ(series["dieouts"].get<u64>(), 2147483646u - (series["seed"].get<u64>() - 3));
  }
  EXPECT_EQ(printed_runs, runs);
  EXPECT_EQ(printed_dieouts, dieouts);
}

// SIGINT or SIGTERM while a large shard is read and parsed (100,000 series, over a second
// of parsing) ends the merge at once, with nothing written. The merge did not read its stop
// flag there; the bound is loose so that a loaded machine cannot fail it.
TEST_F(Merge, AnInterruptWhileLargeShardsAreReadEndsAtOnce) {
  const std::string one = shards_[0]["series"][0].dump();
  std::string text = "{\"kind\":\"kirveth-batch shard\",\"series\":[" + one;
  text.reserve(text.size() + 100000 * (one.size() + 1) + 2);
  for (int i = 1; i < 100000; ++i) text += "," + one;
  text += "]}";
  const std::string large = *dir_ / "large.json";
  std::ofstream(large) << text;
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    cmd::Command merge({kBatch, "merge", "--points", *dir_ / "p.csv", large, *dir_ / "2.json"});
    // The handler is installed before the shards are read; the signal comes while they are.
    ASSERT_TRUE(merge.WaitUntilCatching(sig));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(merge.pid(), sig);
    const Finished f = merge.Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(f.code, 128 + sig) << f.err;
    EXPECT_EQ(f.err, "kirveth-batch merge: interrupted; nothing written\n");
    EXPECT_EQ(f.out, "");
    EXPECT_FALSE(fs::exists(*dir_ / "p.csv"));
    EXPECT_LT(seconds, 5.0);
  }
  fs::remove(large);
}

// A merge of some of the shards with --partial is a preview, labelled with how much of the
// run it holds, on standard output only; a point whose series are all there is as the whole
// merge gives it. The per-shard table says where each shard ran, how long, and its runs.
TEST_F(Merge, APartialMergeIsALabelledPreviewAndTheShardsHaveATable) {
  const std::string first = *dir_ / "first.json", second = *dir_ / "2.json";
  std::ofstream(first) << shards_[0].dump();
  const Finished text = Batch({"merge", "--partial", first});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out.rfind("preview: 1 of 2 shards, 2 of 4 series: not the run's result", 0), 0u)
      << text.out;
  const Finished preview = Batch({"merge", "--partial", first, "--json"});
  const Finished whole = Batch({"merge", first, second, "--json"});
  ASSERT_EQ(preview.code, 0) << preview.err;
  const ojson p = ojson::parse(preview.out), w = ojson::parse(whole.out);
  EXPECT_EQ(p["preview"], ojson::parse(R"({"shards":1,"of_shards":2,"series":2,"of_series":4})"));
  EXPECT_EQ(p["points"][0], w["points"][0]) << "the point whose series are all in shard 1/2";
  EXPECT_EQ(p["points"][1]["ensemble"]["runs"], 0);
  EXPECT_FALSE(w.contains("preview"));

  // Never the result's files; a shard given twice is refused as ever.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"merge", "--partial", first, "--points", *dir_ / "p.csv"},
        {"merge", "--partial", first, first}}) {
    const Finished f = Batch(args);
    EXPECT_EQ(f.code, 2) << f.err;
    EXPECT_EQ(f.out, "");
  }
  EXPECT_FALSE(fs::exists(*dir_ / "p.csv"));

  const std::string table = *dir_ / "shards.csv";
  const Finished tabled = Batch({"merge", second, first, "--shard-table", table});
  ASSERT_EQ(tabled.code, 0) << tabled.err;
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const auto Fixed3 = [](double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return std::string(text);
  };
  std::string rows = "index,count,first_series,end_series,run_series,host,jobs,seconds,runs,file\n";
  for (int k = 0; k < 2; ++k) {
    std::uint64_t runs = 0;
    for (const ojson& series : shards_[k]["series"]) runs += series["runs"].get<std::uint64_t>();
    rows += std::to_string(k + 1) + ",2," + std::to_string(2 * k) + "," +
            std::to_string(2 * k + 2) + ",4," + host + "," + shards_[k]["timing"]["jobs"].dump() +
            "," + Fixed3(shards_[k]["timing"]["wall_seconds"].get<double>()) + "," +
            std::to_string(runs) + "," + (k == 0 ? first : second) + "\n";
  }
  EXPECT_EQ(Slurp(table), rows);
  const Finished again = Batch({"merge", second, first, "--shard-table", table});
  EXPECT_EQ(again.code, 2) << "a table's name that is taken";
  fs::remove(table);
}

TEST_F(Merge, FilesThatCannotBeReadAreSaidWithTheReason) {
  const std::string folder = *dir_ / "folder";
  fs::create_directory(folder);
  std::ofstream(*dir_ / "late.json")
      << shards_[0].dump() << "\n\n  {\"kind\": \"kirveth-batch shard\",\n  \"x\": tru }\n";
  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {folder, folder + ": a folder, not a shard document"},
      {*dir_ / "missing.json",
       *dir_ / "missing.json" + ": cannot be read: No such file or directory"},
      // The second document's error, counted from the file's start.
      {*dir_ / "late.json", *dir_ / "late.json" + ": line 4, column 11: not JSON"},
  };
  for (const Case& c : cases) {
    const Finished f = Batch({"merge", c.file, *dir_ / "2.json"});
    EXPECT_EQ(f.code, 2) << f.err;
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
  }
}

// A merge that runs out of memory says so, exit 1, and writes nothing: refused as soon as the
// documents' size and the text read so far tell that their tree cannot fit; and where the
// tree outgrows the estimate (arrays of empty arrays, 19 times their text), when an
// allocation fails, without the abort that the JSON library's destructors made as they took
// a wide tree apart. A file of NUL bytes is no text and is refused as such at its first byte,
// whatever its size, where it was taken for text that needs ten times its size.
TEST_F(Merge, AMergeWithoutMemoryIsSaidAndWritesNothing) {
#ifdef KIRVETH_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot work under the address-space limit used here";
#endif
  const auto limited = [](const char* kb, const std::string& file) {
    return cmd::RunCommand({"/bin/sh", "-c", std::string("ulimit -v ") + kb + " && exec \"$@\"",
                            "sh", kBatch, "merge", "--points", *dir_ / "p.csv", file,
                            *dir_ / "2.json"});
  };
  // A good shard after 30 MB of zeros: 300 MB as the estimate takes it (the same in blanks
  // is held as text alone, and merges).
  std::ofstream(*dir_ / "padded.json") << std::string(30000000, '0') << shards_[0].dump();
  std::ofstream(*dir_ / "blank.json") << std::string(30000000, ' ') << shards_[0].dump();
  const Finished blank = limited("200000", *dir_ / "blank.json");
  EXPECT_EQ(blank.code, 0) << blank.err;
  fs::remove(*dir_ / "p.csv");
  // 40,000 arrays of 50 empty arrays each: 6 MB of text, some 110 MB of tree.
  std::string wide = "{\"pad\":[";
  for (int i = 0; i < 40000; ++i) {
    wide += i ? ",[" : "[";
    for (int k = 0; k < 50; ++k) wide += k ? ",[]" : "[]";
    wide += "]";
  }
  std::ofstream(*dir_ / "wide.json") << wide << "]}";
  // 300 MB of NUL bytes, a file of holes that takes no room on the disk.
  std::ofstream(*dir_ / "nul.json").close();
  fs::resize_file(*dir_ / "nul.json", 300000000);
  struct Case {
    const char* kb;
    std::string file, says;
    int code;
  };
  const Case cases[] = {
      {"200000", *dir_ / "padded.json",
       "kirveth-batch merge: not enough memory to read the shard documents: their 30.0 MB "
       "need at least ",
       1},
      // 32-bit code makes a smaller tree of the same text (4-byte pointers): 75 MB or so.
      {sizeof(void*) == 8 ? "110000" : "77000", *dir_ / "wide.json",
       "kirveth-batch merge: not enough memory to read the shard documents\n", 1},
      {"2000000", *dir_ / "nul.json",
       *dir_ / "nul.json" + ": line 1, column 1: not a shard document of kirveth-batch", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Finished f = limited(c.kb, c.file);
    EXPECT_EQ(f.code, c.code) << f.err;
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_FALSE(fs::exists(*dir_ / "p.csv"));
  }
  for (const char* file : {"padded.json", "blank.json", "wide.json", "nul.json"})
    fs::remove(*dir_ / file);
}

// The bytes this process and the children it has waited for have read (their read calls),
// or nothing where the system does not count them.
std::optional<u64> BytesRead() {
  std::ifstream in("/proc/self/io");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("rchar: ", 0) == 0) return std::stoull(line.substr(7));
  return std::nullopt;
}

// Each shard file is read once: its size and its text are taken from the one reading.
TEST_F(Merge, EachShardFileIsReadOnce) {
  const std::string padded = *dir_ / "blank-padded.json";
  std::ofstream(padded) << std::string(40000000, ' ') << shards_[0].dump();
  const std::optional<u64> before = BytesRead();
  if (!before) GTEST_SKIP() << "no /proc/self/io";
  const Finished f = Batch({"merge", padded, *dir_ / "2.json"});
  ASSERT_EQ(f.code, 0) << f.err;
  const u64 read = *BytesRead() - *before;
  EXPECT_GE(read, 40000000u);
  EXPECT_LT(read, 60000000u) << "read more than once";
  fs::remove(padded);
}

// SIGINT or SIGTERM while the files are first read (a long file of blanks) ends the merge
// with its message: the signal is sent once the merge has the file open.
TEST_F(Merge, AnInterruptWhileTheFilesAreReadIsSaid) {
  const std::string padded = *dir_ / "long.json";
  std::ofstream(padded) << std::string(64000000, ' ') << shards_[0].dump();
  const auto has_open = [](pid_t pid, const std::string& file) {
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
      if (fs::read_symlink(fd.path(), ignored) == file) return true;
    return false;
  };
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    cmd::Command merge({kBatch, "merge", padded, *dir_ / "2.json"});
    bool open = false;
    for (int k = 0; k < 20000 && !(open = has_open(merge.pid(), padded)); ++k) ::usleep(200);
    ASSERT_TRUE(open);
    ::kill(merge.pid(), sig);
    const Finished f = merge.Wait();
    EXPECT_EQ(f.code, 128 + sig) << f.err;
    EXPECT_EQ(f.err, "kirveth-batch merge: interrupted; nothing written\n");
    EXPECT_EQ(f.out, "");
  }
  fs::remove(padded);
}

}  // namespace
}  // namespace kirveth
