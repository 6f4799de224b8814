// SPDX-License-Identifier: GPL-3.0-or-later
// Text metrics at the console's four sizes, placement, and erasing without a trace.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/headless_window.h"
#include "common/pixels.h"

namespace {

using TextTest = HeadlessWindow;

const char* const kDialogueLine =
    "explosions are precluded by a limit on the number of nesting sites.";

// The cell height from the font's own metrics: ascender 1854 plus descender 434 of 2048
// units per em, rounded up to whole pixels.
int CellHeight(int em) { return static_cast<int>(std::ceil(em * (1854.0 + 434.0) / 2048.0)); }

TEST_F(TextTest, MetricsAtTheFourSizes) {
  Open();
  for (int size : {-20, -24, -32, -42}) {
    kit::settextstyle(11, 0, size);
    EXPECT_EQ(kit::textheight("H"), CellHeight(-size)) << size;
    EXPECT_EQ(kit::textheight("a few words"), kit::textheight("H")) << size;
    // No kerning: a line is as wide as its characters, so Backspace erases exactly.
    int sum = 0;
    for (const char* p = kDialogueLine; *p; ++p) sum += kit::textwidth(std::string(1, *p).c_str());
    EXPECT_EQ(kit::textwidth(kDialogueLine), sum) << size;
    EXPECT_GT(kit::textwidth("H"), 0);
  }
  kit::settextstyle(11, 0, -20);
  EXPECT_EQ(kit::textheight("H"), 23);
  EXPECT_EQ(kit::textwidth(kDialogueLine), 588);
  EXPECT_EQ(kit::textwidth(""), 0);
}

// A line is UTF-8: each character takes the room of its one glyph, and a byte that begins
// no valid sequence stands for the character of its value.
TEST_F(TextTest, LinesAreUtf8) {
  Open();
  struct Case {
    const char* text;
    const char* same_as;  // a line of the same characters, one glyph each
  };
  const Case cases[] = {
      {"Fixierung \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "Fixierung \xE4\xF6\xFC\xDF"},
      {"\xC2\xBF\xC3\xA7\xC3\xA3o?", "\xBF\xE7\xE3o?"},
      // A lone lead byte, a lone continuation, an overlong form: each byte on its own.
      {"\xC3 x", "\xC3 x"},
      {"\xA4", "\xA4"},
      {"\xC0\xAF", "\xC0\xAF"},
  };
  for (const Case& c : cases) {
    int sum = 0, glyphs = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(c.same_as); *p; ++p) {
      const char latin1[3] = {static_cast<char>(0xC0 | (*p >> 6)),
                              static_cast<char>(0x80 | (*p & 0x3F)), 0};
      sum += kit::textwidth(*p < 128 ? std::string(1, static_cast<char>(*p)).c_str() : latin1);
      ++glyphs;
    }
    EXPECT_EQ(kit::textwidth(c.text), sum) << c.text;
    EXPECT_GT(sum, glyphs) << c.text;
  }
  // An accented letter draws where its glyph's ink is, not as two characters' worth.
  kit::outtextxy(10, 4, "\xC3\xA4");
  int right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      if (kit::getpixel_rgb(x, y) != kWhite) right = std::max(right, x);
  EXPECT_GE(right, 10);
  EXPECT_LT(right, 10 + kit::textwidth("a") + 1);
}

TEST_F(TextTest, TopLeftJustifiedTextStaysInItsCell) {
  Open();
  kit::moveto(300, 300);
  kit::outtextxy(10, 4, "Hg");
  const int w = kit::textwidth("Hg"), h = kit::textheight("H");
  int inked = 0, top = 1000, bottom = -1, left = 1000;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (kit::getpixel_rgb(x, y) != kWhite) {
        ++inked;
        EXPECT_TRUE(x >= 10 && x < 10 + w && y >= 4 && y < 4 + h) << x << "," << y;
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x);
      }
  EXPECT_GT(inked, 40);
  EXPECT_LE(left, 12);               // the H starts at the left edge, after its bearing
  EXPECT_LE(top, 4 + h / 4);         // capitals reach up into the upper quarter of the cell
  EXPECT_GE(bottom, 4 + h * 3 / 4);  // the g's descender reaches into the lowest quarter
  EXPECT_EQ(kit::getpixel_rgb(300, 300), kWhite);  // outtextxy drew at its point, not at CP
}

// The pixels of the box from (x0, y0) to (x1, y1), row by row.
struct Region {
  Region(int x0, int y0, int x1, int y1) : x0(x0), y0(y0), width(x1 - x0 + 1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) pixels.push_back(kit::getpixel_rgb(x, y));
  }
  int x0, y0, width;
  std::vector<std::uint32_t> pixels;
};

// "" when the box holds the same pixels as `want` did, else the first that differs.
std::string Differs(const Region& want, const Region& got) {
  return FirstDifferingPixel(want.pixels, got.pixels, want.width, want.x0, want.y0);
}

TEST_F(TextTest, TypingThenErasingLeavesNoTrace) {
  // Every printable character is typed after the prompt, then all are erased again.
  std::string typed;
  for (int c = 33; c <= 126; ++c) typed += static_cast<char>(c);
  for (int size : {-20, -42}) {
    for (std::size_t from = 0; from < typed.size(); from += 30) {
      const std::string part = typed.substr(from, 30);
      Open(part + std::string(part.size(), '\b') + "\n", 1252, 768);
      kit::settextstyle(11, 0, size);
      kit::outtextxy(10, 4, "Sites = ");
      kit::moveto(10 + kit::textwidth("Sites = "), 4);
      const Region before(0, 0, 1251, 100);
      char buf[40];
      EXPECT_EQ(kit::bgi_getstring(1, buf, sizeof buf), 0);
      EXPECT_EQ(Differs(before, Region(0, 0, 1251, 100)), "") << "size " << size << ": " << part;
      TearDown();
      in_ = out_ = nullptr;
    }
  }
}

TEST_F(TextTest, EchoDrawsWhatOuttextxyDraws) {
  Open("Hello, world\n");
  kit::moveto(20, 50);
  char buf[40];
  ASSERT_EQ(kit::bgi_getstring(1, buf, sizeof buf), 12);
  const Region typed(0, 40, 300, 80);
  kit::cleardevice();
  kit::outtextxy(20, 50, "Hello, world");
  EXPECT_EQ(Differs(typed, Region(0, 40, 300, 80)), "");
}

}  // namespace
