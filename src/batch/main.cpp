// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch: series of the simulation without a window.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "batch/csv_output.h"
#include "batch/ensemble.h"
#include "batch/figures.h"
#include "batch/json_output.h"
#include "batch/memory.h"
#include "batch/options.h"
#include "batch/progress.h"
#include "batch/shards.h"
#include "batch/stop.h"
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
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SIGINT ignored when the program starts (a job a script sent to the background, whose
  // shell keeps the terminal's Ctrl-C from it) stays ignored; SIGTERM still stops it.
  struct sigaction old_int {};
  if (::sigaction(SIGINT, nullptr, &old_int) != 0 || old_int.sa_handler != SIG_IGN)
    ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A file size limit makes a write fail (and the files be cleaned up) rather than kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // The other signals that end the program (a dropped ssh session, a closed pipe) remove
  // the scratch files first.
  RemoveScratchFilesOnSignals();
}

// Memory held back from the start in two blocks, given up one at a time when an allocation
// fails: the first lets the allocation be tried again (the JSON library's destructors
// allocate as they take a wide tree apart, and a destructor cannot fail), the second is
// given up with the failure, so that what the stack's unwinding runs still finds some.
// Without them a failure inside a parse or a tree's destruction ended the program in
// std::terminate. Their pages are never touched.
// Any thread may fail an allocation: each block is taken by one of them alone.
std::atomic<void*> g_reserve[2] = {nullptr, nullptr};
std::size_t g_reserve_size = 0;

// Called while no other thread runs.
void HoldBack(std::size_t bytes) {
  for (std::atomic<void*>& block : g_reserve) std::free(block.exchange(nullptr));
  for (std::atomic<void*>& block : g_reserve) block = std::malloc(bytes);
  g_reserve_size = g_reserve[0].load() && g_reserve[1].load() ? bytes : 0;
}

void OnNoMemory() {
  if (void* first = g_reserve[0].exchange(nullptr)) {
    std::free(first);
    return;  // tried again
  }
  std::free(g_reserve[1].exchange(nullptr));
  throw std::bad_alloc();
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
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return "--report: cannot use '" + dir + "': " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "--report: '" + dir + "' is not a directory";
  NewFile probe;
  if (auto error = probe.OpenScratch(dir))
    return "--report: cannot write into '" + dir + "': " + *error;
  return std::nullopt;
}

// With --runs every series that runs or waits for its turn keeps its rows in a scratch file
// of its own, at most four per job: the open-file limit is raised to what that needs where
// the hard limit allows, and a job count that cannot work is refused before anything runs.
std::optional<std::string> MakeRoomForFiles(unsigned jobs, bool rows) {
  if (!rows) return std::nullopt;
  const rlim_t need = static_cast<rlim_t>(std::max(4u * jobs, 16u)) + 64;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= need)
    return std::nullopt;
  struct rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0 && raised.rlim_cur >= need) return std::nullopt;
  return "--jobs: " + std::to_string(jobs) + " jobs with --runs need " + std::to_string(need) +
         " open files, more than this process may open (" +
         std::to_string(static_cast<unsigned long long>(limit.rlim_max)) + "); give fewer jobs";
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

// Writes what `print` makes to standard output as it is made, a piece at a time, each only
// once standard output can take it: an interrupt is heard while a large document is built,
// while it is printed and while a slow reader holds it up. False when the interrupt ended it;
// a write that failed leaves std::cout bad, for Finish to say.
template <class Print>
bool PrintResults(Print&& print) {
  std::cout.flush();
  DescriptorOutput buffer(STDOUT_FILENO, &g_stop);
  std::ostream out(&buffer);
  out.exceptions(std::ios::badbit);
  try {
    print(out);
    out.flush();
  } catch (const Interrupted&) {
    return false;
  } catch (const std::ios_base::failure&) {
    std::cout.setstate(std::ios::badbit);
  }
  return !g_stop.load();  // a write cut short by the signal
}

// The per-point file and the picture, opened before anything runs so that a name that is
// taken is refused at once.
struct Products {
  NewFile points, plot;
  bool residuals = false;  // the sweep picture as residuals

