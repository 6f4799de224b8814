// kirveth-batch: series of the simulation without a window.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "batch/csv_output.h"
#include "batch/ensemble.h"
#include "batch/figures.h"
#include "batch/json_output.h"
#include "batch/options.h"
#include "batch/progress.h"
#include "batch/shards.h"
#include "batch/sweep.h"
#include "batch/text_output.h"
#include "engine/reproduction.h"
#include "engine/statistics.h"
#include "reporting/clock.h"
#include "reporting/runs.h"

namespace {

using namespace kirveth;
using namespace kirveth::batch;

std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) {
  g_signal = sig;
  g_stop.store(true);
}

void InstallSignals() {
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A file size limit makes a write fail (and the files be cleaned up) rather than kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // The other signals that end the program (a dropped ssh session, a closed pipe) remove
  // the scratch files first.
  RemoveScratchFilesOnSignals();
}

int Refuse(const std::string& message, const char* who = "kirveth-batch") {
  std::cerr << who << ": " << message << "\n";
  return 2;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A directory that the analysis files can be created in, tried by creating one scratch file.
std::optional<std::string> CheckReportDir(const std::string& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0)
    return "--report: cannot use '" + dir + "': " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "--report: '" + dir + "' is not a directory";
  NewFile probe;
  if (auto error = probe.OpenScratch(dir))
    return "--report: cannot write into '" + dir + "': " + *error;
  return std::nullopt;
}

// The cores this process may run on (as taskset, a batch system's cpuset or a container
// sets them), or every core when that cannot be told.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Generations done of all series, the rate and the time left, on one line of a terminal.
void DrawProgress(u64 done, u64 total, double seconds) {
  std::fprintf(stderr, "\r%s ", ProgressLine(done, total, seconds).c_str());
  if (done >= total) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

// The per-point file and the picture, opened before anything runs so that a name that is
// taken is refused at once.
struct Products {
  NewFile points, plot;

  std::optional<std::string> Open(const std::string& points_csv, const std::string& picture) {
    if (!points_csv.empty())
      if (auto e = points.Open("--points", points_csv)) return e;
    if (!picture.empty())
      if (auto e = plot.Open("--plot", picture)) return e;
    return std::nullopt;
  }

  // Writes them, then the text or JSON on standard output, whatever became of the files:
  // the results are never lost to a file that could not be made. 1 when a file failed.
  int Write(const RunPlan& plan, const std::vector<Point>& pts, const Results& results,
            bool json, const char* who) {
    int code = 0;
    auto fail = [&](const std::string& message) {
      std::cerr << who << ": " << message << "\n";
      code = 1;
    };
    if (points.file()) {
      WritePointsCsv(points.file(), plan, pts, results);
      if (auto e = points.Finish("the per-point file")) fail(*e);
    }
    if (plot.file()) {
      if (auto e = DrawRun(plot.path(), plot.file(), plan, pts, results)) {
        fail("cannot draw the picture '" + plot.path() + "': " + *e);
        plot.Abandon();
      } else if (auto e = plot.Finish("the picture")) {
        fail(*e);
      }
    }
    if (json)
      std::cout << ToJson(plan, pts, results).dump(2) << "\n";
    else
      PrintText(std::cout, plan, pts, results);
    return code;
  }
};

// The exit code once the results are printed: `code` (a file that failed), or 1 when standard
// output could not take them.
int Finish(const char* who, int code = 0) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << who << ": cannot write the results to standard output\n";
    return 1;
  }
  return code;
}

// After --help or --version: their text is the output, and its loss is an error.
int AnswerWritten() {
  errno = 0;
  std::cout.flush();
  if (std::cout) return 0;
  const int error = errno;
  std::cerr << "kirveth-batch: cannot write to standard output"
            << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  return 1;
}

int Merge(const MergeOptions& options) {
  const char* who = "kirveth-batch merge";
  Merged merged;
  if (auto error = MergeShards(options.files, merged)) return Refuse(*error, who);
  InstallSignals();
  Products products;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error, who);
  const int code = products.Write(merged.plan, merged.points, merged.results, options.json, who);
  return Finish(who, code);
}

