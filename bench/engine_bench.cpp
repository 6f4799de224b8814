// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's speed beside a bare chain of its generator, in the same run.
//
// DefaultSeries runs the default series (200 sites, deviations 2 and 4, 5,000,000
// generations, seed 12345) with the null sink and reports ns per generation, draws per
// generation, organisms per second as the program's rate counts them (2 * num per
// generation) and ns per draw. BareChain times randint = randint * 69069 + 1 with every
// result consumed; the ratio of the two ns-per-draw figures is the engine's overhead.
// DefaultSeriesFastest runs the same series in 100 stretches of 50,000 generations, each
// stretch 7 times from the same state, and reports the sum of each stretch's fastest time: on
// a shared machine a burst of other work slows a whole series run, but rarely all seven runs
// of one stretch, so this figure moves much less from run to run and suits comparing two
// builds. Each stretch ends its last run in progress, so it is the same work for every build,
// not exactly the series' own time.
// Each runs with the program's source (classic) and with the long-period source (xoshiro,
// stream 0 of seed 12345), so that the two compare in the same run. The label names the
// reproduction in use (KIRVETH_REPRODUCTION=scalar chooses the scalar one). BareXoshiro times
// the long source's blocks alone, filled 512 draws at a time on the path in use.
//
// Engines compares the two engines, and auto, on series of the long source from their start
// at 200, 2,000, 20,000, 100,000, 10^6 and 10^8 sites, deviations 2,4 and 150,4, in one run.
// Each reports ns a generation over the series' generations, in processor time, and the
// memory the engine holds
// for a series (its state and tables, the draws engine's buffer of a generation's draws, the
// counts engine's log-factorials and the draws of a generation); auto also reports its time
// against the faster of the two measured just before it (`ratio_to_faster`), and
// counts its ratio to draws (`draws_ratio`). The draws engine's time a generation hardly
// depends on the state, only on the population, so its series are a few generations long
// at the large sizes; the counts engine's depends on the state, so its series are long
// enough to hold takeovers (at least 200,000 generations). CountsMidTakeover times the
// counts engine's dearest state, every genotype common, generation after generation from the
// same adults.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/counts.h"
#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/poisson.h"
#include "engine/samplers.h"
#include "engine/statistics.h"
#include "reproduction_setting.h"

