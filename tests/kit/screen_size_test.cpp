// SPDX-License-Identifier: GPL-3.0-or-later
// The one reading of WIDTHxHEIGHT, for --screen, KIRVETH_SCREEN and the page's ?screen=.
#include "kit/screen_size.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

// Each row goes through both parse_screen and screen_problem, so the two cannot disagree about
// which texts are valid.
TEST(ScreenSize, SizesInRangeOutOfRangeAndNotSizes) {
  struct Case {
    const char* text;
    ScreenSize want;
    int w, h;
  };
  // The rows sit on both sides of each limit: 640 passes and 639 fails, 480 passes and 479 fails,
  // 32767 passes and 32768 fails. The twenty nines exceed 64 bits, yet must count as out of range,
  // not wrap into it. 0x280x1e0 would be 640x480 in hexadecimal, but only decimal digits are
  // taken.
  const Case cases[] = {
      {"640x480", ScreenSize::Valid, 640, 480},
      {"1024X768", ScreenSize::Valid, 1024, 768},
      {"32767x32767", ScreenSize::Valid, 32767, 32767},
      {"00000000640x480", ScreenSize::Valid, 640, 480},  // leading zeros count for nothing
      {"1x1", ScreenSize::OutOfRange, 0, 0},
      {"639x480", ScreenSize::OutOfRange, 0, 0},
      {"640x479", ScreenSize::OutOfRange, 0, 0},
      {"32768x480", ScreenSize::OutOfRange, 0, 0},
      {"640x99999999999999999999", ScreenSize::OutOfRange, 0, 0},
      {"0x0", ScreenSize::OutOfRange, 0, 0},
      {nullptr, ScreenSize::NotASize, 0, 0},
      {"", ScreenSize::NotASize, 0, 0},
      {"640", ScreenSize::NotASize, 0, 0},
      {"640x", ScreenSize::NotASize, 0, 0},
      {"x480", ScreenSize::NotASize, 0, 0},
      {"640x480x", ScreenSize::NotASize, 0, 0},
      {"+640x480", ScreenSize::NotASize, 0, 0},
      {" 640x480", ScreenSize::NotASize, 0, 0},
      {"640x480 ", ScreenSize::NotASize, 0, 0},
      {"640x-480", ScreenSize::NotASize, 0, 0},
      {"0x280x1e0", ScreenSize::NotASize, 0, 0},
  };
  for (const Case& c : cases) {
    const char* name = c.text ? c.text : "(null)";
    // Fresh zeros for each row: a rejected text must end with both still 0, with no half-parsed
    // width, as "640x" could leave.
    int w = 0, h = 0;
    EXPECT_EQ(parse_screen(c.text, w, h), c.want) << name;
    EXPECT_EQ(w, c.w) << name;
    EXPECT_EQ(h, c.h) << name;
    EXPECT_EQ(screen_problem(c.text).empty(), c.want == ScreenSize::Valid) << name;
  }
}

TEST(ScreenSize, TheProblemSaysWhetherItIsASizeAtAll) {
  EXPECT_EQ(screen_problem("640x480x"), "is not WIDTHxHEIGHT");
  // Too large and too small share one message, which spells out the limits, so changing a limit
  // changes these strings too.
  EXPECT_EQ(screen_problem("40000x480"), "is outside the displays from 640x480 to 32767x32767");
  EXPECT_EQ(screen_problem("1x1"), "is outside the displays from 640x480 to 32767x32767");
}

}  // namespace
}  // namespace kit
