// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter dialogue at the start of every series.
#pragma once

#include <string>

#include "engine/series.h"

namespace kirveth {

// The three replies as typed; an empty one (Return alone) selects the default.
struct DialogueReplies {
  std::string sites, deviations, delay;
};

// Shows the introduction and asks the three questions, returning the replies.
DialogueReplies AskParameters();

// Asks the three questions and derives every parameter of the series from the replies. `num`
// and `delay` keep the previous series' values where a reply holds no number. The site count
// is brought into what the series' random source and engine allow, as any count out of range
// is.
void GetParameters(Series& s, RandomSource source = RandomSource::Classic,
                   EngineChoice engine = EngineChoice::Auto);

}  // namespace kirveth
