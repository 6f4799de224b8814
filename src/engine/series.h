// SPDX-License-Identifier: GPL-3.0-or-later
// The state of one series: parameters, family-size tables, population and statistics.
//
// Genotype index everywhere: 0 = 12 (A1A2), 1 = 11 (A1A1), 2 = 22 (A2A2). Sex-by-genotype
// arrays (`n`, `ni`) hold females 12, 11, 22, then males 12, 11, 22. Each struct can be built
// and tested on its own; `Series` joins them so that code reads with the short member names
// (`s.num`, `s.randint`, `s.A2Ext`).
#pragma once

#include <optional>
#include <string_view>

#include "engine/random.h"
#include "engine/streams.h"

namespace kirveth {

// Set by the parameter dialogue before the first run of a series; the engine only reads it.
struct Parameters {
  i32 num = 0;          // nesting sites: the most breeding pairs any generation forms
  u32 max = 0;          // generation budget: runs follow one another while ma <= max
  u32 seed = 0;         // generator state at the start of the series
  double v[3] = {};     // viabilities (all 1)
  double w[3] = {};     // fertilities: a mating's expected family size is w[f] * w[g]
  double vw[3] = {};    // v * w, printed as "viab*fert"
  double fit[3] = {};   // fitnesses in percent of 22's, for the analysis file
  double fitp[3] = {};  // the same, as shown by the preview and the panel header
  u32 ni[6] = {};       // the population every run starts from
  u32 pop = 0;          // population size at an introduction, 2 * num
  double p_A1 = 0.0;    // A1 gene proportion at an introduction
  double delay = 0.0;   // pause between panels, seconds
};

// Poisson thresholds for one family (`pi`) and for two families drawn together (`pi2`),
// with the rows that the fast table search reads.
struct FamilyTables {
  u32 pi[3][3][14] = {};
  u32 pi2[3][3][21] = {};

  // Search form of a row: its running maximum, so that "entries below r" counts exactly the
  // leading entries below r even if a row were not non-decreasing, padded with 4294967295.
  // `guide[j]` is the result for every r whose top 8 bits are j, or kGuideAmbiguous + the
  // lower bound when a threshold falls inside that bucket and the entries must be compared.
  // For searches eight draws at a time: `flipped` is `t` with the sign bits flipped, so that
  // signed compares order it as unsigned, and `vector_entries` the number of entries below
  // kVectorTop, the only ones such a search compares (a draw above the last of them is
  // searched on its own). Where they are at most kMostHalved, a search by halving compares
  // flipped[7], then halving[0][i], halving[1][i] and halving[2][i], i being the steps'
  // outcomes so far read as a binary number: the entries 8i + 3, 4i + 1 and 2i.
  struct SearchRow {
    u32 t[24];
    unsigned char guide[256];
    u32 flipped[24];
    u32 vector_entries;
    u32 halving[3][8];
  };
  static constexpr u32 kMostHalved = 15;
  static constexpr unsigned char kGuideAmbiguous = 0x80;
  static constexpr u32 kVectorTop = 0xFFF00000u;
  SearchRow one[3][3] = {};
  SearchRow two[3][3] = {};

