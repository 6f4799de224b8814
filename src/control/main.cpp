// SPDX-License-Identifier: GPL-3.0-or-later
// The program: one window, one series from the dialogue to the summary.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/reproduction_setting.h"
#include "console/console.h"
#include "control/dialogue.h"
#include "control/layout.h"
#include "control/options.h"
#include "display/big_pop.h"
#include "display/panels.h"
#include "engine/one_run.h"
#include "engine/parameters.h"
#include "engine/statistics.h"
#include "files/new_file.h"
#include "kit/graphics.h"
#include "language/language.h"
#include "reporting/analysis.h"
#include "reporting/clock.h"
#include "reporting/run_listener.h"
#include "reporting/runs.h"
#include "summary/summary.h"

namespace kirveth {
namespace {

// One series' state; static because the family-size tables are large.
Series series;

ProgramOptions options;
RunsFile runs;             // open when --runs was given
bool runs_failed = false;  // the per-run file could not be completed

// From the dialogue to the choice under the reference curve, again after every restart.
// Returns the choice: go on to the runs, or quit.
Next PrepareSeries(Series& s, PanelGeometry& g) {
  for (;;) {
    ResetGeometry(g);
    GetParameters(s, options.random, options.engine);
    const u32 seed = SeriesSeed(options.seed);
    StartSeries(s, seed, options.random, StreamNumber(seed, 0),
                ChosenEngine(options.engine, options.random, s.num));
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
  RunListener* listener = CurrentRunListener();
  if (!listener) {
    if (runs.file()) return RunSeriesWithRows(s, sink, runs.file());
    return RunSeries(s, sink);
  }
  listener->SeriesBegan(s);
  return RunSeriesReporting(s, sink, [&](const RunRow& row) {
    if (runs.file()) WriteRunRow(runs.file(), row);
    listener->RunEnded(s, row);
  });
}

// Writes the report; a report that could not be written is said on standard error too.
SavedAnalysis SaveAnalysis(const Series& s) {
  SavedAnalysis saved = SaveAnalysisIn(".", s, StampNow());
  if (!saved.ok) std::fprintf(stderr, "kirveth:%s\n", AnalysisFailureLine(saved).c_str());
  return saved;
}

// Gives the per-run file its name once the series is complete.
void FinishRuns() {
  if (!runs.file()) return;
  if (auto error = runs.Finish()) {
    std::fprintf(stderr, "kirveth: %s\n", error->c_str());
    runs_failed = true;
  }
}

// Takes the command line's choices before anything is opened. False after a bad option
// (said on standard error), for exit code 2.
bool Configure(const ProgramOptions& given) {
  options = given;
  ApplyToEnvironment(options);
  if (!options.runs_csv.empty() && IsAnalysisName(options.runs_csv, ".")) {
    std::fprintf(stderr,
                 "kirveth: --runs: '%s' is a name that the analysis files take (1000, 1001, "
                 "...) in this folder; name the per-run file otherwise\n",
                 options.runs_csv.c_str());
    return false;
  }
  // Scratch files that killed runs left where this one writes: removed, and said.
  std::vector<std::string> folders = {"."};
  if (!options.runs_csv.empty()) folders.push_back(FolderOf(options.runs_csv));
  if (const char* shots = std::getenv("KIRVETH_SNAPSHOTS"); shots && *shots)
    folders.push_back(shots);
  for (const std::string& said : ClearLeftScratchFiles(folders))
    std::fprintf(stderr, "kirveth: %s\n", said.c_str());
  if (!options.runs_csv.empty())
    if (auto error = runs.Open(options.runs_csv)) {
      std::fprintf(stderr, "kirveth: %s\n", error->c_str());
      return false;
    }
  return true;
}

// The program's steps; returns its exit status.
int Run() {
  // Chosen once, before the display is measured; kept to the end.
  kit::choose_presenter(kit::presenter_from_environment());
  if (!init()) return 1;
  PanelGeometry g = MakeGeometry(layout.top1, layout.top2, layout.height, layout.width);
  Series& s = series;
  if (PrepareSeries(s, g) == Next::Quit) return 0;
  if (!RunOnPanels(s, g)) return 0;  // the window was closed
  ComputeStatistics(s, s.num, seconds());
  const SavedAnalysis saved = SaveAnalysis(s);
  FinishRuns();
  ShowSummary(s, saved);
  return 0;
}

}  // namespace
}  // namespace kirveth

namespace {

// Standard descriptors that the program was started without are opened on /dev/null, so
// that a file opened later (the font) cannot become its input or output: a closed input is
// then the end of input, a closed output takes the text and keeps it nowhere.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened > 2) ::close(opened);  // the lowest free descriptor is always `fd`
    }
}

// After --help or --version: their text is the program's output, and its loss is an error.
int AnswerWritten() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fprintf(stderr, "kirveth: cannot write to standard output%s%s\n", error ? ": " : "",
               error ? std::strerror(error) : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  // The user's language for the text the window shows (options and messages on standard
  // error stay English, as kirveth-batch's do).
  kirveth::language::Start();
  // A file-size limit makes a write of the report or a snapshot fail as a write, said as
  // such, rather than end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // The signals that end the program without a word (a dropped session, a closed pipe)
  // remove the per-run file's scratch file first.
  kirveth::RemoveScratchFilesOnSignals();
  const auto parsed = kirveth::ParseProgramOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exit_code == 0 ? AnswerWritten() : parsed.exit_code;
  if (!kirveth::Configure(*parsed.options)) return 2;
  kirveth::cli::ChooseReproductionFromEnvironment("kirveth");
  int status = 0;
  try {
    status = kirveth::Run();
  } catch (const kirveth::EndProgram& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    // Memory that runs out (a population too large for the address space given) is said,
    // and leaves no file: the per-run file's scratch file goes with it.
    kirveth::runs.Abandon();
    kirveth::RemoveScratchFiles();
    kit::closegraph(1);
    std::fprintf(stderr, "kirveth: not enough memory for the series\n");
    return 1;
  }
  kit::closegraph(1);
  if (status == 0 && kirveth::runs_failed) status = 1;
  // A series that did not complete (the window closed, SIGINT or SIGTERM, the user's quit)
  // makes no per-run file: said, with the exit status of the closed window.
  if (kirveth::runs.file()) {
    kirveth::runs.Abandon();
    std::fprintf(stderr, "kirveth: --runs: the series did not complete; '%s' was not written\n",
                 kirveth::options.runs_csv.c_str());
  }
  // Without a window the transcript is the program's output: its loss is an error.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kirveth: cannot write the transcript to standard output\n");
    if (status == 0) status = 1;
  }
  return status;
}
