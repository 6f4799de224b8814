// SPDX-License-Identifier: GPL-3.0-or-later
// The live evolution panels: one dot per generation across two framed panels, the header of
// running results, the pause between two full panels and the marks of ended runs.
//
// `LivePanels` is the generation loop's sink. Its per-generation calls are inline and touch
// only the geometry record, so the loop pays a compare and an increment per column and one
// canvas write per dot.
#pragma once

#include <cstdint>

#include "engine/one_run.h"
#include "engine/series.h"
#include "kit/graphics.h"

namespace kirveth {

using i16 = std::int16_t;

// Where the panels lie. The start-up constants come from the window layout; the rest is
// reset at every series and moved by the display.
struct PanelGeometry {
  i16 top1 = 0, top2 = 0;   // top rows of the upper and the lower panel position
  i16 height = 0;           // panel height: a frame's bottom row is its top row + height
  i16 width = 0;            // panel width, the client width
  i16 left2 = 0;            // left frame column, 0
  i16 right = 0;            // right frame column, left2 + width - 1
  i16 r_limit = 0;          // last column that receives a dot, right - 1
  i16 top = 0, bottom = 0;  // frame rows of the current panel; bottom = top + height
  u32 longheight = 0;       // height widened for the dot's row
  i16 x_count = 0;          // column of the current generation
  i16 y = 0;                // row of the last dot drawn
  i16 current_color = 0;    // colour of the dots
};

// The start-up constants of a window: upper and lower panel tops, panel height and width.
PanelGeometry MakeGeometry(i16 top1, i16 top2, i16 height, i16 width);

// Puts the current panel on the upper position, as every series starts.
void ResetGeometry(PanelGeometry& g);

// Clears the window, sets the caption to the compact running results, prints the header and
// draws the frame of the current panel.
void SetUpGraph(Series& s, PanelGeometry& g);

// The caption "fd.. .. ps.. p.. s.. g..k" of the running results, cut to fit `size` bytes
// with its terminator. Returns the number of characters the full caption would have.
int FormatCaption(const Series& s, char* buf, int size);

// The time of day in seconds, as the pause reads it.
using Clock = double (*)();

// The display as the generation loop sees it.
struct LivePanels {
  Series& s;
  PanelGeometry& g;
  Clock clock;     // read at the pause between panels
  int nap_ms = 4;  // sleep between two looks at the clock during the pause

  bool yield() { return kit::bgi_yield() != 0; }

  // Advances to the next column; when a panel is full, switches to the other one, or after
  // the second pauses for `delay` seconds and redraws. True when the window was closed
  // during the pause.
  bool next_column() {
    if (g.x_count == g.r_limit) [[unlikely]] {
      if (SwitchPanel()) return true;
    }
    ++g.x_count;
    return false;
  }

  // The generation's dot: the A2 proportion nA2 / nn scaled to the panel, so that a
  // proportion of 1 for A1 lies on the top row. With the draws engine in the program's 32-bit
  // unsigned arithmetic (whose product wraps for large counts); with the counts engine, whose
  // counts pass 2^32, in 64 bits, where the product cannot wrap.
  void plot_point(u64 nA2, u64 nn) {
    const u64 row = s.engine == Engine::Draws
                        ? (g.longheight * static_cast<u32>(nA2)) / static_cast<u32>(nn)
                        : (g.longheight * nA2) / nn;
    g.y = static_cast<i16>(static_cast<u32>(g.top) + row);
    kit::putpixel(g.x_count, g.y, g.current_color);
  }

  // A tick below the frame for a dieout, a line across it for a takeover or a crash.
  void mark_run_end(RunEnd end) {
    if (end == RunEnd::Dieout)
      kit::line(g.x_count, g.bottom, g.x_count, g.bottom + 4);
    else
      kit::line(g.x_count, g.top, g.x_count, g.bottom);
  }

  // The panel change of next_column. True when the window was closed during the pause.
  bool SwitchPanel();
};

// The generations between two pauses on panels `width` columns wide: a pause comes after
// every second full panel, as next_column makes them, and a panel holds width - 2.
u32 GenerationsBetweenPauses(i16 width);

// The pauses in a series of `generations` generations on such panels, so that the page can
// say how long they will last.
u32 PausesInSeries(u32 generations, i16 width);

// Waits `delay` seconds by `clock`, napping `nap_ms` at a time and handling the window's
// events after each nap; a clock that starts again at midnight is allowed for. True when the window
// was closed meanwhile. No wait when delay is 0 or less.
bool Pause(double delay, Clock clock, int nap_ms);

}  // namespace kirveth
