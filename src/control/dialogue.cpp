// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/dialogue.h"

#include <cstring>

#include "console/console.h"
#include "control/layout.h"
#include "control/replies.h"
#include "kit/graphics.h"
#include "language/language.h"

namespace kirveth {
namespace {

// The reply just read by gpf5: empty when Return alone was pressed.
std::string Reply() { return console.noinput ? std::string() : std::string(console.bu); }

// Draws a paragraph of the introduction, one console line a line of its text, with one
// empty line after it. A translation chooses its own line breaks.
void Paragraph(const char* text) {
  for (const char* line = text;;) {
    const char* end = std::strchr(line, '\n');
    if (!end) {
      gpf4(2, "%s", line);
      return;
    }
    gpf4(1, "%.*s", static_cast<int>(end - line), line);
    line = end + 1;
  }
}

}  // namespace

DialogueReplies AskParameters() {
  console.home();
  kit::bgi_setwinname(_("Evolution in a Finite Population"));
  kit::setcolor(0);
  kit::cleardevice();
  // The one place where the text style is set; every later screen relies on it.
  kit::settextstyle(11, 0, layout.demotext);
  kit::settextjustify(0, 2);

  Paragraph(
      // TRANSLATORS: the introduction's first paragraph, as the window shows it line by
      // line: keep each line about as long as the English ones (the window is narrow at
      // 640x480) and the five blanks that indent the paragraph.
      _("     Genotypes may differ in fitness.  Population size fluctuates but\n"
        "explosions are precluded by a limit on the number of nesting sites.\n"
        "Mating is random.  Family size is Poisson, with expected value the\n"
        "product of parental fertilities, which are proportional to fitnesses."));
  Paragraph(
      // TRANSLATORS: the introduction's second paragraph (as the first: lines of about the
      // same length, the indent of five blanks).
      _("     Initially there is a single A1.  This situation is reintroduced\n"
        "whenever A1 'takes over' or 'dies out' or population size hits 0."));
  Paragraph(
      // TRANSLATORS: the introduction's third paragraph (as the first).
      _("     The first panel will show the course of evolution for an\n"
        "infinite population with the same initial A1 proportion and fitnesses."));

  DialogueReplies replies;
  // TRANSLATORS: the first question; the reply is typed after it on the same line.
  gpf5(-1, "%s", _("Number of nesting sites (default: 200) = "));
  replies.sites = Reply();
  // TRANSLATORS: the second question; "%%" shows as one percent sign. The reply (two numbers
  // in percent, such as 2 4) is typed after it on the same line.
  gpf5(-1, _("%% Fitness deviations of 12 and 11 from 22 (two numbers): "));
  replies.deviations = Reply();
  // TRANSLATORS: the third question, the pause between the screens of the runs.
  gpf5(-1, "%s", _("Presentation delay in seconds (default: 2) = "));
  replies.delay = Reply();
  return replies;
}

void GetParameters(Series& s, RandomSource source, EngineChoice engine) {
  const DialogueReplies replies = AskParameters();
  GetParameterValues(
      Replies{replies.sites, replies.deviations, replies.delay, language::DecimalMark()}, s, s,
      MostSites(source, engine));
}

}  // namespace kirveth