  // A two-family row as the parts of a multinomial, for the counts engine: the outcomes of
  // positive chance, heaviest first (so that a chain of binomials meets the likely parts
  // early), with their weights out of 2^32 (the difference of the search row's thresholds).
  struct Outcomes {
    u32 parts;
    u32 size[21];
    u64 weight[21];
  };
  Outcomes outcomes[3][3] = {};
};

// How a series makes its generations. Draws: a draw for every chance event, the program's
// reproduction, which replays any series of its source draw for draw. Counts: each generation
// sampled from the six counts with exact distributions (counts.h), with the long source only,
// at a cost that does not grow with the population; the same distribution, other draws.
enum class Engine : unsigned char { Draws = 0, Counts = 1 };

// Names for options, files and messages.
constexpr const char* EngineName(Engine engine) {
  return engine == Engine::Draws ? "draws" : "counts";
}

// How a front end picks the engine: one of the two, or `auto`, the counts engine where it is
// the faster one, from kCountsFromSites sites with the long source, and the draws engine
// otherwise (the only one with the program's source).
enum class EngineChoice : unsigned char { Draws = 0, Counts = 1, Auto = 2 };

// Measured with bench/engine_bench (BM_Engines): whole series of the counts engine take less
// time a generation than the draws engine's from about this many sites on, at deviations 2,4
// and 150,4 alike (0.90 and 0.84 of it at 200); below it the counts engine takes up to 1.4
// times as long (at 10 to 100 sites).
inline constexpr i32 kCountsFromSites = 200;

constexpr Engine ChosenEngine(EngineChoice choice, RandomSource source, i32 sites) {
  if (choice == EngineChoice::Auto)
    return source == RandomSource::Xoshiro && sites >= kCountsFromSites ? Engine::Counts
                                                                        : Engine::Draws;
  return choice == EngineChoice::Counts ? Engine::Counts : Engine::Draws;
}

constexpr const char* EngineChoiceName(EngineChoice choice) {
  return choice == EngineChoice::Auto ? "auto" : EngineName(static_cast<Engine>(choice));
}
inline constexpr const char* kEngineChoiceNames = "draws, counts, auto";
inline std::optional<EngineChoice> EngineChoiceNamed(std::string_view name) {
  if (name == "draws") return EngineChoice::Draws;
  if (name == "counts") return EngineChoice::Counts;
  if (name == "auto") return EngineChoice::Auto;
  return std::nullopt;
}

// The population and the scratch of one generation. Counts of individuals are 64-bit: with
// the counts engine a generation of up to 2^30 - 1 pairs has up to 13 young a pair. The draws
// engine keeps them below 2^32, in the program's 32-bit arithmetic.
struct Population {
  u64 n[6] = {};         // current counts by sex and genotype
  u64 ns[2] = {};        // females, males, taken before breeding
  u32 nmin = 0;          // breeding pairs of the current generation
  u32 noff[3] = {};      // offspring of the current reproduction by genotype
  u32 nmate[3][3] = {};  // matings: row = female genotype, column = male genotype
  u32 randint = 0;       // generator state
  u32 left3 = 0;         // the position drawn by the last pick
  u64 draws = 0;         // draws made so far in this series (a diagnostic, for benchmarks)
  RandomSource source = RandomSource::Classic;  // where the draws come from
  u64 stream = 0;                               // the long source's stream (see StreamNumber)
  u64 blocks = 0;                 // its blocks of sixteen draws taken so far: the stream position
  XoshiroLanes lanes;             // its generators past that position and the blocks carried
  DrawCarry carry;                // blocks filled ahead of the position, its next ones
  u64 run_start = 0;              // where the current run began: randint or blocks, by the source
  Engine engine = Engine::Draws;  // how generations are made
};

// Counters and sums of a series, and what is derived from them at its end.
struct RunStatistics {
  // The counts of runs and the sums are 64-bit: no budget the options accept can make them
  // wrap, in a series or added up over many.
  u64 runs = 0;         // runs started
  u64 A2Ext = 0;        // takeovers (A2 lost)
  u64 A1Ext = 0;        // dieouts (A1 lost)
  u64 crashes = 0;      // population reached 0
  u32 RunInProg = 0;    // run cut off by the budget: 0 or 1 (see FinishesLastRun)
  u64 slowdie = 0;      // dieouts after more than 200 generations
  u64 slowdiesum = 0;   // their generations, summed
  u64 sumsumA1 = 0;     // A1 genes over every generation of every slow dieout
  u64 sumsumA11 = 0;    // 11 individuals, summed the same way
  u64 sumsumA12 = 0;    // 12 individuals, summed the same way
  u64 sum_m = 0;        // takeover times, summed
  double sum_mm = 0.0;  // squares of takeover times, summed
  u32 m = 0;            // generations of the current run; the first counts as 1
  u32 ma = 0;           // series generation counter: ma - 1 generations simulated
  u32 min_genes = 0;    // smallest total gene count at the top of any generation
  u64 nmax = 0;         // largest number of females or of males in a continuing generation
  double start = 0.0;   // clock reading when the runs began

  // Derived; each is set only when its guard holds (see ComputeStatistics).
  double prop = 0.0, prop2 = 0.0;
  double mean_m = 0.0, var_m = 0.0, sd_m = 0.0, se_m = 0.0;
  double mean_sumA1 = 0.0, mean_sumA11 = 0.0, mean_sumA12 = 0.0;
  double rtime = 0.0;
  i32 rate = 0;
};

struct Series : Parameters, FamilyTables, Population, RunStatistics {};

inline constexpr u32 kSlowDieout = 200;  // a dieout after more generations than this is slow

// What becomes of the run in progress when the budget is spent: a property of the series,
// decided by its source. No run starts past the budget either way.
//
// The program's generator keeps the program's rule: that run is cut off and counted in
// progress, so that the program's series stay what they are. The long source is for
// estimation, and there that rule biases every estimate: the longer a run, the likelier it is
// the one cut off, and long runs are mostly takeovers. So the long source finishes the run,
// and every estimate is over complete runs, whose number is a stopping time of the sequence
// of independent runs (Wald's identity then makes each count's expectation the expected runs
// times the count's chance).
constexpr bool FinishesLastRun(RandomSource source) { return source != RandomSource::Classic; }
inline bool FinishesLastRun(const Population& s) { return FinishesLastRun(s.source); }

// A run that the long source finishes is still cut off, and counted in progress, once it has
// lasted this many generations per nesting site: so that a series ends where a run need not
// (a balance that selection holds keeps both alleles for longer than any budget). Drift's time
// scale is 2 Ne = 4 x sites generations (Ne = 2 x sites), in which it takes the variation down
// by a factor e, and a run that ends by drift or directional selection ends within some tens
// of it: at 200 sites the longest of some 600 takeovers at the neutral point lasted about
// 30 x sites. The limit, 250 times that scale, cuts none of them (the chance is of the order
// of e^-250).
inline constexpr u64 kFinishLimitPerSite = 1000;
constexpr u64 FinishLimit(i32 num) {
  return kFinishLimitPerSite * static_cast<u64>(num > 0 ? num : 1);
}
inline u64 FinishLimit(const Parameters& p) { return FinishLimit(p.num); }

// Whether a run with both alleles present at generation `m` of its own, the series counter at
// `ma`, is cut off there once the budget is spent: always with the program's generator; with
// the long source only at the finish limit, or where the series counter could count no
// further generation.
constexpr bool CutsRunPastBudget(RandomSource source, i32 num, u32 m, u32 ma) {
  return !FinishesLastRun(source) || m >= FinishLimit(num) || ma == 0xFFFFFFFFu;
}
inline bool CutsRunPastBudget(const Series& s) {
  return CutsRunPastBudget(s.source, s.num, s.m, s.ma);
}

}  // namespace kirveth
