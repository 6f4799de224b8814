// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's glyphs: the table baked at build time from the desktop's rasteriser.
#include <algorithm>

#include "kit/baked_glyphs.h"
#include "kit/font.h"

namespace kit::internal {

namespace {

// Serves glyphs from the constant baked tables through the GlyphSource interface. BakedFonts::get
// wraps the table of one em height in a Font on first request and keeps it, and that Font calls
// load once for each character it meets.
class BakedGlyphs final : public GlyphSource {
 public:
  explicit BakedGlyphs(const baked::Size& size) : size_(size) {}
  int height() const override { return size_.height; }

  void load(char32_t c, Glyph& g) override {
    int index = 0;
    if (c >= baked::kFirst && c <= baked::kLast) {
      index = static_cast<int>(c) - baked::kFirst;
    } else {
      const char32_t* end = baked::kExtra + baked::kExtraCount;
      // The binary search needs kExtra in ascending order.
      const char32_t* at = std::lower_bound(baked::kExtra, end, c);
      if (at == end || *at != c) return;  // not baked: no room, no ink
      // Extra characters follow the contiguous range in the glyph table, so the first one has
      // index kLast - kFirst + 1.
      index = baked::kLast - baked::kFirst + 1 + static_cast<int>(at - baked::kExtra);
    }
    const baked::GlyphEntry& e = size_.glyphs[index];
    g.advance = e.advance;
    g.ox = e.ox;
    g.oy = e.oy;
    g.w = e.w;
    g.h = e.h;
    g.runs.reserve(e.runs);
    for (std::uint32_t i = 0; i < e.runs; ++i) {
      const baked::Run& r = size_.runs[e.first_run + i];
      // The offset is rebased from the size's shared coverage to the glyph's own, so it must be
      // taken before the insert: runs of 3 and 5 pixels start at 0 and 3.
      g.runs.push_back({r.dx, r.dy, r.n, static_cast<std::uint32_t>(g.coverage.size())});
      g.coverage.insert(g.coverage.end(), size_.coverage + r.at, size_.coverage + r.at + r.n);
    }
  }

 private:
  const baked::Size& size_;
};

}  // namespace

bool BakedFonts::find(std::string& error) {
  if (baked::kSizeCount > 0) return true;
  error = "No glyphs were baked into this build";
  return false;
}

Font* BakedFonts::get(int em) {
  auto it = by_em_.find(em);
  if (it != by_em_.end()) return it->second.get();
  for (int i = 0; i < baked::kSizeCount; ++i)
    if (baked::kSizes[i].em == em)
      return by_em_
          .emplace(em, std::make_unique<Font>(std::make_unique<BakedGlyphs>(baked::kSizes[i])))
          .first->second.get();
  return nullptr;
}

}  // namespace kit::internal