namespace {

using namespace kirveth;

double BareChainNsPerDraw(u64 draws) {
  u32 r = 12345;
  const auto t0 = std::chrono::steady_clock::now();
  for (u64 i = 0; i < draws; ++i) {
    r = r * 69069u + 1u;
    benchmark::DoNotOptimize(r);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(draws);
}

void BM_BareChain(benchmark::State& state) {
  u32 r = 12345;
  for (auto _ : state) {
    r = r * 69069u + 1u;
    benchmark::DoNotOptimize(r);
  }
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareChain);

// The chain is timed just before and just after each series, so that a change of clock
// speed during the run affects both figures alike.
constexpr u64 kChainDraws = 1000000000;

void BM_BareXoshiro(benchmark::State& state) {
  XoshiroLanes lanes = StreamStart(0);
  alignas(32) u32 out[512];
  const bool avx2 = CurrentReproductionPath() == ReproductionPath::Avx2;
  for (auto _ : state) {
    if (avx2) {
      FillBlocksAvx2(lanes, out, 512 / kLanes);
    } else {
      FillBlocksScalar(lanes, out, 512 / kLanes);
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 512,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(avx2 ? "avx2" : "scalar");
}
BENCHMARK(BM_BareXoshiro);

std::string Label(RandomSource source) {
  return std::string(CurrentReproductionPath() == ReproductionPath::Avx2 ? "avx2 " : "scalar ") +
         RandomSourceName(source);
}

void BM_DefaultSeries(benchmark::State& state, RandomSource source) {
  static Series s;
  u64 draws = 0, generations = 0;
  double seconds = 0.0, chain = 0.0;
  for (auto _ : state) {
    SetParameters({}, s, s);
    StartSeries(s, 12345, source);
    s.draws = 0;
    NullSink sink;
    chain += BareChainNsPerDraw(kChainDraws);
    const auto t0 = std::chrono::steady_clock::now();
    RunSeries(s, sink);
    const auto t1 = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(t1 - t0).count();
    draws += s.draws;
    generations += s.ma - 1;
    benchmark::DoNotOptimize(s.randint);
    chain += BareChainNsPerDraw(kChainDraws);
  }
  chain /= 2.0 * static_cast<double>(state.iterations());
  const double ns_per_draw = seconds * 1e9 / static_cast<double>(draws);
  state.counters["ns_per_generation"] = seconds * 1e9 / static_cast<double>(generations);
  state.counters["draws_per_generation"] =
      static_cast<double>(draws) / static_cast<double>(generations);
  state.counters["organisms_per_s"] = static_cast<double>(generations) * 2.0 * s.num / seconds;
  state.counters["ns_per_draw"] = ns_per_draw;
  state.counters["chain_ns_per_draw"] = chain;
  state.counters["ratio_to_chain"] = ns_per_draw / chain;
  state.SetLabel(Label(source));
}
BENCHMARK_CAPTURE(BM_DefaultSeries, classic, RandomSource::Classic)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_DefaultSeries, xoshiro, RandomSource::Xoshiro)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_DefaultSeriesFastest(benchmark::State& state, RandomSource source) {
  constexpr int kStretches = 100, kTries = 7;
  constexpr u32 kGenerations = 50000;
  const auto start = std::make_unique<Series>();
  const auto run = std::make_unique<Series>();
  double seconds = 0.0;
  u64 generations = 0;  // the long source finishes each stretch's last run past its end
  for (auto _ : state) {
    SetParameters({}, *start, *start);
    StartSeries(*start, 12345, source);
    seconds = 0.0;
    generations = 0;
    for (int stretch = 0; stretch < kStretches; ++stretch) {
      double fastest = 0.0;
      for (int attempt = 0; attempt < kTries; ++attempt) {
        *run = *start;
        run->max = start->ma + kGenerations - 1;
        NullSink sink;
        const auto t0 = std::chrono::steady_clock::now();
        RunSeries(*run, sink);
        const auto t1 = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(t1 - t0).count();
        fastest = attempt == 0 ? t : std::min(fastest, t);
      }
      seconds += fastest;
      generations += run->ma - start->ma;
      *start = *run;
    }
    benchmark::DoNotOptimize(start->randint);
  }
  state.counters["fastest_s"] = seconds;
  state.counters["ns_per_generation"] = seconds * 1e9 / static_cast<double>(generations);
  state.SetLabel(Label(source));
}
BENCHMARK_CAPTURE(BM_DefaultSeriesFastest, classic, RandomSource::Classic)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_DefaultSeriesFastest, xoshiro, RandomSource::Xoshiro)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The generations of a series of the engine at a size: about 0.4 s of the draws engine's
// time, and for the counts engine at least 200,000.
u32 SeriesGenerations(Engine engine, i32 sites) {
  const u64 draws = std::clamp<u64>(400000000 / static_cast<u64>(sites), 5, 1000000);
  return static_cast<u32>(engine == Engine::Counts ? std::max<u64>(draws, 200000) : draws);
}

// The memory an engine holds for one series: the series, and the draw buffer (draws) or the
// log-factorials and a generation's draws (counts).
double EngineBytes(Engine engine) {
  const double series = sizeof(Series);
  if (engine == Engine::Draws)
    return series + static_cast<double>(DrawBuffer::ForThisThread().Bytes());
  return series + sizeof(GenerationDraws) + samplers::kTabledFactorials * sizeof(double);
}

// The ns a generation measured last at each (deviation, sites, engine), for auto's ratio.
std::map<std::pair<double, i32>, double>& Measured(Engine engine) {
  static std::map<std::pair<double, i32>, double> draws, counts;
  return engine == Engine::Draws ? draws : counts;
}

// The thread's processor time in seconds: on a shared machine it moves much less than the
// time taken, and a series runs on one thread.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The null sink with a per-run limit of a series' budget: the long source finishes a series'
// last run, which under overdominance (150,4) at a large population stays at the balance for
// ever, so a run held there ends when it has lasted the budget.
struct BudgetSink : NullSink {
  u32 limit;
  u32 run_limit() const { return limit; }
};

void BM_Engines(benchmark::State& state, EngineChoice choice, double d12, double d11) {
  const i32 sites = static_cast<i32>(state.range(0));
  const Engine engine = ChosenEngine(choice, RandomSource::Xoshiro, sites);
  const auto s = std::make_unique<Series>();
  DrawBuffer::ForThisThread().Release();
  double seconds = 0.0;
  u64 generations = 0;
  for (auto _ : state) {
    SetParameters({.sites = sites, .d12 = d12, .d11 = d11}, *s, *s);
    StartSeries(*s, 12345, RandomSource::Xoshiro, StreamNumber(12345, 0), engine);
    s->max = SeriesGenerations(engine, sites);
    BudgetSink sink{{}, s->max};
    const double t0 = ThreadSeconds();
    RunSeries(*s, sink);
    seconds += ThreadSeconds() - t0;
    generations += s->ma - 1;
    benchmark::DoNotOptimize(s->blocks);
  }
  const double ns = seconds * 1e9 / static_cast<double>(generations);
  state.counters["ns_per_generation"] = ns;
  state.counters["bytes"] = EngineBytes(engine);
  state.counters["generations"] = static_cast<double>(generations);
  const std::pair<double, i32> at{d12, sites};
  if (choice == EngineChoice::Auto) {
    const double draws = Measured(Engine::Draws)[at], counts = Measured(Engine::Counts)[at];
    if (draws > 0 && counts > 0) state.counters["ratio_to_faster"] = ns / std::min(draws, counts);
  } else {
    Measured(engine)[at] = ns;
    if (engine == Engine::Counts && Measured(Engine::Draws)[at] > 0)
      state.counters["draws_ratio"] = Measured(Engine::Draws)[at] / ns;
  }
  state.SetLabel(std::string(EngineChoiceName(choice)) +
                 (choice == EngineChoice::Auto ? std::string(" (") + EngineName(engine) + ")"
                                               : std::string()));
  DrawBuffer::ForThisThread().Release();
}

// One size after another, each with draws, counts and auto in that order.
void EngineSizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t sites : {200, 2000, 20000, 100000, 1000000, 100000000}) b->Arg(sites);
}
BENCHMARK_CAPTURE(BM_Engines, draws_2_4, EngineChoice::Draws, 2.0, 4.0)
    ->Apply(EngineSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Engines, counts_2_4, EngineChoice::Counts, 2.0, 4.0)
    ->Apply(EngineSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Engines, auto_2_4, EngineChoice::Auto, 2.0, 4.0)
    ->Apply(EngineSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Engines, draws_150_4, EngineChoice::Draws, 150.0, 4.0)
    ->Apply(EngineSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Engines, counts_150_4, EngineChoice::Counts, 150.0, 4.0)
    ->Apply(EngineSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Engines, auto_150_4, EngineChoice::Auto, 150.0, 4.0)
    ->Apply(EngineSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1);

