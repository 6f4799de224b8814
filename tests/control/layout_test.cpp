// SPDX-License-Identifier: GPL-3.0-or-later
// The window layout chosen from the display, and init's two outcomes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/headless_window.h"
#include "control/layout.h"

namespace {

using kirveth::ChooseLayout;
using kirveth::Layout;

// Checks the choice of window layout twice: as a plain calculation by ChooseLayout, and through
// init, which opens a window. In a Display row the first three fields are the screen given to
// ChooseLayout and the others are the values expected in the window's init data and in Layout. The
// init tests steer the screen and the presenter through environment variables, which last for the
// whole process; the fixture's SetUp resets the KIRVETH ones they change.
struct Display {
  std::int16_t x, y;
  std::int32_t colors;
  std::int16_t xsize, ysize, xpos, ypos, demotext, dobitblt, top1, top2, height;
};

// Width and height are matched separately. 1920x1080 gets the 1252 pixel width of the 1280
// displays, but its height is not one with a layout of its own and falls to 400, as 960 does.
// 1920x1200 gets the same layout as 1280x1024, and a display of 0x0 that of 640x480. dobitblt is 1
// in the rows with 256 colours.
const Display kDisplays[] = {
    {1024, 768, 256, 1002, 600, 10, 42, -32, 1, 182, 391, 200},
    {1280, 1024, 65536, 1252, 768, 15, 64, -42, 0, 234, 500, 256},
    {640, 480, 16, 602, 400, 10, 20, -20, 0, 121, 260, 133},
    {1280, 960, 65536, 1252, 400, 15, 20, -42, 0, 121, 260, 133},
    {800, 600, 16, 782, 480, 15, 30, -24, 0, 146, 312, 160},
    {1920, 1200, 16777216, 1252, 768, 15, 64, -42, 0, 234, 500, 256},
    {1920, 1080, 256, 1252, 400, 15, 20, -42, 1, 121, 260, 133},
    {0, 0, 0, 602, 400, 10, 20, -20, 0, 121, 260, 133},
};

class LayoutTable : public ::testing::TestWithParam<Display> {};

TEST_P(LayoutTable, ChoosesSizePositionTextAndPanels) {
  const Display& d = GetParam();
  kit::bgi_initdata init;
  Layout out;
  ChooseLayout(d.x, d.y, d.colors, init, out);
  EXPECT_EQ(init.xsize, d.xsize);
  EXPECT_EQ(init.ysize, d.ysize);
  EXPECT_EQ(init.xpos, d.xpos);
  EXPECT_EQ(init.ypos, d.ypos);
  EXPECT_EQ(init.backcolor, 15);
  EXPECT_EQ(init.dobitblt, d.dobitblt);
  EXPECT_STREQ(init.winname, "Evolution in a Finite Population");
  EXPECT_EQ(out.MaxColors, d.colors);
  EXPECT_EQ(out.demotext, d.demotext);
  EXPECT_EQ(out.top1, d.top1);
  EXPECT_EQ(out.top2, d.top2);
  EXPECT_EQ(out.height, d.height);
  EXPECT_EQ(out.width, d.xsize);
}

INSTANTIATE_TEST_SUITE_P(Displays, LayoutTable, ::testing::ValuesIn(kDisplays),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // numbers are joined by x, as in 1024x768x256.
                           return std::to_string(info.param.x) + "x" +
                                  std::to_string(info.param.y) + "x" +
                                  std::to_string(info.param.colors);
                         });

using InitTest = HeadlessWindow;

TEST_F(InitTest, OpensTheChosenWindowHeadless) {
  setenv("KIRVETH_SCREEN", "1024x768", 1);
  kirveth::init();
  EXPECT_EQ(kit::graphresult(), 0);
  // The highest coordinates, one less than the 1002 x 600 window chosen for this screen.
  EXPECT_EQ(kit::getmaxx(), 1001);
  EXPECT_EQ(kit::getmaxy(), 599);
  EXPECT_EQ(kirveth::layout.MaxColors, 65536);
  EXPECT_EQ(kirveth::layout.demotext, -32);
  EXPECT_EQ(kirveth::layout.top1, 182);
}

TEST_F(InitTest, HeadlessScreenComesFromTheEnvironment) {
  struct Case {
    const char* screen;
    int xsize, ysize;
  };
  // The last four are not usable sizes and give the 602 x 400 window of a 640x480 display. Blanks
  // around the x or text after the height spoil the whole value.
  for (Case c : {Case{"800x600", 782, 480}, Case{"1280x1024", 1252, 768},
                 Case{"1920x1200", 1252, 768}, Case{"", 602, 400}, Case{"800 x 600", 602, 400},
                 Case{"0x0", 602, 400}, Case{"1024x768junk", 602, 400}}) {
    setenv("KIRVETH_SCREEN", c.screen, 1);
    ::testing::internal::CaptureStderr();
    kirveth::init();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(kit::getmaxx() + 1, c.xsize) << c.screen;
    EXPECT_EQ(kit::getmaxy() + 1, c.ysize) << c.screen;
    kit::closegraph(1);
  }
}

TEST_F(InitTest, NoDisplayShowsTheErrorAndEndsWithStatus1) {
  // SetUp has asked for the headless presenter, so that must be undone before init will look for a
  // real display.
  unsetenv("KIRVETH_HEADLESS");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);  // no display: X11 cannot connect
  ::testing::internal::CaptureStderr();
  // init's result is turned into an exit status: false gives 1.
  const int status = kirveth::init() ? 0 : 1;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("BGIWIN Error"), std::string::npos) << err;
  EXPECT_NE(err.find("KIRVETH_HEADLESS=1"), std::string::npos) << err;
  EXPECT_NE(kit::bgi_yield(), 0);
}

TEST_F(InitTest, FallbackDriversAreRefused) {
  unsetenv("KIRVETH_HEADLESS");
  for (const char* driver : {"offscreen", "dummy"}) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    // Starting from -1 shows that the 0 was written by the call and not left over.
    std::int16_t x = -1, y = -1;
    std::int32_t colors = -1;
    kit::BGI_GETVIDCAPS(x, y, colors);
    EXPECT_EQ(x, 0) << driver;
    kit::bgi_initdata init;
    init.xsize = 602;
    init.ysize = 400;
    kit::initgraph(init);
    EXPECT_LT(kit::graphresult(), 0) << driver;
  }
  // SetUp does not clear this variable, so a later test in the process would inherit the driver.
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