int Run(const Options& options) {
  RunPlan plan;
  plan.sites = options.sites;
  plan.deviations = options.deviations;
  plan.generations = options.generations;
  plan.series = options.series;
  plan.reports = !options.report_dir.empty();
  plan.run_limit = options.run_limit;
  plan.first_seed = SeriesSeed(options.seed);
  plan.random = options.random;
  std::vector<Point> points;
  if (auto error = MakePoints(plan, points)) return Refuse(*error);

  // Before any file is made, so that an interruption always cleans up.
  InstallSignals();

  if (plan.reports)
    if (auto error = CheckReportDir(options.report_dir)) return Refuse(*error);
  RunsFile runs;
  if (!options.runs_csv.empty())
    if (auto error = runs.Open(options.runs_csv)) return Refuse(*error);
  Products products;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error);

  const unsigned jobs =
      options.jobs ? options.jobs : std::min(UsableCores(), kMaxJobs);
  const TaskRange range = options.shard ? ShardTasks(plan.SeriesCount(), *options.shard)
                                        : TaskRange{0, plan.SeriesCount()};

  EnsembleSetup setup;
  setup.tasks = MakeTasks(plan, points, range);
  setup.groups = plan.PointCount();
  setup.jobs = jobs;
  setup.run_limit = options.run_limit;
  setup.report_dir = options.report_dir;
  setup.csv = runs.file();
  setup.scratch_dir = DirectoryOf(options.runs_csv);
  if (::isatty(STDERR_FILENO)) setup.progress = DrawProgress;

  EnsembleOutcome outcome = RunEnsemble(setup, g_stop);
  if (!outcome.error.empty()) {
    if (setup.progress) std::fprintf(stderr, "\n");
    if (g_signal != 0) {
      std::cerr << "kirveth-batch: interrupted (seed " << plan.first_seed
                << "); nothing more written\n";
      return 128 + g_signal;
    }
    std::cerr << "kirveth-batch: " << outcome.error << " (seed " << plan.first_seed << ")\n";
    return 1;
  }
  // A per-run file or an analysis file that cannot be completed is said, and the results
  // still printed.
  int code = 0;
  if (!outcome.report_error.empty()) {
    std::cerr << "kirveth-batch: " << outcome.report_error << "; the analysis files after it "
              << "were not written\n";
    code = 1;
  }
  if (!outcome.rows_error.empty()) {
    std::cerr << "kirveth-batch: --runs: " << outcome.rows_error << "; no per-run file made\n";
    runs.Abandon();
    code = 1;
  } else if (runs.file()) {
    if (auto error = runs.Finish()) {
      std::cerr << "kirveth-batch: " << *error << "\n";
      code = 1;
    }
  }

  Results results = Gather(plan, std::move(outcome), range);
  results.timing.jobs =
      static_cast<unsigned>(std::min<u64>(jobs, std::max<u64>(1, range.end - range.begin)));
  if (options.shard) {
    std::cout << ShardJson(plan, *options.shard, range, results, results.timing.jobs).dump()
              << "\n";
  } else if (products.Write(plan, points, results, options.json, "kirveth-batch") != 0) {
    code = 1;
  }
  return Finish("kirveth-batch", code);
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = ParseOptions(argc, argv, std::cout, std::cerr);
  if (parsed.merge) return Merge(*parsed.merge);
  if (!parsed.options) return parsed.exit_code == 0 ? AnswerWritten() : parsed.exit_code;
  const char* reproduction = std::getenv("KIRVETH_REPRODUCTION");
  if (!ChooseReproductionPath(reproduction))
    std::cerr << "kirveth-batch: KIRVETH_REPRODUCTION=" << reproduction
              << " is not known (accepted: " << kReproductionPathNames << "); using the default\n";
  return Run(*parsed.options);
}
