// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of the glyph table that the baker writes (bake/bake_glyphs.cpp) and BakedFonts
// reads: for each em height, every printable ASCII character's advance, covered box and runs
// of coverage, exactly as the desktop's rasteriser produced them, and those of the further
// characters that the program's translated lines use.
#pragma once

#include <cstdint>

namespace kit::internal::baked {

inline constexpr int kFirst = 32, kLast = 126;  // the characters baked: printable ASCII
// and these further code points, ascending, whose glyphs follow ASCII's in every size.
extern const char32_t kExtra[];
extern const int kExtraCount;

struct Run {
  std::int16_t dx, dy;
  std::uint16_t n;
  std::uint32_t at;  // into the size's coverage
};

struct GlyphEntry {
  std::int16_t advance, ox, oy, w, h;
  std::uint32_t first_run, runs;  // into the size's runs
};

struct Size {
  int em, height;
  const GlyphEntry* glyphs;  // kLast - kFirst + 1 entries from kFirst, then kExtraCount
  const Run* runs;
  const std::uint8_t* coverage;
};

extern const Size kSizes[];
extern const int kSizeCount;

}  // namespace kit::internal::baked
