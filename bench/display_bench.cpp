// SPDX-License-Identifier: GPL-3.0-or-later
// What the live panels cost: the default series (200 sites, deviations 2 and 4, 5,000,000
// generations, seed 12345, no pause) with the null sink and with the panels drawn, as
// organisms per second. The panels are drawn headless at the client areas of a 640 x 480
// and of a 1024 x 768 display, and in the real window (when a display is available), whose
// backend presents the canvas on its own thread meanwhile. For a fair comparison on a busy
// machine, run with --benchmark_enable_random_interleaving=true, or look at BM_PanelsCost,
// which alternates the two within each run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "display/panels.h"
#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/poisson.h"
#include "engine/statistics.h"
#include "kit/graphics.h"
#include "reproduction_setting.h"

namespace {

using namespace kirveth;

Series s;

void StartDefaultSeries() {
  SetParameters({.delay = 0}, s, s);
  StartSeries(s, 12345);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class MakeSink>
void TimeSeries(benchmark::State& state, MakeSink make_sink) {
  double seconds = 0.0;
  u32 generations = 0;
  for (auto _ : state) {
    StartDefaultSeries();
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

// The window layout of a display: client area, console text size and panel constants.
struct Screen {
  std::int16_t xsize, ysize, demotext, top1, top2, height;
};
constexpr Screen k640x480{602, 400, -20, 121, 260, 133};
constexpr Screen k1024x768{1002, 600, -32, 182, 391, 200};

// Opens the headless canvas or the real window at the client size of `screen`.
bool OpenScreen(benchmark::State& state, bool headless, Screen screen,
                const std::string& snapshots = "") {
  kit::closegraph(1);
  if (headless) {
    setenv("KIRVETH_SCREEN", "1024x768", 1);
    static std::FILE* quiet = std::fopen("/dev/null", "w+");
    static std::FILE* no_input = std::fopen("/dev/null", "r");
    kit::set_headless_streams(no_input, quiet);
    kit::choose_presenter(kit::Presenter::Headless);
  } else {
    kit::choose_presenter(kit::Presenter::Window);
    if (!std::getenv("DISPLAY")) {
      state.SkipWithError("no DISPLAY: run under Xvfb for the window figures");
      return false;
    }
  }
  if (snapshots.empty())
    unsetenv("KIRVETH_SNAPSHOTS");
  else
    setenv("KIRVETH_SNAPSHOTS", snapshots.c_str(), 1);
  kit::bgi_initdata init;
  init.xsize = screen.xsize;
  init.ysize = screen.ysize;
  std::snprintf(init.winname, sizeof init.winname, "display_bench");
  kit::initgraph(init);
  if (kit::graphresult() != 0) {
    state.SkipWithError("the window could not be opened");
    return false;
  }
  kit::settextstyle(11, 0, screen.demotext);
  kit::settextjustify(0, 2);
  return true;
}

void BM_LivePanels(benchmark::State& state, bool headless, Screen screen) {
  if (!OpenScreen(state, headless, screen)) return;
  static PanelGeometry g;
  TimeSeries(state, [&] {
    g = MakeGeometry(screen.top1, screen.top2, screen.height, screen.xsize);
    g.x_count = g.left2;
    SetUpGraph(s, g);
    return LivePanels{s, g, [] { return 0.0; }};
  });
  kit::closegraph(1);
}
BENCHMARK_CAPTURE(BM_LivePanels, headless_602x400, true, k640x480)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_LivePanels, headless_1002x600, true, k1024x768)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_LivePanels, window_1002x600, false, k1024x768)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

// The two side by side on a noisy machine: series of 500,000 generations from the same seed,
// with the null sink and with the panels in turn, ten of each; the cost is the panels' loss
// of rate against the null sink's in the same stretch of time.
void BM_PanelsCost(benchmark::State& state, bool headless, Screen screen) {
  if (!OpenScreen(state, headless, screen)) return;
  static PanelGeometry g;
  double null_s = 0.0, panels_s = 0.0;
  u32 generations = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 20; ++turn) {
      StartDefaultSeries();
      s.max = 500000;
      const bool panels = turn % 2 == 1;
      double t0 = 0.0;
      if (panels) {
        g = MakeGeometry(screen.top1, screen.top2, screen.height, screen.xsize);
        g.x_count = g.left2;
        SetUpGraph(s, g);
        LivePanels sink{s, g, [] { return 0.0; }};
        t0 = Now();
        RunSeries(s, sink);
        panels_s += Now() - t0;
      } else {
        NullSink sink;
        t0 = Now();
        RunSeries(s, sink);
        null_s += Now() - t0;
        generations += s.ma - 1;
      }
    }
  }
  const double organisms = static_cast<double>(generations) * 2.0 * s.num;
  state.counters["null_per_s"] = organisms / null_s;
  state.counters["panels_per_s"] = organisms / panels_s;
  state.counters["cost_pct"] = 100.0 * (1.0 - null_s / panels_s);
  kit::closegraph(1);
}
BENCHMARK_CAPTURE(BM_PanelsCost, headless_602x400, true, k640x480)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_PanelsCost, headless_1002x600, true, k1024x768)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_PanelsCost, window_1002x600, false, k1024x768)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

// What snapshots cost: the default series headless at 602 x 400 with the panels (4,171
// snapshots, one before every clearing and one at the end), without snapshots, with them into
// a folder on the disk the benchmark runs in, and on tmpfs (/dev/shm), in one run; each
// series timed from its start until closegraph has every snapshot written and named.
// `vs_none` is the time against the series without snapshots in the same run.
double g_without_snapshots = 0.0;

void BM_Snapshots(benchmark::State& state, const std::string& where) {
  std::string folder;
  const std::string name = "display_bench-shots-" + std::to_string(::getpid());
  if (where == "disk") folder = (std::filesystem::current_path() / name).string();
  if (where == "tmpfs") {
    if (!std::filesystem::is_directory("/dev/shm")) {
      state.SkipWithError("no /dev/shm");
      return;
    }
    folder = "/dev/shm/" + name;
  }
  double seconds = 0.0;
  int runs = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    if (!OpenScreen(state, true, k640x480, folder)) return;
    static PanelGeometry g;
    StartDefaultSeries();
    g = MakeGeometry(k640x480.top1, k640x480.top2, k640x480.height, k640x480.xsize);
    g.x_count = g.left2;
    const double t0 = Now();
    SetUpGraph(s, g);
    LivePanels sink{s, g, [] { return 0.0; }};
    RunSeries(s, sink);
    kit::closegraph(1);
    seconds += Now() - t0;
    ++runs;
  }
  if (!folder.empty()) {
    state.counters["snapshots"] =
        static_cast<double>(std::distance(std::filesystem::directory_iterator(folder), {}));
    std::filesystem::remove_all(folder);
  }
  state.counters["seconds"] = seconds / runs;
  if (where == "none") g_without_snapshots = seconds / runs;
  if (g_without_snapshots > 0) state.counters["vs_none"] = seconds / runs / g_without_snapshots;
}
BENCHMARK_CAPTURE(BM_Snapshots, none, std::string("none"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Snapshots, disk, std::string("disk"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Snapshots, tmpfs, std::string("tmpfs"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, "display_bench"); }
