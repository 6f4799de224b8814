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
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/poisson.h"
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

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, "engine_bench"); }
