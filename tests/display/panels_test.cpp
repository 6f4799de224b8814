// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/panels.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "common/headless_window.h"
#include "engine/parameters.h"
#include "engine/statistics.h"

namespace kirveth {
namespace {

// Checks what the screen shows while a series runs: the panels' geometry, the caption, the
// columns, dots and end marks that LivePanels draws, and the pause before a full screen is
// cleared. The LivePanels fixture keeps one Series and one PanelGeometry, and a sink made by
// Sink() works on both, so tests set them up beforehand and read them afterwards. In a run,
// next_column comes first and picks the column that plot_point and mark_run_end then draw in. Time
// comes from FakeClock, whose state is static and outlives a test, so it has to be started afresh
// before use.
struct GeometryCase {
  i16 top1, top2, height, width;
  i16 bottom, right, r_limit;
};

// MakeGeometry derives the edges: bottom = top + height, right = width - 1 and r_limit = width -
// 2, so 121, 133 and 602 give 254, 601 and 600.
TEST(Geometry, EverySeriesStartsOnTheUpperPanel) {
  const GeometryCase cases[] = {
      {121, 260, 133, 602, 254, 601, 600},
      {146, 312, 160, 782, 306, 781, 780},
      {182, 391, 200, 1002, 382, 1001, 1000},
      {234, 500, 256, 1252, 490, 1251, 1250},
  };
  for (const GeometryCase& c : cases) {
    PanelGeometry g = MakeGeometry(c.top1, c.top2, c.height, c.width);
    g.top = c.top2;  // where the last series left it
    ResetGeometry(g);
    EXPECT_EQ(g.top, c.top1);
    EXPECT_EQ(g.bottom, c.bottom);
    EXPECT_EQ(g.left2, 0);
    EXPECT_EQ(g.right, c.right);
    EXPECT_EQ(g.r_limit, c.r_limit);
    EXPECT_EQ(g.longheight, static_cast<u32>(c.height));
  }
}

// The caption of running results, as the header forms it.
TEST(Caption, ShowsTheRunningResultsAndFitsItsBuffer) {
  auto s = std::make_unique<Series>();
  SetParameters({}, *s, *s);
  char buf[80];
  s->ma = 1;
  FormatCaption(*s, buf, sizeof buf);
  EXPECT_STREQ(buf, "fd 2.0  4.0 ps400 p0.00 s0.00 g0k");

  s->ma = 13000;  // 12999 generations simulated
  s->prop = 0.0302;
  s->prop2 = 0.0021;
  FormatCaption(*s, buf, sizeof buf);
  EXPECT_STREQ(buf, "fd 2.0  4.0 ps400 p3.02 s0.21 g12k");

  // An extreme typed deviation makes the caption longer than its buffer: it is cut.
  s->fitp[0] = 1e300;
  std::memset(buf, 'x', sizeof buf);
  EXPECT_GT(FormatCaption(*s, buf, sizeof buf), 79);
  EXPECT_EQ(std::strlen(buf), 79u);
  EXPECT_EQ(std::string(buf, 2), "fd");
}

// A clock that advances by a fixed step at every reading and starts again at midnight.
struct FakeClock {
  static inline double now = 0.0, step = 0.5;
  static inline int reads = 0, close_at = 0;  // close_at: reading at which SIGTERM arrives
  // Start also clears close_at, so a test that wants the signal sets close_at after this call.
  static void Start(double at, double by) {
    now = at;
    step = by;
    reads = 0;
    close_at = 0;
  }
  static double Read() {
    ++reads;
    // reads is at least 1 here, so a close_at of 0 means no signal.
    if (reads == close_at) std::raise(SIGTERM);
    const double t = now;
    now += step;
    if (now >= kSecondsPerDay) now -= kSecondsPerDay;
    return t;
  }
};

class LivePanelsTest : public HeadlessWindow {
 protected:
  void SetUp() override {
    HeadlessWindow::SetUp();
    Open();
    SetParameters({.delay = 0}, *s, *s);
    s->ma = 1;
    g = MakeGeometry(121, 260, 133, 602);
    g.x_count = g.left2;
    FakeClock::Start(1000.0, 0.5);
  }

  // The sink changes the fixture's own g and s, which is how the tests can see the column, the
  // panel and the proportions it sets.
  LivePanels Sink() { return LivePanels{*s, g, FakeClock::Read, 0}; }

  // The column's black pixels from row `from` to row `to`, as a string of '#' and '.'.
  static std::string Column(int x, int from, int to) {
    std::string rows;
    for (int y = from; y <= to; ++y) rows += kit::getpixel(x, y) == kBlackIndex ? '#' : '.';
    return rows;
  }