  std::optional<std::string> Open(const std::string& points_csv, const std::string& picture) {
    if (!points_csv.empty())
      if (auto e = points.Open("--points", points_csv)) return e;
    if (!picture.empty())
      if (auto e = plot.Open("--plot", picture)) return e;
    return std::nullopt;
  }

  // Writes them, then the text or JSON on standard output, whatever became of the files:
  // the results are never lost to a file that could not be made. 1 when a file failed.
  int Write(const RunPlan& plan, const std::vector<Point>& pts, const Results& results, bool json,
            const char* who) {
    int code = 0;
    auto fail = [&](const std::string& message) {
      std::cerr << who << ": " << message << "\n";
      code = 1;
    };
    // An interrupt between the outputs or while the results are printed ends the writing
    // there, the files not yet complete dropped.
    auto interrupted = [&] {
      if (!g_stop.load()) return false;
      points.Abandon();
      plot.Abandon();
      std::cerr << who << ": interrupted; the results are cut short\n";
      code = 128 + g_signal;
      return true;
    };
    if (points.file()) {
      WritePointsCsv(points.file(), plan, pts, results);
      if (interrupted()) return code;
      if (auto e = points.Finish("the per-point file")) fail(*e);
    }
    if (interrupted()) return code;
    if (plot.file()) {
      if (auto e = DrawRun(plot.path(), plot.file(), plan, pts, results, residuals)) {
        fail("cannot draw the picture '" + plot.path() + "': " + *e);
        plot.Abandon();
      } else if (auto e = plot.Finish("the picture")) {
        fail(*e);
      }
    }
    if (interrupted()) return code;
    PrintResults([&](std::ostream& out) {
      if (json) {
        out << std::setw(2) << ToJson(plan, pts, results, &g_stop) << "\n";  // as dump(2)
      } else {
        PrintText(out, plan, pts, results);
      }
    });
    interrupted();
    return code;
  }
};

