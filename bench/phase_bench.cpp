// SPDX-License-Identifier: GPL-3.0-or-later
// Each phase of a reproduction in its two forms, on the calls that the default series makes.
//
// The first 100,000 generations of the default series (200 sites, deviations 2 and 4, seed
// 12345) are run with the scalar reproduction. Before each reproduction the same adults are
// taken through the reproduction's steps once more, here, and every stretch of draws that a
// phase reads is recorded with its starting state and its result; the walk must end where
// the engine's reproduction ended, or the benchmark reports an error. Each benchmark then
// makes all the recorded calls of one phase, either one draw after another as the scalar
// reproduction does (Scalar) or with the AVX2 stretches (Avx2), and checks the results
// against the recorded ones.
//
// Phases: Picks (surplus males and the females of each pair, one position per draw),
// Families (one table search per two matings, or per odd one), Segregation (the offspring
// of 12 x 11, 12 x 22 and 12 x 12 matings) and Sexes (one draw per offspring; the Avx2InARow
// form is the engine's, the three stretches of a reproduction in one pass). The walk is the
// engine's own skeleton through a recording phase set, and the forms are the engine's phase
// sets. Counters:
// ns_per_draw over the phase's draws, draws_per_generation of the phase, and s_per_series,
// the phase's time scaled to the 5,000,000 generations of the whole series, in seconds.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/reproduction_steps.h"
#include "engine/statistics.h"
#include "reproduction_setting.h"

namespace {

using namespace kirveth;
using SearchRow = FamilyTables::SearchRow;

using phases::ClassicAvx2;
using phases::ClassicScalar;

struct PickCall {
  u32 r, n, count, c12, ca1;
  u32 result12, resulta1;
};
struct FamilyCall {
  u32 r, c;
  const SearchRow* two;
  const SearchRow* one;
  u32 result;
};
// A stretch read for its upper halves, or, when `quarters` is set, for both counts.
struct StretchCall {
  u32 r, count;
  bool quarters;
  u32 result, result_half;
};

struct Sample {
  std::unique_ptr<Series> series;  // the series whose reproductions are recorded
  std::unique_ptr<Series> walk;    // the adults walked; the family calls point into its tables
  std::vector<PickCall> picks;
  std::vector<FamilyCall> families;
  std::vector<StretchCall> segregation, sexes;
  u64 pick_draws = 0, family_draws = 0, segregation_draws = 0, sex_draws = 0;
  u64 generations = 0;
  bool consistent = true;
};

// The scalar phase set, each call kept with its starting state and its result in the sample
// being recorded.
Sample* recording = nullptr;
struct Recording {
  using Cursor = u32;
  static constexpr u32 kPickDraws = 1;

  static void Picks(u32& r, u32 n, u32 count, u32& c12, u32& ca1) {
    PickCall call{r, n, count, c12, ca1, 0, 0};
    ClassicScalar::Picks(r, n, count, c12, ca1);
    call.result12 = c12;
    call.resulta1 = ca1;
    recording->picks.push_back(call);
    recording->pick_draws += count;
  }
  static u32 LastPick(u32 r, u32 n) { return ClassicScalar::LastPick(r, n); }
  static u32 Families(u32& r, u32 c, const SearchRow& two, const SearchRow& one) {
    FamilyCall call{r, c, &two, &one, 0};
    call.result = ClassicScalar::Families(r, c, two, one);
    recording->families.push_back(call);
    recording->family_draws += c / 2 + (c & 1u);
    return call.result;
  }
  static u32 UpperHalves(u32& r, u32 count) {
    StretchCall call{r, count, false, 0, 0};
    call.result = ClassicScalar::UpperHalves(r, count);
    recording->segregation.push_back(call);
    recording->segregation_draws += count;
    return call.result;
  }
  static void Quarters(u32& r, u32 count, u32& quarter, u32& half) {
    StretchCall call{r, count, true, 0, 0};
    ClassicScalar::Quarters(r, count, quarter, half);
    call.result = quarter;
    call.result_half = half;
    recording->segregation.push_back(call);
    recording->segregation_draws += count;
  }
  static void UpperHalvesSplit(u32& r, const u32* counts, int parts, u32* upper) {
    for (int p = 0; p < parts; ++p) {
      StretchCall call{r, counts[p], false, 0, 0};
      upper[p] = call.result = ClassicScalar::UpperHalves(r, counts[p]);
      recording->sexes.push_back(call);
      recording->sex_draws += counts[p];
    }
  }
};

// The reproduction's steps on a copy of the adults, recording each phase's calls. Returns
// the state after the last draw, which must be the engine's.
u32 Walk(const Series& adults, Sample& out) {
  *out.walk = adults;
  u32 r = adults.randint;
  recording = &out;
  ReproductionSteps<Recording>(*out.walk, r);
  recording = nullptr;
  return r;
}

// Keeps the adults before each reproduction and walks them at the top of the next
// generation, when the engine's own result is there to compare with.
struct Recorder {
  const Series& s;
  Sample& out;
  std::unique_ptr<Series> adults = std::make_unique<Series>();
  bool pending = false;