  std::unique_ptr<Series> s = std::make_unique<Series>();
  PanelGeometry g;
};

TEST_F(LivePanelsTest, FillsTheUpperPanelThenTheLowerThenStartsAgain) {
  LivePanels sink = Sink();
  struct Seen {
    int generation;
    i16 x_count, top;
  };
  const Seen expected[] = {{1, 1, 121},      {600, 600, 121}, {601, 1, 260},
                           {1200, 600, 260}, {1201, 1, 121},  {1801, 1, 260}};
  std::size_t next = 0;
  for (int generation = 1; generation <= 1801; ++generation) {
    ASSERT_FALSE(sink.next_column());
    // Generations 5 and 605 both fall in column 5, one in each panel, and 133 * 400 / 800 = 66.5
    // puts their dots 66 rows below the frame's top.
    if (generation == 5 || generation == 605) sink.plot_point(400, 800);
    if (generation == 1200) {
      // Both panels stay on screen until the redraw: the dots and both frames.
      EXPECT_EQ(kit::getpixel(5, 121 + 66), kBlackIndex);
      EXPECT_EQ(kit::getpixel(5, 260 + 66), kBlackIndex);
      // Both edges count, so a frame of height 133 covers 134 rows, 260 to 393.
      EXPECT_EQ(Column(0, 260, 393), std::string(134, '#'));
      EXPECT_EQ(Column(300, 259, 261), ".#.");
      EXPECT_EQ(Column(300, 392, 394), ".#.");
    }
    if (generation == 1201) {
      // Cleared and redrawn: the first frame only, no dot left.
      EXPECT_EQ(kit::getpixel(5, 121 + 66), kWhiteIndex);
      EXPECT_EQ(kit::getpixel(5, 260 + 66), kWhiteIndex);
      EXPECT_EQ(Column(601, 121, 254), std::string(134, '#'));
      // The lower frame, present at generation 1200, is not part of the redraw.
      EXPECT_EQ(Column(300, 259, 261), "...");
    }
    if (next < std::size(expected) && expected[next].generation == generation) {
      EXPECT_EQ(g.x_count, expected[next].x_count) << "generation " << generation;
      EXPECT_EQ(g.top, expected[next].top) << "generation " << generation;
      EXPECT_EQ(g.bottom, g.top + 133);
      ++next;
    }
  }
  // next moves only on a matching generation, so this fails if an expected entry was never
  // reached.
  EXPECT_EQ(next, std::size(expected));
}

// Each pause of half a second reads the clock twice (its start, its end): as many pauses as
// PausesInSeries says, for series that end just before, at and after a pause.
TEST_F(LivePanelsTest, PausesInSeriesCountsThePauses) {
  s->delay = 0.5;
  for (const int generations : {1, 1200, 1201, 2400, 2401, 5000}) {
    ResetGeometry(g);
    g.x_count = g.left2;
    FakeClock::Start(1000.0, 0.5);
    LivePanels sink = Sink();
    for (int k = 1; k <= generations; ++k) ASSERT_FALSE(sink.next_column());
    EXPECT_EQ(FakeClock::reads / 2, static_cast<int>(PausesInSeries(generations, 602)))
        << generations << " generations";
  }
  EXPECT_EQ(PausesInSeries(5000000, 782), 3205u);  // the default series at 800 x 600
  EXPECT_EQ(PausesInSeries(0, 602), 0u);
}

TEST_F(LivePanelsTest, TheRedrawnHeaderShowsTheRunningResults) {
  // A takeover by A1 is counted as an extinction of A2: 3 / (3 + 97) gives the 3.00% and prop, and
  // slowdie gives prop2 as 2 / 100.
  s->A2Ext = 3;
  s->A1Ext = 97;
  s->slowdie = 2;
  s->ma = 1201;
  // This is the last column of the lower panel, so the next step finds the screen full and redraws
  // it, header included.
  g.x_count = g.r_limit;
  g.top = g.top2;
  LivePanels sink = Sink();
  ASSERT_FALSE(sink.next_column());
  EXPECT_EQ(Output(),
            "Fitness advantages over 22:  2.0% for 12,  4.0% for 11.\n"
            "So far, 3 A1 takeovers (3.00% of A1 introductions).\n"
            "Population size = 400.\n"
            "                     A1 gene proportion vs generation.");
  EXPECT_DOUBLE_EQ(s->prop, 0.03);
  EXPECT_DOUBLE_EQ(s->prop2, 0.02);
}

TEST_F(LivePanelsTest, DotsLieInThePanelByTheA2Proportion) {
  struct Case {
    u64 nA2, nn;
    int row;  // below the frame's top
    Engine engine = Engine::Draws;
  };
  const Case cases[] = {
      {799, 800, 132},  // the first generation of a run
      {400, 800, 66},
      {1, 800, 0},  // 133 * nA2 < nn: on the frame's top edge
      {5, 4000, 0},
      {1199, 1200, 132},
      {40000000, 40000001, 25},  // the 32-bit product wraps: (5320000000 - 2^32) / nn
      // The counts engine's counts pass 2^32, and its product never wraps.
      {40000000, 40000001, 132, Engine::Counts},
      {10000000000, 40000000000, 33, Engine::Counts},
  };
  LivePanels sink = Sink();
  for (const Case& c : cases) {
    s->engine = c.engine;
    sink.next_column();
    sink.plot_point(c.nA2, c.nn);
    EXPECT_EQ(g.y, 121 + c.row) << c.nA2 << "/" << c.nn;
    EXPECT_EQ(kit::getpixel(g.x_count, 121 + c.row), kBlackIndex);
    EXPECT_EQ(Column(g.x_count, 122, 253).find('#') == std::string::npos, c.row == 0);
  }
}

TEST_F(LivePanelsTest, MarksTellHowARunEnded) {
  struct Case {
    RunEnd end;
    std::string rows;  // from the frame's top - 1 to its bottom + 6
  };
  // Both strings cover rows 120 to 260. The tick fills 254 to 258, from the bottom edge to four
  // rows below it; the full line fills 121 to 254, the panel's whole height.
  const std::string tick = "." + std::string(133, '.') + "#####" + "..";
  const std::string full = "." + std::string(134, '#') + "......";
  const Case cases[] = {{RunEnd::Dieout, tick}, {RunEnd::Takeover, full}, {RunEnd::Crash, full}};
  LivePanels sink = Sink();
  for (const Case& c : cases) {
    sink.next_column();
    sink.mark_run_end(c.end);
    EXPECT_EQ(Column(g.x_count, 120, 260), c.rows) << static_cast<int>(c.end);
  }
  // A dieout in the lower panel ticks below its frame too.
  g.x_count = g.r_limit;
  // From the upper panel's limit this goes to column 1 of the lower panel, whose bottom edge is
  // row 393.
  sink.next_column();
  sink.mark_run_end(RunEnd::Dieout);
  EXPECT_EQ(Column(1, 393, 399), "#####..");
}

struct PauseCase {
  const char* name;
  double start, step, delay;
  int reads;  // clock readings until the pause ends
};

class PauseTest : public HeadlessWindow, public ::testing::WithParamInterface<PauseCase> {};

// The first reading starts the pause, so 2 seconds in steps of 0.5 take 5 readings. Across
// midnight they are 86399, 86399.5, 0, 0.5 and 1. The pause of 90000 seconds takes 25 steps of
// 3600 and so 26 readings, although the clock has by then started again from 0.
TEST_P(PauseTest, LastsTheDelayByTheClock) {
  Open();
  const PauseCase& c = GetParam();
  FakeClock::Start(c.start, c.step);
  EXPECT_FALSE(Pause(c.delay, FakeClock::Read, 0));
  EXPECT_EQ(FakeClock::reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(Delays, PauseTest,
                         ::testing::Values(PauseCase{"TwoSeconds", 1000.0, 0.5, 2.0, 5},
                                           PauseCase{"AcrossMidnight", 86399.0, 0.5, 2.0, 5},
                                           PauseCase{"EndingAtMidnight", 86398.0, 0.5, 2.0, 5},
                                           PauseCase{"LongerThanADay", 0.0, 3600.0, 90000.0, 26},
                                           PauseCase{"None", 1000.0, 0.5, 0.0, 1},
                                           PauseCase{"Negative", 1000.0, 0.5, -5.0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LivePanelsTest, ClosingTheWindowDuringThePauseEndsTheRuns) {
  // Left alone, this pause would take 9 readings in steps of 0.25. The signal at the third must
  // end it there.
  s->delay = 2.0;
  FakeClock::Start(1000.0, 0.25);
  FakeClock::close_at = 3;
  g.x_count = g.r_limit;
  g.top = g.top2;
  LivePanels sink = Sink();
  EXPECT_TRUE(sink.next_column());
  EXPECT_EQ(FakeClock::reads, 3);
  EXPECT_EQ(Output(), "");  // no redraw after the window was closed
}

TEST_F(LivePanelsTest, YieldReportsAClosedWindow) {
  LivePanels sink = Sink();
  EXPECT_FALSE(sink.yield());
  std::raise(SIGTERM);
  bool closed = false;
  // The signal need not show at the first yield, so the test allows up to 1000 calls.
  for (int i = 0; i < 1000 && !closed; ++i) closed = sink.yield();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace kirveth