// The counts engine from adults of every genotype, a tenth of the sites each: females and
// males each 3 tenths 12, 2 tenths 11 and 6 tenths 22 (more of each sex than sites).
void BM_CountsMidTakeover(benchmark::State& state, double d12, double d11) {
  const i32 sites = static_cast<i32>(state.range(0));
  const auto s = std::make_unique<Series>();
  SetParameters({.sites = sites, .d12 = d12, .d11 = d11}, *s, *s);
  StartSeries(*s, 12345, RandomSource::Xoshiro, StreamNumber(12345, 1), Engine::Counts);
  const u64 tenth = static_cast<u64>(sites) / 10;
  const u64 adults[6] = {3 * tenth, 2 * tenth, 6 * tenth, 3 * tenth, 2 * tenth, 6 * tenth};
  for (auto _ : state) {
    std::copy(adults, adults + 6, s->n);
    s->nmin = static_cast<u32>(sites);
    ReproductionFromCounts(*s);
    benchmark::DoNotOptimize(s->n);
  }
  state.counters["ns_per_generation"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_CountsMidTakeover, 2_4, 2.0, 4.0)->Apply(EngineSizes)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_CountsMidTakeover, 150_4, 150.0, 4.0)
    ->Apply(EngineSizes)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, "engine_bench"); }
