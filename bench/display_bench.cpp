// What the live panels cost: the default series (200 sites, deviations 2 and 4, 5,000,000
// generations, seed 12345, no pause) with the null sink and with the panels drawn on the
// headless canvas, one after the other in the same run, as organisms per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "graphics.h"
#include "one_run.h"
#include "panels.h"
#include "parameters.h"
#include "poisson.h"
#include "statistics.h"

namespace {

using namespace kirveth;

Series s;

void StartSeries() {
  GetParameterValues({"", "", "0"}, s, s);
  ResetStatistics(s);
  Poisson(s, s);
  s.seed = s.randint = 12345;
  s.ma = 1;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class MakeSink>
void TimeSeries(benchmark::State& state, MakeSink make_sink) {
  double seconds = 0.0;
  u32 generations = 0;
  for (auto _ : state) {
    StartSeries();
    auto sink = make_sink();
    const double t0 = Now();
    RunSeries(s, sink);
    seconds += Now() - t0;
    generations += s.ma - 1;
  }
  state.counters["organisms_per_s"] = static_cast<double>(generations) * 2.0 * s.num / seconds;
}

void BM_NullSink(benchmark::State& state) {
  TimeSeries(state, [] { return NullSink{}; });
}
BENCHMARK(BM_NullSink)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void BM_LivePanels(benchmark::State& state) {
  setenv("KIRVETH_HEADLESS", "1", 1);
  static std::FILE* quiet = std::fopen("/dev/null", "w+");
  static std::FILE* no_input = std::fopen("/dev/null", "r");
  kit::set_headless_streams(no_input, quiet);
  kit::bgi_initdata init;
  init.xsize = 602;
  init.ysize = 400;
  kit::initgraph(init);
  static PanelGeometry g;
  TimeSeries(state, [] {
    g = MakeGeometry(121, 260, 133, 602);
    g.x_count = g.left2;
    SetUpGraph(s, g);
    return LivePanels{s, g, [] { return 0.0; }};
  });
  kit::closegraph(1);
}
BENCHMARK(BM_LivePanels)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
