// SPDX-License-Identifier: GPL-3.0-or-later
// The program's screens in a language, headless and in this process, from the dialogue to the
// summary as the program runs them, with the box of every line of text that was drawn: for
// checks that each lies inside the window and none overlaps another or the panels.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/dialogue.h"
#include "control/layout.h"
#include "display/big_pop.h"
#include "display/panels.h"
#include "engine/one_run.h"
#include "engine/statistics.h"
#include "kit/graphics.h"
#include "language/language.h"
#include "reporting/clock.h"
#include "summary/summary.h"

namespace screens {

// One line of text as the window showed it, and the screen it was on (0 the dialogue, 1 the
// curve, 2 ... the headers of the runs, the last the summary).
struct Line {
  std::string text;
  kit::TextBox box;
  int screen = 0;
};

struct Shown {
  std::vector<Line> lines;
  int width = 0, height = 0;  // the client area
  kirveth::Layout layout;
  std::string caption;  // the last caption of the runs
};

// The language's catalogs (from the build tree) and the decimal mark its users would have:
// "" is English in the C locale.
inline void UseLanguage(const std::string& language) {
  if (language.empty()) {
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");
  } else {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANGUAGE", language.c_str(), 1);
  }
  kirveth::language::StartWith(KIRVETH_TEST_LOCALE_DIR);
  kirveth::language::SetDecimalMark(language.empty() ? "." : ",");
}

// Runs the program's screens on a headless display of `screen` (WIDTHxHEIGHT) with the
// replies `input` (one a line), as the program runs them, and keeps each line drawn.
inline Shown RunScreens(const std::string& screen, const std::string& input) {
  Shown shown;
  setenv("KIRVETH_HEADLESS", "1", 1);
  setenv("KIRVETH_SCREEN", screen.c_str(), 1);
  unsetenv("KIRVETH_SNAPSHOTS");
  std::string replies = input;
  std::FILE* in = fmemopen(replies.data(), replies.size(), "r");
  std::FILE* out = std::tmpfile();
  kit::set_headless_streams(in, out);
  kit::choose_presenter(kit::Presenter::Headless);
  // A screen begins where the console goes home: its first line is drawn at the top (no
  // other line, nor a reply, is).
  std::pair<Shown*, int> context{&shown, -1};
  kit::observe_text(
      [](const char* text, const kit::TextBox& box, void* c) {
        auto* s = static_cast<std::pair<Shown*, int>*>(c);
        if (box.y == 4) ++s->second;
        s->first->lines.push_back({text, box, s->second});
      },
      &context);

  auto series = std::make_unique<kirveth::Series>();
  kirveth::Series& s = *series;
  try {
    if (kirveth::init()) {
      shown.layout = kirveth::layout;
      shown.width = kit::getmaxx() + 1;
      shown.height = kit::getmaxy() + 1;
      kirveth::PanelGeometry g =
          kirveth::MakeGeometry(kirveth::layout.top1, kirveth::layout.top2, kirveth::layout.height,
                                kirveth::layout.width);
      kirveth::GetParameters(s);
      kirveth::StartSeries(s, 777);
      g.x_count = g.left2;
      g.current_color = 0;
      if (kirveth::BigPop(s, g) == kirveth::Next::GoOn) {
        s.start = kirveth::seconds();
        kirveth::SetUpGraph(s, g);
        kit::setcolor(g.current_color);
        kirveth::LivePanels sink{s, g, kirveth::seconds};
        kirveth::RunSeries(s, sink);
        char caption[80];
        kirveth::FormatCaption(s, caption, sizeof caption);
        shown.caption = caption;
        kirveth::ComputeStatistics(s, s.num, kirveth::seconds());
        kirveth::ShowSummary(s, kirveth::SavedAnalysis{true, "1000", ""});
      }
    }
  } catch (const kirveth::EndProgram&) {
  }
  kit::observe_text(nullptr, nullptr);
  kit::closegraph(1);
  std::fclose(in);
  std::fclose(out);
  return shown;
}

}  // namespace screens
