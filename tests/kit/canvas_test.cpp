// SPDX-License-Identifier: GPL-3.0-or-later
// Lines, rectangles and pixels land on the exact rows and columns; the palette; snapshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/headless_window.h"
#include "common/pixels.h"
#include "common/temp_dir.h"

namespace {

using Cells = std::set<std::pair<int, int>>;

// Every pixel that is not white, in the given box.
Cells Inked(int x0, int y0, int x1, int y1) {
  Cells s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (kit::getpixel_rgb(x, y) != kWhite) s.insert({x, y});
  return s;
}

using CanvasTest = HeadlessWindow;

TEST_F(CanvasTest, OpensWhiteWithTheClientSize) {
  Open();
  EXPECT_EQ(kit::getmaxx(), 601);
  EXPECT_EQ(kit::getmaxy(), 399);
  EXPECT_EQ(kit::getcolor(), 0);
  EXPECT_TRUE(Inked(0, 0, 601, 399).empty());
}

TEST_F(CanvasTest, ClientAreaIsReducedToTheScreen) {
  Open("", 1002, 600);  // on a 640 x 480 screen
  EXPECT_EQ(kit::getmaxx(), 639);
  EXPECT_EQ(kit::getmaxy(), 479);
}

TEST_F(CanvasTest, RectangleIsItsOutlineCornersIncluded) {
  Open();
  kit::rectangle(0, 121, 601, 254);
  Cells want;
  for (int x = 0; x <= 601; ++x) want.insert({x, 121}), want.insert({x, 254});
  for (int y = 121; y <= 254; ++y) want.insert({0, y}), want.insert({601, y});
  EXPECT_EQ(Inked(0, 0, 601, 399), want);
  EXPECT_EQ(kit::getpixel_rgb(601, 254), kBlack);
}

TEST_F(CanvasTest, LinesIncludeBothEndPoints) {
  struct Case {
    int x1, y1, x2, y2;
    Cells want;
  };
  const Case cases[] = {
      {50, 254, 50, 258, {{50, 254}, {50, 255}, {50, 256}, {50, 257}, {50, 258}}},  // dieout tick
      {7, 9, 7, 9, {{7, 9}}},                                  // a single point
      {3, 3, 6, 0, {{3, 3}, {4, 2}, {5, 1}, {6, 0}}},          // diagonal, upward
      {9, 1, 5, 1, {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}},  // right to left
      {4, 398, 4, 402, {{4, 398}, {4, 399}}},                  // downward, cut at the edge
      {8, 2, 8, 0, {{8, 0}, {8, 1}, {8, 2}}},                  // upward
      {700, 5, 700, 9, {}},                                    // wholly off the canvas
  };
  for (const Case& c : cases) {
    Open();
    kit::line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Inked(0, 0, 601, 399), c.want)
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    TearDown();
    in_ = out_ = nullptr;
  }
}

TEST_F(CanvasTest, ShallowLineHasOnePixelPerColumn) {
  Open();
  kit::line(10, 10, 30, 17);
  const Cells got = Inked(0, 0, 601, 399);
  ASSERT_EQ(got.size(), 21u);
  EXPECT_TRUE(got.count({10, 10}) && got.count({30, 17}));
  int x = 10, last_y = 10;
  for (auto [px, py] : got) {  // ordered by column
    EXPECT_EQ(px, x++);
    EXPECT_TRUE(py == last_y || py == last_y + 1);
    last_y = py;
  }
}

TEST_F(CanvasTest, DrawingOffTheCanvasIsClipped) {
  Open();
  kit::line(-5, 2, 3, 2);
  kit::putpixel(602, 0, 0);
  kit::putpixel(-1, -1, 0);
  kit::rectangle(598, 397, 700, 500);
  Cells want = {{0, 2}, {1, 2}, {2, 2}, {3, 2}};
  for (int x = 598; x <= 601; ++x) want.insert({x, 397});
  for (int y = 397; y <= 399; ++y) want.insert({598, y});
  EXPECT_EQ(Inked(0, 0, 601, 399), want);
}

