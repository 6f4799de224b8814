// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/font.h"

namespace kit::internal {

// Loads a glyph at its first use. It is marked ready before the load, so a character the source
// cannot supply stays empty and is not tried again.
const Glyph& Font::glyph(unsigned char c) {
  Glyph& g = glyphs_[c];
  if (g.ready) return g;
  g.ready = true;
  if (c < 32 || c == 127) return g;  // control codes take no room
  source_->load(c, g);
  return g;
}

int Font::width(const char* text) {
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    w += glyph(*p).advance;
  return w;
}

void Font::draw(Canvas& canvas, int x, int y, const char* text, std::uint32_t fg,
                std::uint32_t bg) {
  if (fg != lut_fg_ || bg != lut_bg_) {
    for (int c = 0; c < 256; ++c) {
      std::uint32_t v = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t b = (bg >> shift) & 255, f = (fg >> shift) & 255;
        // Adding 127 rounds to the nearest value: b = 0, f = 200, c = 127 gives 25527 / 255 = 100,
        // not 99. Coverage 0 gives exactly b, and 255 exactly f.
        v |= ((b * (255 - c) + f * c + 127) / 255) << shift;
      }
      lut_[c] = v;
    }
    lut_fg_ = fg;
    lut_bg_ = bg;
  }
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const Glyph& g = glyph(*p);
    const int gx = x + g.ox, gy = y + g.oy;
    // The pen moves before the skip below, so a glyph without ink, such as a space, still takes
    // its width.
    x += g.advance;
    if (g.runs.empty()) continue;
    const std::uint8_t* coverage = g.coverage.data();
    // With two opposite corners inside, the whole box is, as put_run_inside needs: it does no
    // clipping.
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
