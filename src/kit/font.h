// SPDX-License-Identifier: GPL-3.0-or-later
// Console text: glyphs kept as runs of anti-aliased coverage, drawn onto the canvas.
//
// A line of text is UTF-8: its characters are code points, each drawn by its glyph (a byte
// that begins no valid sequence stands for the code point of its value, so none is lost).
// Each glyph is kept as runs of its coverage (1..255) along its rows. Drawing a glyph sets
// every covered pixel to the mix of the background and the drawing colour by its coverage,
// replacing what was there; drawing it again in the background colour restores those pixels
// exactly, which is how a reply's Backspace erases without a trace.
//
// The glyphs come from one of two sources with the same runs: the font file found through
// fontconfig and rasterised by SDL2_ttf (TtfFonts), or a table baked from that same
// rasteriser when the program was built (BakedFonts, for the browser, which has neither).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/canvas.h"

typedef struct _TTF_Font TTF_Font;

namespace kit::internal {

struct Glyph {
  bool ready = false;
  int advance = 0;     // pen advance, pixels
  int ox = 0, oy = 0;  // covered box's top-left relative to (pen x, line top)
  int w = 0, h = 0;    // covered box
  // The covered pixels (coverage 1..255) as runs along the rows, relative to the box.
  struct Run {
    std::int16_t dx, dy;
    std::uint16_t n;   // pixels in the run
    std::uint32_t at;  // their coverages: coverage[at] ... coverage[at + n - 1]
  };
  std::vector<Run> runs;
  std::vector<std::uint8_t> coverage;
};

// Where a font's glyphs come from, one em height.
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  virtual int height() const = 0;                   // full cell height of one line
  virtual void load(char32_t c, Glyph& glyph) = 0;  // fills advance, box and runs
};

// The code point that begins at `p`, moving `p` past it: a valid UTF-8 sequence gives its
// code point; any other byte gives its own value and moves one byte.
char32_t next_code_point(const unsigned char*& p);

class Font {
 public:
  explicit Font(std::unique_ptr<GlyphSource> source) : source_(std::move(source)) {}
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int height() const { return source_->height(); }
  int width(const char* text);  // sum of the advance widths
  // The box of the pixels that `text` inks, relative to its cell's top-left corner: left,
  // top, width and height (width 0 when it inks none).
  void ink(const char* text, int& x, int& y, int& w, int& h);
  const Glyph& glyph(char32_t c);
  // Draws text with its cell's top-left corner at (x, y).
  void draw(Canvas& canvas, int x, int y, const char* text, std::uint32_t fg, std::uint32_t bg);

 private:
  std::unique_ptr<GlyphSource> source_;
  Glyph glyphs_[256];                           // the first 256 code points
  std::unordered_map<char32_t, Glyph> others_;  // the rest, as they are used
  std::uint32_t lut_fg_ = 1, lut_bg_ = 1;       // colours of the mix table below (1: none yet)
  std::uint32_t lut_[256] = {};
};

// The font file found through fontconfig and the fonts opened from it by em height.
class TtfFonts {
 public:
  // Finds the Arial-metric font (or the default sans-serif); false with `error` if none.
  bool find(std::string& error);
  // The font whose em is `em` pixels high (opened on first use); null when none was found.
  Font* get(int em);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool searched_ = false;
  std::map<int, std::unique_ptr<Font>> by_em_;
};

// The fonts of the table baked at build time, by em height: the sizes the program uses.
class BakedFonts {
 public:
  bool find(std::string& error);  // false with `error` when the table is empty
  Font* get(int em);              // null for a size that was not baked

 private:
  std::map<int, std::unique_ptr<Font>> by_em_;
};

// The kit's fonts: the baked table in the browser edition, else the font file.
class Fonts {
 public:
  bool find(std::string& error) { return source_.find(error); }
  Font* get(int em) { return source_.get(em); }

 private:
#ifdef KIRVETH_BAKED_GLYPHS
  BakedFonts source_;
#else
  TtfFonts source_;
#endif
};

}  // namespace kit::internal
