// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's glyphs: the font file that fontconfig finds, rasterised by SDL2_ttf.
#include "kit/font.h"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kit::internal {

namespace {

// Families with Arial's metrics, so that the program's lines keep their widths.
bool arial_metric(const char* family) {
  static const char* const kNames[] = {"Arial", "Liberation Sans", "Arimo", "Albany AMT"};
  for (const char* n : kNames)
    if (strcasecmp(family, n) == 0) return true;
  return false;
}

// The file and family that fontconfig picks for `pattern_text`.
bool match(const char* pattern_text, std::string& file, std::string& family) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  if (!pat) return false;
  FcPatternAddString(pat, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!found) return false;
  FcChar8* f = nullptr;
  FcChar8* fam = nullptr;
  bool ok = FcPatternGetString(found, FC_FILE, 0, &f) == FcResultMatch;
  if (ok) file = reinterpret_cast<const char*>(f);
  if (FcPatternGetString(found, FC_FAMILY, 0, &fam) == FcResultMatch)
    family = reinterpret_cast<const char*>(fam);
  FcPatternDestroy(found);
  return ok;
}

// One em height of the font file, through SDL2_ttf.
class TtfGlyphs final : public GlyphSource {
 public:
  explicit TtfGlyphs(TTF_Font* f) : f_(f) {}
  ~TtfGlyphs() override { TTF_CloseFont(f_); }
  int height() const override { return TTF_FontHeight(f_); }

  void load(char32_t c, Glyph& g) override {
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(f_, c, &minx, &maxx, &miny, &maxy, &advance) != 0) return;
    g.advance = advance;
    SDL_Surface* s = TTF_RenderGlyph32_Blended(f_, c, SDL_Color{255, 255, 255, 255});
    if (!s) return;
    // SDL_ttf puts the pen at x = -minx when the glyph reaches left of it, else at 0, and
    // the cell's top at row 0. Keep only the rows and columns that hold coverage.
    const int pen = minx < 0 ? -minx : 0;
    int x0 = s->w, x1 = -1, y0 = s->h, y1 = -1;
    SDL_LockSurface(s);
    auto alpha = [&](int x, int y) {
      const auto* row =
          static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
      std::uint32_t p;
      std::memcpy(&p, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
      return static_cast<std::uint8_t>((p & s->format->Amask) >> s->format->Ashift);
    };
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x)
        if (alpha(x, y)) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
    if (x1 >= 0) {
      g.ox = x0 - pen;
      g.oy = y0;
      g.w = x1 - x0 + 1;
      g.h = y1 - y0 + 1;
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
          const std::uint8_t a = alpha(x0 + x, y0 + y);
          if (!a) continue;
          Glyph::Run* last = g.runs.empty() ? nullptr : &g.runs.back();
          if (!last || last->dy != y || last->dx + last->n != x)
            g.runs.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0,
                              static_cast<std::uint32_t>(g.coverage.size())});
          ++g.runs.back().n;
          g.coverage.push_back(a);
        }
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
  }

 private:
  TTF_Font* f_;
};

}  // namespace

bool TtfFonts::find(std::string& error) {
  if (searched_) {
    if (path_.empty()) error = "No font for the text could be found";
    return !path_.empty();
  }
  searched_ = true;
  if (!FcInit()) {
    error = "fontconfig could not be initialised";
    return false;
  }
  std::string file, family;
  if (match("Arial", file, family) && arial_metric(family.c_str())) {
    path_ = file;
  } else if (match("sans-serif", file, family)) {
    std::fprintf(stderr,
                 "kirveth: no font with Arial's metrics is installed (install "
                 "fonts-liberation2); using %s, so lines may be wider or narrower\n",
                 family.empty() ? file.c_str() : family.c_str());
    path_ = file;
  }
  if (path_.empty()) {
    error = "No font for the text could be found (install fonts-liberation2)";
    return false;
  }
  if (!TTF_WasInit() && TTF_Init() != 0) {
    error = std::string("The font renderer could not start: ") + TTF_GetError();
    path_.clear();
    return false;
  }
  return true;
}

Font* TtfFonts::get(int em) {
  if (path_.empty()) return nullptr;
  if (em < 1) em = 1;
  if (em > 500) em = 500;
  auto it = by_em_.find(em);
  if (it != by_em_.end()) return it->second.get();
  // At SDL_ttf's 72 dpi a point is a pixel: the point size is the em height in pixels.
  TTF_Font* f = TTF_OpenFont(path_.c_str(), em);
  if (!f) return nullptr;
  TTF_SetFontHinting(f, TTF_HINTING_NORMAL);
  TTF_SetFontKerning(f, 0);  // advance widths only, so a line is as wide as its glyphs
  return by_em_.emplace(em, std::make_unique<Font>(std::make_unique<TtfGlyphs>(f)))
      .first->second.get();
}

}  // namespace kit::internal
