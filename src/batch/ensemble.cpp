// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/ensemble.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/one_run.h"
#include "engine/statistics.h"
#include "files/new_file.h"
#include "reporting/clock.h"
#include "reporting/runs.h"

namespace kirveth::batch {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The generation loop's sink: no display; the stop flag is read and the progress counter
// fed after about the same work whatever the site count (a generation of many sites is long,
// one of few sites short).
struct BatchSink {
  // The organisms between two reads of the stop flag: some milliseconds of one core.
  static constexpr u64 kWorkBetweenChecks = u64{1} << 22;

  std::atomic<bool>* stop;
  std::atomic<u64>* progress;
  u64 work_per_generation = 1;  // organisms of a generation, at most (about 4 x sites)
  u32 pending = 0;
  u64 work = 0;

  bool yield() {
    ++pending;
    work += work_per_generation;
    if (work < kWorkBetweenChecks) return false;
    progress->fetch_add(pending, std::memory_order_relaxed);
    pending = 0;
    work = 0;
    return stop->load(std::memory_order_relaxed);
  }
  bool next_column() { return false; }
  void plot_point(u64, u64) {}
  void mark_run_end(RunEnd) {}
  void flush() {
    progress->fetch_add(pending, std::memory_order_relaxed);
    pending = 0;
  }
};

// The same with a per-run limit: a run still going after `limit` generations is held. A type
// of its own, so that the series without a limit run the generation loop unchanged.
struct LimitedSink : BatchSink {
  u32 limit;
  u32 run_limit() const { return limit; }
};

// The starts a series keeps before it hands them to its group's count: 2 MiB.
constexpr std::size_t kStartsHandedOn = std::size_t{1} << 18;

class Ensemble {
 public:
  Ensemble(const EnsembleSetup& setup, std::atomic<bool>& stop)
      : setup_(setup),
        stop_(stop),
        count_(static_cast<u32>(setup.tasks.size())),
        buffers_(count_, nullptr),
        done_(count_, 0),
        histograms_(count_) {
    out_.series.resize(count_);
    std::vector<u32> budgets(setup.groups, 1);
    for (const Task& t : setup.tasks) budgets.at(t.group) = t.base->max;
    for (const u32 budget : budgets)
      out_.groups.push_back({TimeHistogram(budget), TimeHistogram(budget), std::nullopt, false});
    // The program's source: every group's finished runs counted by their starts.
    starts_.resize(setup.groups);
    left_in_group_.assign(setup.groups, 0);
    for (const Task& t : setup.tasks) {
      ++left_in_group_[t.group];
      if (t.source == RandomSource::Classic && !starts_[t.group])
        starts_[t.group] = std::make_unique<RunStarts>();
    }
    window_ = std::max<u32>(4 * setup.jobs, 16);
  }

  EnsembleOutcome Run() {
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    const unsigned jobs = std::max(1u, std::min<unsigned>(setup_.jobs, count_));
    for (unsigned j = 0; j < jobs; ++j) {
      try {
        workers.emplace_back([this] { Work(); });
      } catch (const std::system_error& e) {
        // No thread to be had (a memory or process limit): the jobs that started do the
        // work; with none the ensemble fails, said.
        if (workers.empty()) {
          out_.error = std::string("cannot start a job: ") + e.what();
          return std::move(out_);
        }
        break;
      }
    }
    out_.jobs = static_cast<unsigned>(workers.size());

    u64 total = 0;
    for (const Task& t : setup_.tasks) total += t.base->max;
    std::unique_lock lock(mutex_);
    while (emitted_ < count_) {
      changed_.wait_for(lock, std::chrono::milliseconds(200),
                        [&] { return done_[emitted_] || Stopped(); });
      if (Stopped()) break;
      while (emitted_ < count_ && done_[emitted_]) {
        lock.unlock();
        const bool ok = Emit(emitted_);
        lock.lock();
        if (!ok) break;
        ++emitted_;
        changed_.notify_all();
      }
      if (!out_.error.empty()) break;
      if (setup_.progress && emitted_ < count_) {
        lock.unlock();
        setup_.progress(progress_.load(), total, SecondsSince(start));
        lock.lock();
      }
    }
    if (emitted_ < count_) {
      stop_ = true;
      if (out_.error.empty()) out_.error = "interrupted";
    }
    changed_.notify_all();
    lock.unlock();
    for (std::thread& t : workers) t.join();
    for (std::FILE*& f : buffers_)
      if (f) std::fclose(f), f = nullptr;
    out_.wall_seconds = SecondsSince(start);
    if (setup_.progress && out_.error.empty())
      setup_.progress(progress_.load(), total, out_.wall_seconds);
    return std::move(out_);
  }

