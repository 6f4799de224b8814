// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's baked glyphs against the desktop's font file: the same runs, so the same
// pixels, at every size the window layout can choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/layout.h"
#include "kit/baked_glyphs.h"
#include "kit/font.h"

namespace {

using kit::internal::BakedFonts;
using kit::internal::Canvas;
using kit::internal::Font;
using kit::internal::Glyph;
using kit::internal::TtfFonts;

// The em heights of the four width rows and the default row.
std::vector<int> LayoutSizes() {
  std::vector<int> ems;
  // Only the width varies between the calls; 640 comes last and stands for the default row.
  for (std::int16_t x : {800, 1024, 1280, 1920, 640}) {
    kit::bgi_initdata init;
    kirveth::Layout layout;
    kirveth::ChooseLayout(x, 480, 65536, init, layout);
    // demotext holds the em height as a negative number, while the fonts are asked for a positive
    // one.
    ems.push_back(-layout.demotext);
  }
  return ems;
}

// ASCII's glyphs and those of the translations' other characters (from the catalogs).
TEST(BakedFont, EveryPrintableGlyphEqualsTheFontFilesAtEveryLayoutSize) {
  TtfFonts file;
  BakedFonts baked;
  std::string error;
  ASSERT_TRUE(file.find(error)) << error;
  ASSERT_TRUE(baked.find(error)) << error;
  for (int em : LayoutSizes()) {
    Font* a = file.get(em);
    Font* b = baked.get(em);
    ASSERT_TRUE(a && b) << "size " << em << " was not baked";
    EXPECT_EQ(a->height(), b->height()) << em;
    std::vector<char32_t> codes;
    for (int c = 32; c <= 126; ++c) codes.push_back(static_cast<char32_t>(c));
    codes.insert(codes.end(), kit::internal::baked::kExtra,
                 kit::internal::baked::kExtra + kit::internal::baked::kExtraCount);
    for (const char32_t c : codes) {
      const Glyph& ga = a->glyph(c);
      const Glyph& gb = b->glyph(c);
      SCOPED_TRACE("size " + std::to_string(em) + ", character " + std::to_string(c));
      EXPECT_EQ(ga.advance, gb.advance);
      EXPECT_EQ(ga.ox, gb.ox);
      EXPECT_EQ(ga.oy, gb.oy);
      EXPECT_EQ(ga.w, gb.w);
      EXPECT_EQ(ga.h, gb.h);
      EXPECT_EQ(ga.coverage, gb.coverage);
      ASSERT_EQ(ga.runs.size(), gb.runs.size());
      for (std::size_t i = 0; i < ga.runs.size(); ++i) {
        EXPECT_EQ(ga.runs[i].dx, gb.runs[i].dx);
        EXPECT_EQ(ga.runs[i].dy, gb.runs[i].dy);
        EXPECT_EQ(ga.runs[i].n, gb.runs[i].n);
        EXPECT_EQ(ga.runs[i].at, gb.runs[i].at);
      }
    }
  }
}

TEST(BakedFont, ALineDrawsTheSamePixelsAndUnbakedCodesTakeNoRoom) {
  TtfFonts file;
  BakedFonts baked;
  std::string error;
  ASSERT_TRUE(file.find(error) && baked.find(error)) << error;
  const char* line = "Number of nesting sites (default: 200) = 201 {|}~";
  Canvas ca, cb;
  ca.resize(700, 40, 0xFFFFFF);
  cb.resize(700, 40, 0xFFFFFF);
  file.get(20)->draw(ca, 3, 2, line, 0x000000, 0xFFFFFF);
  baked.get(20)->draw(cb, 3, 2, line, 0x000000, 0xFFFFFF);
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 700; ++x) {
      ASSERT_EQ(ca.get(x, y), cb.get(x, y)) << "first differing pixel (" << x << ", " << y << ")";
      inked += ca.get(x, y) != 0xFFFFFF;
    }
  EXPECT_GT(inked, 500);
  EXPECT_EQ(baked.get(20)->glyph(0x3A9).advance, 0);  // Greek, which no catalog uses
  EXPECT_GT(kit::internal::baked::kExtraCount, 20);   // the catalogs' letters: ä, é, ç, ã, ...
  EXPECT_EQ(baked.get(19), nullptr);
}

}  // namespace