// The exit code once the results are printed: `code` (a file that failed), or 1 when standard
// output could not take them.
int Finish(const char* who, int code = 0) {
  if (code >= 128) return code;  // interrupted, and said so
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

// A merge holds the shard documents' text and their parsed tree, about 10 times their
// compact text (the whole merge measured at 10.9 times, at 10 and at 90 MB); 9 times is
// the lower estimate.
constexpr u64 kParsedBytesPerShardByte = 9;

int Merge(const MergeOptions& options) {
  const char* who = "kirveth-batch merge";
  // The text is held whole; the tree grows with what is not blank (a document written over
  // many lines takes no more memory than its compact form).
  u64 text = 0, marks = 0;
  for (const std::string& file : options.files) {
    // Regular files alone: a pipe's text can be read only once, by the merge.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // said by the merge
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      text += static_cast<u64>(st.st_size);
      static char chunk[1 << 16];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        for (ssize_t k = 0; k < n; ++k)
          marks += chunk[k] != ' ' && chunk[k] != '\n' && chunk[k] != '\t' && chunk[k] != '\r';
    }
    ::close(fd);
  }
  const u64 need = text + marks * kParsedBytesPerShardByte;
  const MemoryRoom room = AvailableMemory();
  for (const auto& [limit, what] :
       {std::pair{room.address_space, "the address space this process may use (ulimit -v)"},
        std::pair{room.memory, "the memory and swap of this machine or its control group"}})
    if (limit != 0 && need > limit) {
      std::cerr << who << ": " << kNoMemoryForShards << ": their " << Bytes(text)
                << " need at least " << Bytes(need) << ", more than the " << Bytes(limit) << " of "
                << what << "\n";
      return 1;
    }
  // Enough for taking apart the tree of a document's widest list: 16 bytes an entry, and
  // merge refuses a list of more than 65,536 entries with under 128 bytes of text each.
  HoldBack(std::max<std::size_t>(g_reserve_size, static_cast<std::size_t>(text / 8)));
  // Before the shards are read, so that an interrupt ends a long read at once.
  InstallSignals();
  Merged merged;
  if (auto error = MergeShards(options.files, merged, &g_stop)) {
    if (g_stop.load()) {
      std::cerr << who << ": interrupted; nothing written\n";
      return 128 + g_signal;
    }
    if (*error == kNoMemoryForShards) {
      std::cerr << who << ": " << *error << "\n";
      return 1;
    }
    return Refuse(*error, who);
  }
  Products products;
  products.residuals = options.residuals;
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
  const TaskRange range = options.shard ? ShardTasks(plan.SeriesCount(), *options.shard)
                                        : TaskRange{0, plan.SeriesCount()};
  // A run that cannot fit in memory is refused now, not when its results are gathered; one
  // whose jobs cannot all fit runs on fewer.
  unsigned jobs = options.jobs ? options.jobs : std::min(UsableCores(), kMaxJobs);
  const JobsThatFit fit = FitJobs(
      RunMemoryNeed(plan, range.end - range.begin, options.json || options.shard),
      AvailableMemory(), static_cast<unsigned>(std::min<u64>(jobs, range.end - range.begin)));
  if (fit.error) return Refuse(*fit.error);
  // The results' JSON tree is taken apart with 16 bytes a series.
  if (options.json || options.shard)
    HoldBack(std::max<std::size_t>(g_reserve_size, 16 * (range.end - range.begin)));
  if (fit.jobs < std::min<u64>(jobs, range.end - range.begin)) {
    std::cerr << "kirveth-batch: " << fit.jobs << (fit.jobs == 1 ? " job" : " jobs")
              << " instead of " << jobs << ", as many as the memory allows\n";
    jobs = fit.jobs;
  }

  // Before any file is made, so that an interruption always cleans up.
  InstallSignals();

  if (plan.reports)
    if (auto error = CheckReportDir(options.report_dir)) return Refuse(*error);
  RunsFile runs;
  if (!options.runs_csv.empty())
    if (auto error = runs.Open(options.runs_csv)) return Refuse(*error);
  Products products;
  products.residuals = options.residuals;
  if (auto error = products.Open(options.points_csv, options.plot)) return Refuse(*error);

  if (auto error = MakeRoomForFiles(jobs, !options.runs_csv.empty())) return Refuse(*error);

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

  const unsigned started = outcome.jobs;  // fewer than asked when threads ran out
  Results results = Gather(plan, std::move(outcome), range);
  results.timing.jobs = static_cast<unsigned>(
      std::min<u64>(started ? started : jobs, std::max<u64>(1, range.end - range.begin)));
  if (options.shard) {
    const bool whole = PrintResults([&](std::ostream& out) {
      out << ShardJson(plan, *options.shard, range, results, results.timing.jobs, &g_stop)
          << "\n";  // compact, as dump()
    });
    if (!whole) {
      std::cerr << "kirveth-batch: interrupted; the results are cut short\n";
      return 128 + g_signal;
    }
  } else if (const int written =
                 products.Write(plan, points, results, options.json, "kirveth-batch")) {
    code = std::max(code, written);  // an interrupt's code over a file's failure
  }
  return Finish("kirveth-batch", code);
}

}  // namespace

int main(int argc, char** argv) {
  HoldBack(std::size_t{1} << 20);
  std::set_new_handler(OnNoMemory);
  // Memory that runs out is said, and the scratch files go with the objects that hold them.
  try {
    const Parsed parsed = ParseOptions(argc, argv, std::cout, std::cerr);
    if (parsed.merge) return Merge(*parsed.merge);
    if (!parsed.options) return parsed.exit_code == 0 ? AnswerWritten() : parsed.exit_code;
    const char* reproduction = std::getenv("KIRVETH_REPRODUCTION");
    if (!ChooseReproductionPath(reproduction))
      std::cerr << "kirveth-batch: KIRVETH_REPRODUCTION=" << reproduction
                << " is not known (accepted: " << kReproductionPathNames
                << "); using the default\n";
    return Run(*parsed.options);
  } catch (const std::bad_alloc&) {
    RemoveScratchFiles();
    std::cerr << "kirveth-batch: not enough memory\n";
    return 1;
  } catch (const std::system_error& e) {  // a thread or lock the system refused
    RemoveScratchFiles();
    std::cerr << "kirveth-batch: " << e.what() << "\n";
    return 1;
  }
}
