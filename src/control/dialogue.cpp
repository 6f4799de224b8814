// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/dialogue.h"

#include "console/console.h"
#include "control/layout.h"
#include "control/replies.h"
#include "kit/graphics.h"

namespace kirveth {
namespace {

// The reply just read by gpf5: empty when Return alone was pressed.
std::string Reply() { return console.noinput ? std::string() : std::string(console.bu); }

}  // namespace

DialogueReplies AskParameters() {
  console.home();
  kit::bgi_setwinname("Evolution in a Finite Population");
  kit::setcolor(0);
  kit::cleardevice();
  // The one place where the text style is set; every later screen relies on it.
  kit::settextstyle(11, 0, layout.demotext);
  kit::settextjustify(0, 2);

  gpf4(1, "     Genotypes may differ in fitness.  Population size fluctuates but");
  gpf4(1, "explosions are precluded by a limit on the number of nesting sites.");
  gpf4(1, "Mating is random.  Family size is Poisson, with expected value the");
  gpf4(2, "product of parental fertilities, which are proportional to fitnesses.");
  gpf4(1, "     Initially there is a single A1.  This situation is reintroduced");
  gpf4(2, "whenever A1 'takes over' or 'dies out' or population size hits 0.");
  gpf4(1, "     The first panel will show the course of evolution for an");
  gpf4(2, "infinite population with the same initial A1 proportion and fitnesses.");

  DialogueReplies replies;
  gpf5(-1, "Number of nesting sites (default: 200) = ");
  replies.sites = Reply();
  gpf5(-1, "%% Fitness deviations of 12 and 11 from 22 (two numbers): ");
  replies.deviations = Reply();
  gpf5(-1, "Presentation delay in seconds (default: 2) = ");
  replies.delay = Reply();
  return replies;
}

void GetParameters(Series& s, RandomSource source) {
  const DialogueReplies replies = AskParameters();
  GetParameterValues(Replies{replies.sites, replies.deviations, replies.delay}, s, s,
                     MostSites(source, EngineChoice::Auto));
}

}  // namespace kirveth