 private:
  bool Stopped() const { return stop_.load() || !out_.error.empty(); }

  // A failure of the per-run file or of the analysis files: said once, and the series go on
  // without that file.
  void DropRows(const std::string& error) {
    std::lock_guard guard(mutex_);
    if (out_.rows_error.empty()) out_.rows_error = error;
    rows_off_ = true;
  }

  // Records the first error; every series then stops. Returns false, for the caller to pass on.
  bool Fail(const std::string& error) {
    std::lock_guard guard(mutex_);
    if (out_.error.empty()) out_.error = error;
    changed_.notify_all();
    return false;
  }

  void Work() {
    auto s = std::make_unique<Series>();
    for (;;) {
      u32 i = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return Stopped() || next_ >= count_ || next_ < emitted_ + window_; });
        if (Stopped() || next_ >= count_) return;
        i = next_++;
      }
      bool ran = false;
      try {
        ran = RunOne(i, *s);
      } catch (const std::bad_alloc&) {
        Fail(setup_.jobs > 1 ? "not enough memory for a series (fewer --jobs need less)"
                             : "not enough memory for a series");
      }
      if (!ran) return;
      std::lock_guard guard(mutex_);
      done_[i] = 1;
      changed_.notify_all();
    }
  }

  bool RunOne(u32 i, Series& s) {
    SeriesResult& r = out_.series[i];
    const Task& task = setup_.tasks[i];
    r.seed = task.seed;
    std::FILE* rows = nullptr;
    if (setup_.csv && !rows_off_.load()) {
      rows = AnonymousFile(setup_.scratch_dir);
      if (!rows)
        DropRows("cannot make a scratch file in " + setup_.scratch_dir + ": " +
                 std::strerror(errno));
      buffers_[i] = rows;
    }

    s = *task.base;
    StartDraws(s, r.seed, task.source, task.stream, task.engine);
    r.source = task.source;
    r.engine = task.engine;
    r.stream = task.stream;
    RunStarts* const group_starts = starts_[task.group].get();
    std::vector<u64> starts;  // handed to the group's count a few hundred thousand at a time
    histograms_[i] = std::make_unique<GroupHistograms>(
        GroupHistograms{TimeHistogram(s.max), TimeHistogram(s.max), std::nullopt, false});
    GroupHistograms& lengths = *histograms_[i];
    s.ma = 1;
    const u64 work_per_generation = 4 * static_cast<u64>(std::max<i32>(s.num, 1));
    const Clock::time_point start = Clock::now();
    auto run_series = [&](auto& sink) {
      sink.work_per_generation = work_per_generation;
      const bool ran = RunSeriesReporting(s, sink, [&](const RunRow& row) {
        if (row.end == RunEnd::Takeover) {
          r.takeover_times.Add(row.generations);
          lengths.takeovers.Add(row.generations);
        } else if (row.end == RunEnd::Dieout) {
          r.dieout_times.Add(row.generations);
          lengths.dieouts.Add(row.generations);
        } else if (row.end == RunEnd::Held) {
          ++r.held;
        }
        // A held run, like one in progress, is not among the finished runs counted distinct.
        if (group_starts && row.end != RunEnd::InProgress && row.end != RunEnd::Held) {
          starts.push_back(RunStartKey(row.start, row.end == RunEnd::Takeover ? 0
                                                  : row.end == RunEnd::Dieout ? 1
                                                                              : 2));
          if (starts.size() >= kStartsHandedOn) group_starts->Add(starts);
        }
        if (rows) WriteRunRow(rows, row);
      });
      if (ran) sink.flush();
      return ran;
    };
    if (setup_.run_limit) {
      LimitedSink sink{{&stop_, &progress_}, setup_.run_limit};
      if (!run_series(sink)) return false;
    } else {
      BatchSink sink{&stop_, &progress_};
      if (!run_series(sink)) return false;
    }
    if (group_starts) group_starts->Add(starts);
    r.seconds = SecondsSince(start);
    s.start = 0.0;
    ComputeStatistics(s, s.num, r.seconds);
    r.st = s;
    r.randint = s.randint;
    r.blocks = s.blocks;
    r.draws = s.draws;
    if (rows && (std::fflush(rows) != 0 || std::ferror(rows)))
      DropRows(std::string("cannot keep the rows of a series: ") + std::strerror(errno));
    return true;
  }

  // Hands series i on: its rows to the per-run file, its analysis file to the report folder.
  bool Emit(u32 i) {
    SeriesResult& r = out_.series[i];
    GroupHistograms& group = out_.groups[setup_.tasks[i].group];
    group.takeovers.AddAll(histograms_[i]->takeovers);
    group.dieouts.AddAll(histograms_[i]->dieouts);
    histograms_[i].reset();
    // The group's series run in task order, one after the other: with its last, its distinct
    // runs are counted, and the memory that counted them is given back.
    const u32 g = setup_.tasks[i].group;
    if (--left_in_group_[g] == 0 && starts_[g]) {
      group.distinct = starts_[g]->Count();
      group.no_memory_for_starts = !group.distinct;
      starts_[g].reset();
    }
    if (std::FILE* rows = buffers_[i]; rows && rows_off_.load()) {
      std::fclose(rows);
      buffers_[i] = nullptr;
    }
    if (std::FILE* rows = buffers_[i]) {
      std::rewind(rows);
      char chunk[1 << 16];
      std::size_t got = 0;
      while ((got = std::fread(chunk, 1, sizeof chunk, rows)) > 0)
        if (std::fwrite(chunk, 1, got, setup_.csv) != got) break;
      const bool ok = !std::ferror(rows) && !std::ferror(setup_.csv);
      std::fclose(rows);
      buffers_[i] = nullptr;
      if (!ok) DropRows(std::string("cannot write the per-run file: ") + std::strerror(errno));
    }
    if (!setup_.report_dir.empty() && out_.report_error.empty()) {
      if (!report_) report_ = std::make_unique<Series>();
      *report_ = *setup_.tasks[i].base;
      report_->seed = r.seed;
      static_cast<RunStatistics&>(*report_) = r.st;
      const SavedAnalysis saved = SaveAnalysisIn(setup_.report_dir, *report_, StampNow());
      if (saved.ok) {
        r.report = saved.name;
      } else {
        std::lock_guard guard(mutex_);
        out_.report_error = "cannot write the analysis file " + setup_.report_dir + "/" +
                            saved.name + ": " + saved.error;
      }
    }
    return true;
  }

  const EnsembleSetup& setup_;
  std::atomic<bool>& stop_;
  const u32 count_;
  std::atomic<u64> progress_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  EnsembleOutcome out_;
  std::vector<std::FILE*> buffers_;    // each series' rows until its turn
  std::atomic<bool> rows_off_{false};  // the per-run file failed: no more rows are kept
  std::vector<char> done_;
  std::vector<std::unique_ptr<GroupHistograms>> histograms_;  // each series' own, until its turn
  std::vector<std::unique_ptr<RunStarts>> starts_;            // each group's, until its last series
  std::vector<u32> left_in_group_;                            // its series not yet handed on
  u32 next_ = 0;                                              // the next series to start
  u32 emitted_ = 0;                                           // series handed on so far
  u32 window_ = 16;  // how far the started series may run ahead
  std::unique_ptr<Series> report_;
};

}  // namespace

EnsembleOutcome RunEnsemble(const EnsembleSetup& setup, std::atomic<bool>& stop) {
  return Ensemble(setup, stop).Run();
}

}  // namespace kirveth::batch
