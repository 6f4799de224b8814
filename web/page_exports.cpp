// SPDX-License-Identifier: GPL-3.0-or-later
// What the page around the canvas (web/page/) asks of the program: the series that the
// dialogue's replies so far will give, and how long its pauses will last, for the page to say
// beside the prompt for the pause.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "control/layout.h"
#include "control/replies.h"
#include "display/panels.h"
#include "engine/series.h"
#include "language/language.h"

extern "C" {

// Two buffers for replies (the site count, the pause), each up to 63 bytes and a NUL, written
// by the page.
EMSCRIPTEN_KEEPALIVE char* kirveth_page_reply(int which) {
  static char replies[2][64];
  return replies[which == 0 ? 0 : 1];
}

// The replies `sites` and `delay` as the dialogue reads them, where the previous dialogue
// left `previous_sites` and `previous_delay` (0 and 0 before the first): {sites,
// generations, delay, pauses, every, seconds} as JSON: `every` generations between two
// pauses, `seconds` what the pauses take in all (0 for a delay of 0 or less). `xoshiro`: the
// long source (the page's program chooses its engine itself, as `auto` does). Valid until the
// next call; the panels' width is the window's, laid out once the program opened it.
EMSCRIPTEN_KEEPALIVE const char* kirveth_page_series(const char* sites, const char* delay,
                                                     int previous_sites, double previous_delay,
                                                     int xoshiro) {
  static std::string text;
  auto s = std::make_unique<kirveth::Series>();
  s->num = previous_sites;
  s->delay = previous_delay;
  const kirveth::RandomSource source =
      xoshiro ? kirveth::RandomSource::Xoshiro : kirveth::RandomSource::Classic;
  kirveth::GetParameterValues(kirveth::Replies{sites, "", delay, kirveth::language::DecimalMark()},
                              *s, *s, kirveth::MostSites(source, kirveth::EngineChoice::Auto));
  const kirveth::u32 pauses = kirveth::PausesInSeries(s->max, kirveth::layout.width);
  const double seconds = s->delay > 0 ? pauses * s->delay : 0.0;
  char buf[200];
  std::snprintf(
      buf, sizeof buf,
      "{\"sites\":%ld,\"generations\":%lu,\"delay\":%.17g,\"pauses\":%lu,"
      "\"every\":%lu,\"seconds\":%.17g}",
      static_cast<long>(s->num), static_cast<unsigned long>(s->max), s->delay,
      static_cast<unsigned long>(pauses),
      static_cast<unsigned long>(kirveth::GenerationsBetweenPauses(kirveth::layout.width)),
      seconds);
  text = buf;
  return text.c_str();
}

}  // extern "C"
