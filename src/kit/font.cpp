// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/font.h"

#include <algorithm>

namespace kit::internal {

// Turns UTF-8 text into glyphs, measures it and blends it onto the canvas. Font::width, Font::ink
// and Font::draw walk the string with the same decoder and fetch each glyph through Font::glyph,
// so their pen positions agree. Glyphs are loaded on first use and kept, as is the last colour mix
// table.
char32_t next_code_point(const unsigned char*& p) {
  const unsigned char lead = *p;
  int extra = 0;
  char32_t c = lead;
  char32_t least = 0;  // the smallest code point of the sequence's length (no overlong forms)
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  }
  for (int i = 1; i <= extra; ++i) {
    // The terminating zero fails this test too, so a sequence cut short by the end of the text is
    // never read past it.
    if ((p[i] & 0xC0) != 0x80) {
      extra = 0;
      break;
    }
    c = (c << 6) | (p[i] & 0x3F);
  }
  // A rejected sequence yields its lead byte alone: E0 80 80 decodes to 0, below 0x800, so 0xE0 is
  // returned and the next call starts at the first 80.
  if (extra == 0 || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++p;
    return lead;
  }
  p += extra + 1;
  return c;
}

const Glyph& Font::glyph(char32_t c) {
  Glyph& g = c < 256 ? glyphs_[c] : others_[c];
  if (g.ready) return g;
  // Set before loading, so a character the source cannot supply stays an empty glyph of zero
  // advance and is not asked for again.
  g.ready = true;
  if (c < 32 || c == 127) return g;  // control codes take no room
  source_->load(c, g);
  return g;
}

int Font::width(const char* text) {
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;)
    w += glyph(next_code_point(p)).advance;
  return w;
}

void Font::ink(const char* text, int& x, int& y, int& w, int& h) {
  int left = 0, top = 0, right = 0, bottom = 0, pen = 0;
  bool any = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const Glyph& g = glyph(next_code_point(p));
    if (!g.runs.empty()) {
      const int l = pen + g.ox, t = g.oy, r = l + g.w, b = t + g.h;
      // The first inked glyph seeds the box; otherwise the initial zeros would stretch it to the
      // cell's corner.
      if (!any) left = l, top = t, right = r, bottom = b;
      left = std::min(left, l), top = std::min(top, t);
      right = std::max(right, r), bottom = std::max(bottom, b);
      any = true;
    }
    pen += g.advance;
  }
  x = left, y = top, w = right - left, h = bottom - top;
}

void Font::draw(Canvas& canvas, int x, int y, const char* text, std::uint32_t fg,
                std::uint32_t bg) {
  if (fg != lut_fg_ || bg != lut_bg_) {
    for (int c = 0; c < 256; ++c) {
      std::uint32_t v = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t b = (bg >> shift) & 255, f = (fg >> shift) & 255;
        // Adding 127 rounds to nearest, and the ends are exact: coverage 0 gives the background,
        // 255 the drawing colour.
        v |= ((b * (255 - c) + f * c + 127) / 255) << shift;
      }
      lut_[c] = v;
    }
    lut_fg_ = fg;
    lut_bg_ = bg;
  }
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const Glyph& g = glyph(next_code_point(p));
    const int gx = x + g.ox, gy = y + g.oy;
    x += g.advance;
    if (g.runs.empty()) continue;
    const std::uint8_t* coverage = g.coverage.data();
    // With both opposite corners inside, the whole box is, so runs go out without a test per
    // pixel; a glyph crossing an edge is clipped pixel by pixel below.
    if (canvas.inside(gx, gy) && canvas.inside(gx + g.w - 1, gy + g.h - 1)) {
      for (const Glyph::Run& r : g.runs)
        canvas.put_run_inside(gx + r.dx, gy + r.dy, coverage + r.at, r.n, lut_);
    } else {
      for (const Glyph::Run& r : g.runs)
        for (int i = 0; i < r.n; ++i)
          if (canvas.inside(gx + r.dx + i, gy + r.dy))
            canvas.put_inside(gx + r.dx + i, gy + r.dy, lut_[coverage[r.at + i]]);
    }
  }
  canvas.mark();
}

}  // namespace kit::internal