  bool yield() {
    if (pending) {
      pending = false;
      if (Walk(*adults, out) != s.randint) out.consistent = false;
      ++out.generations;
    }
    return false;
  }
  bool next_column() { return false; }
  void plot_point(u64, u64) {
    *adults = s;
    Series& a = *adults;
    a.ns[0] = a.n[0] + a.n[1] + a.n[2];
    a.ns[1] = a.n[3] + a.n[4] + a.n[5];
    a.nmin = static_cast<u32>(a.num);
    if (a.ns[0] < a.nmin) a.nmin = a.ns[0];
    if (a.ns[1] < a.nmin) a.nmin = a.ns[1];
    pending = a.nmin > 0;
  }
  void mark_run_end(RunEnd) {}
};

constexpr u32 kGenerations = 100000;
constexpr double kSeriesGenerations = 5000000.0;

const Sample& TheSample() {
  static const Sample sample = [] {
    Sample out;
    out.series = std::make_unique<Series>();
    out.walk = std::make_unique<Series>();
    Series* s = out.series.get();
    SetParameters({}, *s, *s);
    s->max = kGenerations;
    StartSeries(*s, 12345);
    const ReproductionPath was = CurrentReproductionPath();
    SetReproductionPath(ReproductionPath::Scalar);
    Recorder recorder{*s, out};
    RunSeries(*s, recorder);
    SetReproductionPath(was);
    return out;
  }();
  return sample;
}

enum class Form { Scalar, Avx2 };

bool Ready(benchmark::State& state, Form form, const Sample& sample) {
  if (!sample.consistent) {
    state.SkipWithError("the recorded walk did not end where the reproduction ended");
    return false;
  }
  if (form == Form::Avx2 && !Avx2Available()) {
    state.SkipWithError("this processor has no AVX2");
    return false;
  }
  return true;
}

void Report(benchmark::State& state, const Sample& sample, u64 draws) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_draw"] =
      benchmark::Counter(static_cast<double>(draws) * iterations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["draws_per_generation"] =
      static_cast<double>(draws) / static_cast<double>(sample.generations);
  state.counters["s_per_series"] =
      benchmark::Counter(iterations * static_cast<double>(sample.generations) / kSeriesGenerations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Picks(benchmark::State& state, Form form) {
  const Sample& sample = TheSample();
  if (!Ready(state, form, sample)) return;
  bool right = true;
  for (auto _ : state) {
    for (const PickCall& call : sample.picks) {
      u32 r = call.r, c12 = call.c12, ca1 = call.ca1;
      if (form == Form::Scalar) {
        ClassicScalar::Picks(r, call.n, call.count, c12, ca1);
      } else {
        ClassicAvx2::Picks(r, call.n, call.count, c12, ca1);
      }
      right &= c12 == call.result12 && ca1 == call.resulta1;
    }
  }
  if (!right) state.SkipWithError("a result differs from the recorded one");
  Report(state, sample, sample.pick_draws);
}

void BM_Families(benchmark::State& state, Form form) {
  const Sample& sample = TheSample();
  if (!Ready(state, form, sample)) return;
  bool right = true;
  for (auto _ : state) {
    for (const FamilyCall& call : sample.families) {
      u32 r = call.r;
      const u32 total = form == Form::Scalar
                            ? ClassicScalar::Families(r, call.c, *call.two, *call.one)
                            : ClassicAvx2::Families(r, call.c, *call.two, *call.one);
      right &= total == call.result;
    }
  }
  if (!right) state.SkipWithError("a result differs from the recorded one");
  Report(state, sample, sample.family_draws);
}

bool Stretches(Form form, const std::vector<StretchCall>& calls) {
  bool right = true;
  for (const StretchCall& call : calls) {
    u32 r = call.r;
    if (call.quarters) {
      u32 quarter = 0, half = 0;
      if (form == Form::Scalar) {
        ClassicScalar::Quarters(r, call.count, quarter, half);
      } else {
        ClassicAvx2::Quarters(r, call.count, quarter, half);
      }
      right &= quarter == call.result && half == call.result_half;
    } else {
      const u32 hi = form == Form::Scalar ? ClassicScalar::UpperHalves(r, call.count)
                                          : ClassicAvx2::UpperHalves(r, call.count);
      right &= hi == call.result;
    }
  }
  return right;
}

void BM_Segregation(benchmark::State& state, Form form) {
  const Sample& sample = TheSample();
  if (!Ready(state, form, sample)) return;
  bool right = true;
  for (auto _ : state) right &= Stretches(form, sample.segregation);
  if (!right) state.SkipWithError("a result differs from the recorded one");
  Report(state, sample, sample.segregation_draws);
}

void BM_Sexes(benchmark::State& state, Form form) {
  const Sample& sample = TheSample();
  if (!Ready(state, form, sample)) return;
  bool right = true;
  for (auto _ : state) right &= Stretches(form, sample.sexes);
  if (!right) state.SkipWithError("a result differs from the recorded one");
  Report(state, sample, sample.sex_draws);
}

// The engine's form of the sexes: the three stretches of a reproduction, which follow one
// another, counted in one pass.
void BM_SexesInARow(benchmark::State& state) {
  const Sample& sample = TheSample();
  if (!Ready(state, Form::Avx2, sample)) return;
  bool right = true;
  for (auto _ : state) {
    for (std::size_t i = 0; i + 3 <= sample.sexes.size(); i += 3) {
      const StretchCall* call = &sample.sexes[i];
      const u32 counts[3] = {call[0].count, call[1].count, call[2].count};
      u32 r = call[0].r, males[3];
      ClassicAvx2::UpperHalvesSplit(r, counts, 3, males);
      for (int g = 0; g < 3; ++g) right &= males[g] == call[g].result;
    }
  }
  if (!right) state.SkipWithError("a result differs from the recorded one");
  Report(state, sample, sample.sex_draws);
}

BENCHMARK_CAPTURE(BM_Picks, Scalar, Form::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Picks, Avx2, Form::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Families, Scalar, Form::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Families, Avx2, Form::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Segregation, Scalar, Form::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Segregation, Avx2, Form::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sexes, Scalar, Form::Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sexes, Avx2, Form::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SexesInARow)->Name("BM_Sexes/Avx2InARow")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, "phase_bench"); }
