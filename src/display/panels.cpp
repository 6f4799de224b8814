// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/panels.h"

#include "console/console.h"
#include "engine/statistics.h"
#include "language/language.h"
#include "language/shown_format.h"

namespace kirveth {

PanelGeometry MakeGeometry(i16 top1, i16 top2, i16 height, i16 width) {
  PanelGeometry g;
  g.top1 = top1;
  g.top2 = top2;
  g.height = height;
  g.width = width;
  ResetGeometry(g);
  return g;
}

void ResetGeometry(PanelGeometry& g) {
  g.top = g.top1;
  g.longheight = static_cast<u32>(g.height);
  g.left2 = 0;
  g.bottom = static_cast<i16>(g.top + g.height);
  g.right = static_cast<i16>(g.left2 + g.width - 1);
  g.r_limit = static_cast<i16>(g.right - 1);
}

int FormatCaption(const Series& s, char* buf, int size) {
  // An over-long caption (only extreme typed deviations make one) is cut where a character
  // begins, and always terminated.
  return language::FormatShown(buf, static_cast<std::size_t>(size),
                               // TRANSLATORS: the window's caption during the runs, short
                               // letters before the values: fd the fitness deviations of 12
                               // and 11, ps the population size, p the percentage of
                               // takeovers, s that of slow dieouts, g the generations so far
                               // in thousands (k). Letters of the language may stand for
                               // them; keep the six values in this order.
                               _("fd%4.1lf %4.1lf ps%lu p%4.2lf s%4.2lf g%luk"), s.fitp[0] - 100,
                               s.fitp[1] - 100, static_cast<unsigned long>(s.pop), 100 * s.prop,
                               100 * s.prop2, static_cast<unsigned long>((s.ma - 1u) / 1000u));
}

void SetUpGraph(Series& s, PanelGeometry& g) {
  kit::cleardevice();
  kit::setcolor(0);
  console.home();
  RunningProportions(s);

  char buf[80];
  FormatCaption(s, buf, sizeof buf);
  kit::bgi_setwinname(buf);

  // TRANSLATORS: the fitness advantages (in percent) of 12 and of 11 over 22.
  gpf4(1, _("Fitness advantages over 22: %4.1lf%% for 12, %4.1lf%% for 11."), s.fitp[0] - 100,
       s.fitp[1] - 100);
  // TRANSLATORS: the number of takeovers so far (any number: 0, 1, 2, ...; phrase it so that
  // it reads with each), then their percentage of the introductions of A1 that have ended.
  gpf4(1, _("So far, %llu A1 takeovers (%4.2lf%% of A1 introductions)."),
       static_cast<unsigned long long>(s.A2Ext), 100 * s.prop);
  // TRANSLATORS: the population size at every introduction of A1.
  gpf4(2, _("Population size = %lu."), static_cast<unsigned long>(s.pop));
  // TRANSLATORS: the title of the panels, indented by blanks to stand near their middle.
  gpf4(1, "%s", _("                     A1 gene proportion vs generation."));
  kit::rectangle(g.left2, g.top, g.right, g.bottom);
}

u32 GenerationsBetweenPauses(i16 width) {
  return 2u * (width > 2 ? static_cast<u32>(width - 2) : 1u);
}

u32 PausesInSeries(u32 generations, i16 width) {
  // Generation k is drawn in column (k - 1) % (width - 2) + 1 of its panel; the panels switch
  // before generations (width - 2) j + 1, and every second switch pauses.
  return generations == 0 ? 0u : (generations - 1u) / GenerationsBetweenPauses(width);
}

bool Pause(double delay, Clock clock, int nap_ms) {
  // The time waited is summed step by step, so that a wait across midnight (where the clock
  // starts again from 0) or longer than a day still lasts `delay` seconds.
  double waited = 0.0;
  double last = clock();
  while (waited < delay) {
    // Sleeps a few milliseconds with the window kept shown, then handles its events.
    if (kit::bgi_pause(nap_ms)) return true;
    const double now = clock();
    waited += Elapsed(last, now);
    last = now;
  }
  return false;
}

bool LivePanels::SwitchPanel() {
  g.x_count = g.left2;
  if (g.top == g.top1) {
    g.top = g.top2;
    g.bottom = static_cast<i16>(g.top + g.height);
    kit::rectangle(g.left2, g.top, g.right, g.bottom);
    return false;
  }
  g.top = g.top1;
  g.bottom = static_cast<i16>(g.top + g.height);
  if (Pause(s.delay, clock, nap_ms)) return true;
  SetUpGraph(s, g);
  return false;
}

}  // namespace kirveth
