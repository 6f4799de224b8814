// kirveth-batch: series of the simulation without a window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "reporting/clock.h"
#include "reporting/runs.h"
#include "batch/ensemble.h"
#include "batch/options.h"
#include "batch/output.h"
#include "engine/poisson.h"
#include "engine/reproduction.h"
#include "engine/statistics.h"

namespace {

using namespace kirveth;
using namespace kirveth::batch;

std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) {
  g_signal = sig;
  g_stop.store(true);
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
  std::string probe = dir + "/.kirveth-batch-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return "--report: cannot write into '" + dir + "': " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

// Generations done of all series, the rate and the time left, on one line of a terminal.
void DrawProgress(u64 done, u64 total, double seconds) {
  const double share = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int width = 30, filled = static_cast<int>(share * width);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0.0;
  std::fprintf(stderr, "\r[%.*s%*s] %5.1f%%  %.1fM of %.1fM generations  %.2fM/s  %d:%02d left ",
               filled, "##############################", width - filled, "", 100 * share,
               static_cast<double>(done) / 1e6, static_cast<double>(total) / 1e6, rate / 1e6,
               static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  if (done >= total) std::fprintf(stderr, "\r%*s\r", 90, "");
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = ParseOptions(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exit_code;
  const Options& options = *parsed.options;
  const char* reproduction = std::getenv("KIRVETH_REPRODUCTION");
  if (!ChooseReproductionPath(reproduction))
    std::cerr << "kirveth-batch: KIRVETH_REPRODUCTION=" << reproduction
              << " is not known (accepted: " << kReproductionPathNames << "); using the default\n";

  auto base = std::make_unique<Series>();
  if (auto error = MakeParameters(options, *base)) {
    std::cerr << "kirveth-batch: " << *error << "\n";
    return 2;
  }
  ResetStatistics(*base);
  Poisson(*base, *base);

  // Before any file is made, so that an interruption always cleans up.
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A file size limit makes a write fail (and the files be cleaned up) rather than kill.
  std::signal(SIGXFSZ, SIG_IGN);

  if (!options.report_dir.empty())
    if (auto error = CheckReportDir(options.report_dir)) {
      std::cerr << "kirveth-batch: " << *error << "\n";
      return 2;
    }
  RunsFile runs;
  if (!options.runs_csv.empty())
    if (auto error = runs.Open(options.runs_csv)) {
      std::cerr << "kirveth-batch: " << *error << "\n";
      return 2;
    }

  const u32 seed = SeriesSeed(options.seed);
  const unsigned jobs =
      options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());


  EnsembleSetup setup;
  setup.base = base.get();
  setup.first_seed = seed;
  setup.count = options.series;
  setup.jobs = jobs;
  setup.report_dir = options.report_dir;
  setup.csv = runs.file();
  setup.scratch_dir = DirectoryOf(options.runs_csv);
  if (::isatty(STDERR_FILENO)) setup.progress = DrawProgress;

  const EnsembleOutcome outcome = RunEnsemble(setup, g_stop);
  if (!outcome.error.empty()) {
    if (setup.progress) std::fprintf(stderr, "\n");
    if (g_signal != 0) {
      std::cerr << "kirveth-batch: interrupted (seed " << seed << "); nothing more written\n";
      return 128 + g_signal;
    }
    std::cerr << "kirveth-batch: " << outcome.error << " (seed " << seed << ")\n";
    return 1;
  }
  if (setup.csv)
    if (auto error = runs.Finish()) {
      std::cerr << "kirveth-batch: " << *error << "\n";
      return 1;
    }

  const unsigned used = std::min<unsigned>(jobs, options.series);
  if (options.json)
    std::cout << ToJson(options, *base, seed, used, outcome).dump(2) << "\n";
  else
    PrintText(std::cout, options, *base, seed, used, outcome);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "kirveth-batch: cannot write the results to standard output\n";
    return 1;
  }
  return 0;
}