TEST_F(CanvasTest, PutpixelUsesItsOwnColourAndThePalette) {
  Open();
  kit::setcolor(0);
  kit::putpixel(5, 6, 1);
  EXPECT_EQ(kit::getpixel_rgb(5, 6), 0x000080u);  // blue: red 0, green 0, blue 128
  EXPECT_EQ(kit::getpixel(5, 6), 1);
  kit::putpixel(5, 7, 4);
  EXPECT_EQ(kit::getpixel_rgb(5, 7), 0x800000u);
  kit::putpixel(5, 8, 15);
  EXPECT_EQ(kit::getpixel_rgb(5, 8), kWhite);
  EXPECT_EQ(Inked(0, 0, 601, 399), (Cells{{5, 6}, {5, 7}}));
  kit::line(0, 0, 601, 399);  // into every row and the corners
  kit::line(0, 399, 601, 0);
  kit::cleardevice();
  EXPECT_TRUE(Inked(0, 0, 601, 399).empty());
}

TEST_F(CanvasTest, ClearingLeavesNothingOfAnyDrawing) {
  // cleardevice rewrites only what was drawn on since the last clear: every kind of drawing,
  // at the edges and in the last, partial block of a row, must be found again.
  setenv("KIRVETH_SCREEN", "1280x1024", 1);
  struct Size {
    int w, h;
  };
  for (Size size : {Size{602, 400}, Size{1002, 600}, Size{1252, 768}, Size{37, 5}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    Open("", size.w, size.h);
    const int r = size.w - 1, b = size.h - 1;
    for (int round = 0; round < 2; ++round) {
      for (int x = round; x <= r; x += 7) kit::putpixel(x, (x * 13) % size.h, 0);
      kit::putpixel(r, b, 1);
      kit::line(0, b, r, 0);
      kit::rectangle(0, 0, r, b);
      kit::outtextxy(r - 30, b - 10, "Fitness advantages");  // cut at both edges
      kit::outtextxy(-5, -8, "Wg");
      ASSERT_FALSE(Inked(0, 0, r, b).empty());
      kit::cleardevice();
      EXPECT_TRUE(Inked(0, 0, r, b).empty()) << "round " << round;
    }
    kit::closegraph(1);
  }
}

TEST_F(CanvasTest, DrawingAfterCloseDoesNothing) {
  Open();
  kit::closegraph(1);
  kit::putpixel(1, 1, 0);
  kit::line(0, 0, 5, 5);
  char buf[40] = "x";
  EXPECT_EQ(kit::bgi_getstring(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_NE(kit::bgi_yield(), 0);
}

// The image size from a PNG's header.
std::pair<int, int> PngSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {-1, -1};
  auto be = [&](int at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  return {be(16), be(20)};
}

TEST_F(CanvasTest, SnapshotsBeforeEveryClearAndAtCloseNeverOverwriting) {
  const TempDir dir("kit-snapshots");
  const std::string d = dir.path().string();
  { std::ofstream(d + "/0001.png") << "earlier"; }
  setenv("KIRVETH_SNAPSHOTS", d.c_str(), 1);
  Open();
  kit::cleardevice();
  kit::putpixel(0, 0, 0);
  kit::cleardevice();
  kit::closegraph(1);
  std::ifstream first(d + "/0001.png");
  std::string kept((std::istreambuf_iterator<char>(first)), {});
  EXPECT_EQ(kept, "earlier");
  for (const char* n : {"/0002.png", "/0003.png", "/0004.png"})
    EXPECT_EQ(PngSize(d + n), (std::pair<int, int>(602, 400))) << n;
  struct stat st;
  EXPECT_NE(stat((d + "/0005.png").c_str(), &st), 0);
}

// The presenter is chosen once, by name or by initgraph from KIRVETH_HEADLESS: after a
// headless initgraph, a change of KIRVETH_HEADLESS reaches neither the display, nor a pause,
// nor a reply.
TEST_F(CanvasTest, ThePresenterStaysWhenTheEnvironmentChanges) {
  for (const bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "chosen by name" : "chosen by initgraph");
    setenv("KIRVETH_HEADLESS", "1", 1);
    setenv("KIRVETH_SCREEN", "777x555", 1);
    Open("typed\n", 602, 400, by_name);
    setenv("KIRVETH_HEADLESS", "0", 1);
    std::int16_t x = 0, y = 0;
    std::int32_t colors = 0;
    kit::BGI_GETVIDCAPS(x, y, colors);
    // Stops here rather than wait for keys in a window that was never opened.
    ASSERT_EQ(x, 777);
    ASSERT_EQ(y, 555);
    ASSERT_EQ(colors, 65536);
    EXPECT_EQ(kit::bgi_pause(1), 0);
    char buf[40];
    EXPECT_EQ(kit::bgi_getstring(1, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "typed");
    EXPECT_EQ(Output(), "typed\n");
  }
}

TEST_F(CanvasTest, SigintCountsAsTheWindowClosed) {
  Open();
  EXPECT_EQ(kit::bgi_yield(), 0);
  raise(SIGINT);
  EXPECT_NE(kit::bgi_yield(), 0);
  char buf[40];
  EXPECT_EQ(kit::bgi_getstring(1, buf, sizeof buf), -1);
}

// Drawing is logged and put onto the canvas only where it can be seen (dropped by a clear that
// nothing saw): reading a pixel after every call makes each one reach the canvas at once,
// and the result, pixels and snapshots alike, must not differ from the lazy run.
void DrawWithClears(bool read_each) {
  auto seen = [&] {
    if (read_each) kit::getpixel_rgb(0, 0);
  };
  for (int screen = 0; screen < 3; ++screen) {
    kit::setcolor(screen + 1);
    kit::rectangle(0, 121, 601, 254), seen();
    kit::line(3, 300, 590 - screen * 40, 10), seen();
    kit::outtextxy(20 + screen, 30, "Generation 1200: p = 0.25"), seen();
    for (int g = 0; g < 1200; ++g)
      kit::putpixel(g / 2, 250 - (g * 7 + screen) % 120, g % 16), seen();
    kit::putpixel(-1, 5, 4), kit::putpixel(602, 399, 4), seen();  // outside: nothing
    if (screen < 2) kit::cleardevice();
  }
  // More than the log holds, without a clear.
  for (int i = 0; i < 70000; ++i) kit::putpixel(i % 602, 300 + i % 97, (i / 602) % 16);
  kit::setcolor(12);
  kit::outtextxy(400, 350, "last");
}

TEST_F(CanvasTest, LoggedDrawingEqualsDrawingAtOnce) {
  std::vector<std::uint32_t> pixels[2];
  std::string pngs[2][3];
  for (int run = 0; run < 2; ++run) {
    Open();
    DrawWithClears(run == 0);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 602; ++x) pixels[run].push_back(kit::getpixel_rgb(x, y));
    // With snapshots, every clear and the close write the canvas.
    const TempDir dir("kit-log");
    setenv("KIRVETH_SNAPSHOTS", dir.path().c_str(), 1);
    Open();
    unsetenv("KIRVETH_SNAPSHOTS");
    DrawWithClears(run == 0);
    kit::closegraph(1);
    for (int n = 0; n < 3; ++n) {
      std::ifstream f(dir / ("000" + std::to_string(n + 1) + ".png"), std::ios::binary);
      pngs[run][n].assign(std::istreambuf_iterator<char>(f), {});
      EXPECT_GT(pngs[run][n].size(), 100u) << n;
    }
  }
  EXPECT_EQ(FirstDifferingPixel(pixels[0], pixels[1], 602), "");
  EXPECT_NE(std::count(pixels[0].begin(), pixels[0].end(), kWhite), 602 * 400);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(pngs[0][n] == pngs[1][n]) << n;
}

}  // namespace
