// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/layout.h"

#include <cstring>

#include "language/language.h"

namespace kirveth {

// Holds zeros until init() has filled it, so nothing may take sizes from it earlier.
Layout layout;

namespace {

struct WidthRow {
  std::int16_t x, xsize, xpos, demotext;
};
struct HeightRow {
  std::int16_t y, ysize, ypos;
};

// The last row of each table is the default for a resolution not listed.
constexpr WidthRow kWidths[] = {{800, 782, 15, -24},
                                {1024, 1002, 10, -32},
                                {1280, 1252, 15, -42},
                                {1920, 1252, 15, -42},
                                {0, 602, 10, -20}};
constexpr HeightRow kHeights[] = {
    {600, 480, 30}, {768, 600, 42}, {1024, 768, 64}, {1200, 768, 64}, {0, 400, 20}};

// Finds the row whose key member equals `key`; the member pointer lets both tables share the
// search. The loop stops before the last row, whose key is never compared: a width of 1366 matches
// nothing and gets the 602-pixel client width.
template <class Row, std::size_t N>
const Row& pick(const Row (&rows)[N], std::int16_t key, std::int16_t Row::*field) {
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (rows[i].*field == key) return rows[i];
  return rows[N - 1];
}

// ysize * factor truncated, the product formed in extended precision: 600 * 0.305 is a
// hair below 183 there and must give 182.
std::int16_t fraction_of(std::int16_t ysize, double factor) {
  const long double product = static_cast<long double>(ysize) * static_cast<long double>(factor);
  return static_cast<std::int16_t>(product);
}

}  // namespace

void ChooseLayout(std::int16_t x, std::int16_t y, std::int32_t colors, kit::bgi_initdata& init,
                  Layout& out) {
  const WidthRow& wr = pick(kWidths, x, &WidthRow::x);
  const HeightRow& hr = pick(kHeights, y, &HeightRow::y);
  init.xsize = wr.xsize;
  init.xpos = wr.xpos;
  init.ysize = hr.ysize;
  init.ypos = hr.ypos;
  init.backcolor = 15;
  init.dobitblt = colors == 256 ? 1 : 0;
  init.appicon = 0;
  std::memset(init.winname, 0, sizeof init.winname);
  // The caption of every screen before the runs; a translation too long for the record is cut
  // where a character begins.
  // TRANSLATORS: the window's caption during the dialogue and under the curve.
  const char* caption = _("Evolution in a Finite Population");
  std::size_t n = std::strlen(caption);
  if (n > sizeof init.winname - 1) {
    n = sizeof init.winname - 1;
    while (n > 0 && (static_cast<unsigned char>(caption[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(init.winname, caption, n);

  out.MaxColors = colors;
  out.demotext = wr.demotext;
  out.top1 = fraction_of(hr.ysize, 0.305);
  out.top2 = fraction_of(hr.ysize, 0.652);
  out.height = static_cast<std::int16_t>(hr.ysize / 3);
  out.width = wr.xsize;
}

bool init() {
  std::int16_t x = 0, y = 0;
  std::int32_t colors = 0;
  kit::BGI_GETVIDCAPS(x, y, colors);
  kit::bgi_initdata bgi_init;
  // The layout needs the measured display, and initgraph needs the sizes chosen here, so these
  // calls keep this order.
  ChooseLayout(x, y, colors, bgi_init, layout);
  kit::initgraph(bgi_init);
  const int istat = kit::graphresult();
  if (istat != 0) {
    kit::message_box(kit::grapherrormsg(istat), "BGIWIN Error");
    return false;
  }
  return true;
}

}  // namespace kirveth
