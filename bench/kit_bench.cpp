// SPDX-License-Identifier: GPL-3.0-or-later
// bgi_yield, putpixel, a header line and cleardevice per call, headless and (when a display
// is available) in the real window, whose backend presents the changing canvas on its own
// thread meanwhile.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "kit/graphics.h"

namespace {

// Opens a 1002 x 600 window of the given backend; false if it cannot be opened.
bool Open(bool headless) {
  kit::closegraph(1);
  if (headless) {
    static std::FILE* sink = std::fopen("/dev/null", "w");  // the transcript of the lines
    kit::set_headless_streams(stdin, sink);
    setenv("KIRVETH_SCREEN", "1024x768", 1);
    kit::choose_presenter(kit::Presenter::Headless);
  } else {
    kit::choose_presenter(kit::Presenter::Window);
  }
  unsetenv("KIRVETH_SNAPSHOTS");
  kit::bgi_initdata init;
  init.xsize = 1002;
  init.ysize = 600;
  std::snprintf(init.winname, sizeof init.winname, "kit_bench");
  kit::initgraph(init);
  return kit::graphresult() == 0;
}

bool Ready(benchmark::State& state, bool headless) {
  if (!headless && !std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: run under Xvfb for the window figures");
    return false;
  }
  if (!Open(headless)) {
    state.SkipWithError("the window could not be opened");
    return false;
  }
  return true;
}

void BM_Yield(benchmark::State& state, bool headless) {
  if (!Ready(state, headless)) return;
  int closed = 0;
  for (auto _ : state) {
    closed |= kit::bgi_yield();
    benchmark::DoNotOptimize(closed);
  }
  kit::closegraph(1);
}

// One dot per column across a panel, as the live display plots a generation.
void BM_Putpixel(benchmark::State& state, bool headless) {
  if (!Ready(state, headless)) return;
  int x = 1, y = 0;
  for (auto _ : state) {
    kit::putpixel(x, 182 + y, 0);
    if (++x == 1001) x = 1, y = (y + 37) % 200;
  }
  kit::closegraph(1);
}

// A generation's share of the kit: one yield and one dot.
void BM_YieldAndPutpixel(benchmark::State& state, bool headless) {
  if (!Ready(state, headless)) return;
  int x = 1, y = 0, closed = 0;
  for (auto _ : state) {
    closed |= kit::bgi_yield();
    kit::putpixel(x, 182 + y, 0);
    if (++x == 1001) x = 1, y = (y + 37) % 200;
  }
  benchmark::DoNotOptimize(closed);
  kit::closegraph(1);
}

// A header line of the live display, drawn from the glyph cache.
void BM_HeaderLine(benchmark::State& state, bool headless) {
  if (!Ready(state, headless)) return;
  kit::settextstyle(11, 0, -32);
  for (auto _ : state)
    kit::outtextxy(10, 4, "Runs 1234   takeovers 56 (4.53%)   dieouts 1178   crashes 0");
  kit::closegraph(1);
}

// The window cleared, as the live display does before every new header: after two panels
// of dots with their frames, run marks and the header (drawn untimed).
void BM_Cleardevice(benchmark::State& state, bool headless) {
  if (!Ready(state, headless)) return;
  kit::settextstyle(11, 0, -32);
  for (auto _ : state) {
    state.PauseTiming();
    for (int top : {182, 391}) {
      kit::rectangle(0, top, 1001, top + 200);
      for (int x = 1; x <= 1000; ++x) kit::putpixel(x, top + 199 - (x % 97 == 0 ? x / 5 : 0), 0);
      for (int x = 5; x <= 1000; x += 10) kit::line(x, top + 200, x, top + 204);
    }
    for (int line = 0; line < 4; ++line)
      kit::outtextxy(10, 4 + 37 * line, "So far, 12 A1 takeovers (3.02% of A1 introductions).");
    state.ResumeTiming();
    kit::cleardevice();
  }
  kit::closegraph(1);
}

BENCHMARK_CAPTURE(BM_Yield, headless, true);
BENCHMARK_CAPTURE(BM_Yield, window, false);
BENCHMARK_CAPTURE(BM_Putpixel, headless, true);
BENCHMARK_CAPTURE(BM_Putpixel, window, false);
BENCHMARK_CAPTURE(BM_YieldAndPutpixel, headless, true);
BENCHMARK_CAPTURE(BM_YieldAndPutpixel, window, false);
BENCHMARK_CAPTURE(BM_HeaderLine, headless, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HeaderLine, window, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Cleardevice, headless, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Cleardevice, window, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
