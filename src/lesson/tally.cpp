// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "theory/theory.h"
#include "theory/theory_json.h"

namespace kirveth::lesson {
namespace {

using json = nlohmann::ordered_json;

// An estimate that does not exist yet becomes JSON null, so the page can tell it from a real 0.
json OrNull(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// The share of the proportion by which leaving out the run cut off at the budget must move it
// for the lesson to say so.
constexpr double kShortEffect = 0.01;

// Per genotype in the printed order 22, 12, 11, as kirveth-batch's document has them.
json Genotypes(const double (&v)[3]) { return {{"22", v[2]}, {"12", v[0]}, {"11", v[1]}}; }

json MeanObject(const MeanError& m) { return {{"mean", OrNull(m.mean)}, {"se", OrNull(m.se)}}; }

// The mean time and its standard error, from the exact sums.
json TimesObject(const TimeSums& t) { return MeanObject(MeanAndError(t.count, t.sum, t.squares)); }

}  // namespace

std::string TheoryJson(const Parameters& par, const Wording* shown) {
  const Theory th = Predict(par);
  json doc = {{"parameters",
               {{"sites", static_cast<u32>(par.num)},
                {"generations", par.max},
                {"seed", par.seed},
                {"delay", par.delay},
                {"deviations", {par.fit[0] - 100, par.fit[1] - 100}},
                {"fitness", Genotypes(par.fit)},
                {"fertility", Genotypes(par.w)}}},
              {"theory", ToJson(th)}};
  if (shown) doc["shown"] = ShownJson(th, *shown);
  return doc.dump();
}

Tally::RowText::RowText() : out(open_memstream(&text, &size)) {}

Tally::RowText::~RowText() {
  if (out) std::fclose(out);
  std::free(text);
}

std::string Tally::RowText::Take() {
  if (!out) return {};
  std::fflush(out);
  std::string taken(text, size);
  std::fclose(out);
  std::free(text);
  text = nullptr;
  size = 0;
  out = open_memstream(&text, &size);
  return taken;
}

void Tally::SeriesBegan(const Series& s) {
  const u64 version = version_, series = series_;
  const Wording* shown = shown_;
  *this = Tally(shown);
  theory_ = TheoryJson(static_cast<const Parameters&>(s), shown_);
  budget_ = s.max;
  finishes_last_run_ = FinishesLastRun(s);
  for (TimeHistogram& h : histogram_) h = TimeHistogram(s.max);
  if (rows_->out) std::fputs(kRunsHeader, rows_->out);
  version_ = version + 1;
  series_ = series + 1;
}

void Tally::RunEnded(const Series&, const RunRow& row) {
  ++runs_;
  if (rows_->out) WriteRunRow(rows_->out, row);
  const int end = static_cast<int>(row.end);
  if (end < 4) ++counts_[end];
  generations_ += row.generations;
  if (row.end == RunEnd::Takeover || row.end == RunEnd::Dieout) {
    const int k = row.end == RunEnd::Takeover ? 0 : 1;
    times_[k].Add(row.generations);
    histogram_[k].Add(row.generations);
    if (k == 1 && row.generations > kSlowDieout) ++slow_dieouts_;
    const u64 ended = counts_[0] + counts_[1];
    if (ended == next_point_) {
      history_.push_back({ended, counts_[0]});
      next_point_ = std::max(ended + 1, ended + ended / 10);
    }
  }
  ++version_;
}

std::string Tally::StateJson() const {
  const u64 takeovers = counts_[static_cast<int>(RunEnd::Takeover)];
  const u64 dieouts = counts_[static_cast<int>(RunEnd::Dieout)];
  const Proportion p = TakeoverProportion(takeovers, dieouts);
  json doc = {{"runs", runs_},
              {"takeovers", takeovers},
              {"dieouts", dieouts},
              {"slow_dieouts", slow_dieouts_},
              {"crashes", counts_[static_cast<int>(RunEnd::Crash)]},
              {"runs_in_progress", counts_[static_cast<int>(RunEnd::InProgress)]},
              {"ended_runs", p.ended},
              {"generations", generations_},
              {"budget", budget_},
              {"complete", budget_ > 0 && generations_ >= budget_},
              {"takeover_proportion", OrNull(p.value)},
              {"wilson95", p.value ? json{p.wilson.low, p.wilson.high} : json(nullptr)},
              // As kirveth-batch writes them, for the page to typeset.
              {"takeover_proportion_text", p.value ? json(ChanceText(*p.value)) : json(nullptr)},
              {"wilson95_text",
               p.value ? json{ChanceText(p.wilson.low), ChanceText(p.wilson.high)} : json(nullptr)},
              {"takeover_time", TimesObject(times_[0])},
              {"dieout_time", TimesObject(times_[1])}};

  // The run still going when the budget is spent: finished with the long source; cut off and
  // left out with the program's, where it biases a short series.
  json last = {{"finished", finishes_last_run_}};
  const MeanError takeover_time = MeanAndError(times_[0].count, static_cast<double>(times_[0].sum),
                                               static_cast<double>(times_[0].squares));
  if (!finishes_last_run_ && p.value && takeover_time.mean && runs_ > 0 && budget_ > 0) {
    const double effect =
        ExpectedCutOffEffect(*p.value, *takeover_time.mean,
                             static_cast<double>(generations_) / static_cast<double>(runs_),
                             static_cast<double>(budget_));
    last["proportion_effect"] = effect;
    // Short: the effect reaches 1% of the proportion, which many such series pooled (as a
    // class may pool its series) would show, since more series do not shrink it.
    last["short"] = std::fabs(effect) >= kShortEffect * *p.value;
  }
  doc["last_run"] = std::move(last);

  // The estimate as it was when fewer runs had ended, and as it is now.
  json history = json::array();
  auto point = [&](u64 ended, u64 took) {
    const Proportion h = TakeoverProportion(took, ended - took);
    history.push_back({ended, *h.value, h.wilson.low, h.wilson.high});
  };
  for (const Point& h : history_) point(h.ended, h.takeovers);
  if (p.ended > 0 && (history_.empty() || history_.back().ended != p.ended))
    point(p.ended, takeovers);
  doc["history"] = std::move(history);

  // Both histograms over the same bins, up to the last that either uses, with the height of
  // each bar: its runs per generation of the bin, since the bins widen with the length.
  std::size_t used = 0;
  for (const TimeHistogram& h : histogram_)
    for (std::size_t b = h.counts.size(); b > used; --b)
      if (h.counts[b - 1] != 0) {
        used = b;
        break;
      }
  json edges = json::array();
  for (std::size_t b = 0; b <= used; ++b) edges.push_back(TimeBinStart(static_cast<u32>(b)));
  json histograms = {{"edges", edges}};
  const char* names[2] = {"takeover", "dieout"};
  for (int k = 0; k < 2; ++k) {
    json counts = json::array(), rates = json::array();
    for (std::size_t b = 0; b < used; ++b) {
      const u64 n = b < histogram_[k].counts.size() ? histogram_[k].counts[b] : 0;
      counts.push_back(n);
      const double width = static_cast<double>(TimeBinStart(static_cast<u32>(b + 1))) -
                           static_cast<double>(TimeBinStart(static_cast<u32>(b)));
      rates.push_back(static_cast<double>(n) / width);
    }
    histograms[names[k]] = std::move(counts);
    histograms[std::string(names[k]) + "_rate"] = std::move(rates);
  }
  doc["histograms"] = std::move(histograms);
  return doc.dump();
}

std::string Tally::TakeRunsCsv() { return rows_->Take(); }

}  // namespace kirveth::lesson
