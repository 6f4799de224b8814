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
// form is the engine's, the three stretches of a reproduction in one pass). Counters:
// ns_per_draw over the phase's draws, draws_per_generation of the phase, and s_per_series,
// the phase's time scaled to the 5,000,000 generations of the whole series, in seconds.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/reproduction_avx2.h"
#include "engine/statistics.h"
#include "reproduction_setting.h"

namespace {

using namespace kirveth;
using SearchRow = FamilyTables::SearchRow;

// The scalar reproduction's loops, one draw after another from state r.
namespace serial {

u32 Next(u32& r) { return r = r * kMultiplier + 1u; }

void Picks(u32 r, u32 n, u32 count, u32& c12, u32& ca1) {
  for (; count != 0; --count, --n) {
    const u32 pos = UniformPosition(Next(r), n);
    c12 -= pos < c12;
    ca1 -= pos < ca1;
  }
}

u32 Families(u32 r, u32 c, const SearchRow& two, const SearchRow& one) {
  u32 total = 0;
  for (; c > 1; c -= 2) total += FastSearch(two, Next(r));
  if (c > 0) total += FastSearch(one, Next(r));
  return total;
}

u32 UpperHalves(u32 r, u32 count) {
  u32 hi = 0;
  for (u32 i = 0; i < count; ++i) hi += Next(r) >> 31;
  return hi;
}

void Quarters(u32 r, u32 count, u32& quarter, u32& half) {
  quarter = half = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 x = Next(r);
    quarter += x < kQuarter;
    half += x >> 31;
  }
}

}  // namespace serial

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
  std::unique_ptr<Series> series;  // the tables that the family calls point into
  std::vector<PickCall> picks;
  std::vector<FamilyCall> families;
  std::vector<StretchCall> segregation, sexes;
  u64 pick_draws = 0, family_draws = 0, segregation_draws = 0, sex_draws = 0;
  u64 generations = 0;
  bool consistent = true;
};

// The reproduction's steps on a copy of the adults, recording each phase's calls. Returns
// the state after the last draw, which must be the engine's.
u32 Walk(const Series& adults, Sample& out) {
  u32 r = adults.randint;
  const u32 nmin = adults.nmin;
  auto pick = [&](u32 n, u32 count, u32& c12, u32& ca1) {
    PickCall call{r, n, count, c12, ca1, 0, 0};
    serial::Picks(r, n, count, c12, ca1);
    call.result12 = c12;
    call.resulta1 = ca1;
    out.picks.push_back(call);
    out.pick_draws += count;
    r = Advance(r, count);
  };
  u32 m12 = adults.n[3], ma1 = adults.n[3] + adults.n[4];
  pick(adults.ns[1], adults.ns[1] - nmin, m12, ma1);
  const u32 m11 = ma1 - m12;
  const u32 pairs12 = m12 < nmin ? m12 : nmin;
  const u32 pairs11 = m11 < nmin - pairs12 ? m11 : nmin - pairs12;
  const u32 segment[3] = {pairs12, pairs11, nmin - pairs12 - pairs11};
  u32 nmate[3][3] = {};
  u32 ns0 = adults.ns[0], f12 = adults.n[0], fa1 = adults.n[0] + adults.n[1];
  for (int mg = 0; mg < 3; ++mg) {
    const u32 b12 = f12, ba1 = fa1;
    pick(ns0, segment[mg], f12, fa1);
    ns0 -= segment[mg];
    nmate[0][mg] += b12 - f12;
    nmate[1][mg] += (ba1 - fa1) - (b12 - f12);
    nmate[2][mg] += segment[mg] - (ba1 - fa1);
  }
  nmate[0][1] += nmate[1][0];
  nmate[0][2] += nmate[2][0];
  nmate[1][2] += nmate[2][1];

  auto families = [&](int f, int g) {
    const u32 c = nmate[f][g];
    // The tables are the series' own, which outlive the copies of the adults.
    const FamilyTables& t = *out.series;
    FamilyCall call{r, c, &t.two[f][g], &t.one[f][g], 0};
    call.result = serial::Families(r, c, *call.two, *call.one);
    out.families.push_back(call);
    out.family_draws += c / 2 + (c & 1u);
    r = Advance(r, c / 2 + (c & 1u));
    return call.result;
  };
  auto stretch = [&](std::vector<StretchCall>& calls, u64& draws, u32 count, bool quarters) {
    StretchCall call{r, count, quarters, 0, 0};
    if (quarters) {
      serial::Quarters(r, count, call.result, call.result_half);
    } else {
      call.result = serial::UpperHalves(r, count);
    }
    calls.push_back(call);
    draws += count;
    r = Advance(r, count);
    return call;
  };
  u32 noff[3] = {};
  noff[1] += families(1, 1);
  noff[2] += families(2, 2);
  noff[0] += families(1, 2);
  u32 size = families(0, 1);
  u32 hi = stretch(out.segregation, out.segregation_draws, size, false).result;
  noff[0] += size - hi;
  noff[1] += hi;
  size = families(0, 2);
  hi = stretch(out.segregation, out.segregation_draws, size, false).result;
  noff[0] += size - hi;
  noff[2] += hi;
  size = families(0, 0);
  const StretchCall q = stretch(out.segregation, out.segregation_draws, size, true);
  noff[1] += q.result;
  noff[2] += size - q.result - q.result_half;
  noff[0] += q.result_half;
  for (int g = 0; g < 3; ++g) stretch(out.sexes, out.sex_draws, noff[g], false);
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
  void plot_point(u32, u32) {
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
    Series* s = out.series.get();
    GetParameterValues({}, *s, *s);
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
  state.counters["ns_per_draw"] = benchmark::Counter(
      static_cast<double>(draws) * iterations,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["draws_per_generation"] =
      static_cast<double>(draws) / static_cast<double>(sample.generations);
  state.counters["s_per_series"] = benchmark::Counter(
      iterations * static_cast<double>(sample.generations) / kSeriesGenerations,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Picks(benchmark::State& state, Form form) {
  const Sample& sample = TheSample();
  if (!Ready(state, form, sample)) return;
  bool right = true;
  for (auto _ : state) {
    for (const PickCall& call : sample.picks) {
      u32 c12 = call.c12, ca1 = call.ca1;
      if (form == Form::Scalar) {
        serial::Picks(call.r, call.n, call.count, c12, ca1);
      } else {
        avx2::Picks(call.r, call.n, call.count, c12, ca1);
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
      const u32 total = form == Form::Scalar
                            ? serial::Families(call.r, call.c, *call.two, *call.one)
                            : avx2::Families(call.r, call.c, *call.two, *call.one);
      right &= total == call.result;
    }
  }
  if (!right) state.SkipWithError("a result differs from the recorded one");
  Report(state, sample, sample.family_draws);
}

bool Stretches(Form form, const std::vector<StretchCall>& calls) {
  bool right = true;
  for (const StretchCall& call : calls) {
    if (call.quarters) {
      u32 quarter = 0, half = 0;
      if (form == Form::Scalar) {
        serial::Quarters(call.r, call.count, quarter, half);
      } else {
        avx2::Quarters(call.r, call.count, quarter, half);
      }
      right &= quarter == call.result && half == call.result_half;
    } else {
      const u32 hi = form == Form::Scalar ? serial::UpperHalves(call.r, call.count)
                                          : avx2::UpperHalves(call.r, call.count);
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
      u32 males[3];
      avx2::UpperHalvesSplit(call[0].r, counts, 3, males);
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
