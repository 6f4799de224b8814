// SPDX-License-Identifier: GPL-3.0-or-later
// The infinite-population reference curve shown before the runs, and the choice under it:
// continue, restart or quit.
#pragma once

#include "console/console.h"
#include "display/panels.h"
#include "engine/series.h"

namespace kirveth {

// One generation of the deterministic selection recurrence, by random union of gametes.
struct Recurrence {
  double p_A1 = 0.0;    // A1 gene proportion
  double p_A2 = 1.0;    // 1 - p_A1
  double vw1 = 0.0;     // marginal fitness of A1
  double vw2 = 0.0;     // marginal fitness of A2
  double vw_bar = 0.0;  // mean fitness

  // Advances one generation with the genotype fitnesses vw (12, 11, 22). A mean fitness of
  // zero (fitnesses of zero, as a deviation of -100 gives) leaves the proportion as it was.
  void Step(const double vw[3]);
};

// The dot's row offset below the frame's top for an A2 proportion, in 0 ... height. False
// when the proportion is not a number or infinite, so that no dot is drawn; a proportion
// outside 0 ... 1 (negative fitnesses) is held to the frame's edge.
bool CurveRow(double p_A2, i16 height, i16& offset);

// The reply's choice: the first character of its first word, 'R' for a word beginning with
// r or R, 'C' for a reply with no word.
char ParseResponse(const char* reply);

// Draws the header and the curve across two panels 60 pixels above the live ones, asks for
// the choice and returns it: a reply of q or Q quits, one whose first word begins with r or
// R restarts, any other goes on. Leaves s.p_A1 at the proportion of the last generation drawn
// and the current panel on the upper live position.
Next BigPop(Series& s, PanelGeometry& g);

}  // namespace kirveth
