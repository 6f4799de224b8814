// The program: one window, one series from the dialogue to the summary.
#include <cstdio>
#include <cstdlib>

#include "reporting/analysis.h"
#include "display/big_pop.h"
#include "reporting/clock.h"
#include "console/console.h"
#include "control/dialogue.h"
#include "kit/graphics.h"
#include "control/layout.h"
#include "engine/one_run.h"
#include "display/panels.h"
#include "engine/parameters.h"
#include "engine/reproduction.h"
#include "engine/statistics.h"
#include "reporting/summary.h"

namespace kirveth {
namespace {

// One series' state; static because the family-size tables are large.
Series series;

// From the dialogue to the choice under the reference curve, again after every restart.
// Returns the choice: go on to the runs, or quit.
Next PrepareSeries(Series& s, PanelGeometry& g) {
  for (;;) {
    ResetGeometry(g);
    GetParameters(s);
    StartSeries(s, SeedFromClock(seconds()));
    g.x_count = g.left2;
    g.current_color = 0;
    const Next next = BigPop(s, g);
    if (next != Next::Restart) return next;
    kit::cleardevice();
  }
}

// The runs of the series on the live panels. False when the window was closed meanwhile.
bool RunOnPanels(Series& s, PanelGeometry& g) {
  s.start = seconds();
  SetUpGraph(s, g);
  kit::setcolor(g.current_color);
  LivePanels sink{s, g, seconds};
  return RunSeries(s, sink);
}

// Writes the report; a report that could not be written is said on standard error too.
SavedAnalysis SaveAnalysis(const Series& s) {
  SavedAnalysis saved = SaveAnalysisIn(".", s, StampNow());
  if (!saved.ok) std::fprintf(stderr, "kirveth:%s\n", AnalysisFailureLine(saved).c_str());
  return saved;
}

// The program's steps; returns its exit status.
int Run() {
  if (!init()) return 1;
  PanelGeometry g = MakeGeometry(layout.top1, layout.top2, layout.height, layout.width);
  Series& s = series;
  if (PrepareSeries(s, g) == Next::Quit) return 0;
  if (!RunOnPanels(s, g)) return 0;  // the window was closed
  ComputeStatistics(s, s.num, seconds());
  ShowSummary(s, SaveAnalysis(s));
  return 0;
}

}  // namespace
}  // namespace kirveth

// The command line is ignored.
int main() {
  const char* reproduction = std::getenv("KIRVETH_REPRODUCTION");
  if (!kirveth::ChooseReproductionPath(reproduction))
    std::fprintf(stderr,
                 "kirveth: KIRVETH_REPRODUCTION=%s is not known (accepted: %s); using the "
                 "default\n",
                 reproduction, kirveth::kReproductionPathNames);
  int status = 0;
  try {
    status = kirveth::Run();
  } catch (const kirveth::EndProgram& end) {
    status = end.status;
  }
  kit::closegraph(1);
  return status;
}
