// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/big_pop.h"

#include <cmath>

#include "console/console.h"
#include "kit/graphics.h"
#include "language/language.h"

namespace kirveth {

// The array holds the fitnesses of 12, 11 and 22 in that order. With p_A1 = 0.5 and vw = {1.1,
// 1.2, 1.0}, vw1 is 1.15, vw2 is 1.05 and the mean 1.1, so p_A1 rises to about 0.523.
void Recurrence::Step(const double vw[3]) {
  // Each value is stored before the next is formed, in this order, so that the curve's
  // roundings are those of the definition.
  vw1 = p_A1 * vw[1] + p_A2 * vw[0];
  vw2 = p_A2 * vw[2] + p_A1 * vw[0];
  vw_bar = vw1 * p_A1 + vw2 * p_A2;
  if (vw_bar != 0.0) p_A1 = (vw1 / vw_bar) * p_A1;
  p_A2 = 1 - p_A1;
}

bool CurveRow(double p_A2, i16 height, i16& offset) {
  const double row = height * p_A2;
  if (!std::isfinite(row)) return false;
  // The range is settled before the cast, because converting a double that does not fit i16 is
  // undefined. At height 160, a proportion of 0.995 gives 159.2 and so row 159.
  if (row <= 0.0) {
    offset = 0;
  } else if (row >= height) {
    offset = height;
  } else {
    offset = static_cast<i16>(row);
  }
  return true;
}

char ParseResponse(const char* reply) {
  const char* c = reply;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') ++c;
  if (*c == '\0') return 'C';
  if (*c == 'r' || *c == 'R') return 'R';
  // Only r is folded to upper case, so a caller must test both q and Q.
  return *c;
}

namespace {

// One panel of the curve with its frame at `top`, continuing the recurrence.
void CurvePanel(Recurrence& r, const double vw[3], PanelGeometry& g, i16 top) {
  g.top = top;
  g.bottom = static_cast<i16>(g.top + g.height);
  kit::rectangle(g.left2, g.top, g.right, g.bottom);
  r.p_A2 = 1 - r.p_A1;
  // Each column is one generation, and Step runs before the dot, so the starting proportion itself
  // is not drawn. A width of 602 gives columns 1 to 599.
  for (i16 x_c = static_cast<i16>(g.left2 + 1); x_c < g.r_limit; ++x_c) {
    r.Step(vw);
    i16 offset;
    if (!CurveRow(r.p_A2, g.height, offset)) continue;
    g.y = static_cast<i16>(g.top + offset);
    kit::putpixel(x_c, g.y, 1);
  }
}

}  // namespace

Next BigPop(Series& s, PanelGeometry& g) {
  console.home();
  kit::cleardevice();

  // TRANSLATORS: the title of the screen that draws the curve of an infinite population.
  gpf4(1, "%s", _("Proportion of A1 genes vs generations, in an infinite population."));
  // TRANSLATORS: the fitnesses of the genotypes 22, 12 and 11, in this order.
  gpf4(1, _("Relative fitnesses of  22  12  11  =  %5.1lf  %5.1lf  %5.1lf."), s.fitp[2], s.fitp[0],
       s.fitp[1]);
  // TRANSLATORS: the number of genes at the introduction of A1 (1/800), then the proportion
  // of A1 among them (0.0013).
  gpf4(13, _("Initial proportion of A1s  = 1/%lu = %7.4lf."),
       static_cast<unsigned long>(static_cast<u32>(2u * s.pop)), s.p_A1);

  Recurrence r;
  r.p_A1 = s.p_A1;
  CurvePanel(r, s.vw, g, static_cast<i16>(g.top1 - 60));
  CurvePanel(r, s.vw, g, static_cast<i16>(g.top2 - 60));
  s.p_A1 = r.p_A1;

  g.top = g.top1;
  g.bottom = static_cast<i16>(g.top + g.height);

  // TRANSLATORS: the choice under the curve. The program reads the keys themselves: Return
  // goes on, a reply beginning with r (or R) starts the dialogue again, one beginning with q
  // (or Q) quits; keep the letters r and q, which work in every language.
  gpf5(-1, "%s", _("Type return to continue, r to restart, or q to quit.  "));
  const char response = ParseResponse(console.bu);
  if (response == 'q' || response == 'Q') return Next::Quit;
  return response == 'R' ? Next::Restart : Next::GoOn;
}

}  // namespace kirveth
