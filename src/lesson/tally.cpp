#include "lesson/tally.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "theory/theory.h"

namespace kirveth::lesson {
namespace {

// A small JSON writer: numbers to round-trip precision, null for what is not defined.
class Json {
 public:
  Json& Key(const char* key) {
    Comma();
    text_ += '"';
    text_ += key;
    text_ += "\":";
    fresh_ = true;
    return *this;
  }
  Json& Open(char bracket) {
    Comma();
    text_ += bracket;
    fresh_ = true;
    return *this;
  }
  Json& Close(char bracket) {
    text_ += bracket;
    fresh_ = false;
    return *this;
  }
  Json& Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return Raw(buf);
  }
  Json& Whole(u64 v) { return Raw(std::to_string(v).c_str()); }
  Json& Bool(bool v) { return Raw(v ? "true" : "false"); }
  Json& Maybe(const std::optional<double>& v) { return v ? Number(*v) : Raw("null"); }
  Json& String(const std::string& s) {
    Comma();
    text_ += '"';
    for (const char c : s) {
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        text_ += esc;
      } else {
        text_ += c;
      }
    }
    text_ += '"';
    fresh_ = false;
    return *this;
  }
  Json& Raw(const char* v) {
    Comma();
    text_ += v;
    fresh_ = false;
    return *this;
  }
  std::string Take() { return std::move(text_); }

 private:
  void Comma() {
    if (!fresh_ && !text_.empty()) text_ += ',';
    fresh_ = false;
  }
  std::string text_;
  bool fresh_ = true;
};

// Per genotype in the printed order 22, 12, 11, as kirveth-batch's document has them.
void Genotypes(Json& j, const char* key, const double (&v)[3]) {
  j.Key(key).Open('{');
  j.Key("22").Number(v[2]).Key("12").Number(v[0]).Key("11").Number(v[1]);
  j.Close('}');
}

void TheoryObject(Json& j, const Parameters& par) {
  const Theory th = Predict(par);
  const Branching& b = th.branching;
  j.Key("branching").Open('{');
  j.Key("cap_binds").Bool(b.cap_binds).Key("b").Number(b.b).Key("lambda").Number(b.lambda);
  j.Key("supercritical").Bool(b.supercritical);
  j.Key("extinction").Maybe(b.takeover ? std::optional<double>(b.extinction) : std::nullopt);
  j.Key("takeover").Maybe(b.takeover);
  j.Key("condition").String(BranchingCondition(b));
  j.Close('}');
  j.Key("s").Number(th.s).Key("haldane_2s").Maybe(th.haldane).Key("kimura_u").Number(th.kimura);
  j.Key("Ne").Number(th.ne).Key("p").Number(th.p);
}

void MeanObject(Json& j, const char* key, const MeanError& m) {
  j.Key(key).Open('{').Key("mean").Maybe(m.mean).Key("se").Maybe(m.se).Close('}');
}

}  // namespace

std::string TheoryJson(const Parameters& par) {
  Json j;
  j.Open('{');
  j.Key("parameters").Open('{');
  j.Key("sites").Whole(static_cast<u32>(par.num)).Key("generations").Whole(par.max);
  j.Key("seed").Whole(par.seed).Key("delay").Number(par.delay);
  j.Key("deviations").Open('[').Number(par.fit[0] - 100).Number(par.fit[1] - 100).Close(']');
  Genotypes(j, "fitness", par.fit);
  Genotypes(j, "fertility", par.w);
  j.Close('}');
  j.Key("theory").Open('{');
  TheoryObject(j, par);
  j.Close('}');
  j.Close('}');
  return j.Take();
}

std::string TheoryJson(const Replies& replies) {
  auto s = std::make_unique<Series>();
  GetParameterValues(replies, *s, *s);
  return TheoryJson(static_cast<const Parameters&>(*s));
}

void Tally::SeriesBegan(const Series& s) {
  const u64 version = version_;
  *this = Tally{};
  theory_ = TheoryJson(static_cast<const Parameters&>(s));
  budget_ = s.max;
  for (TimeHistogram& h : histogram_) h = TimeHistogram(s.max);
  version_ = version + 1;
}

void Tally::RunEnded(const Series&, const RunRow& row) {
  rows_.push_back(row);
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
  Json j;
  j.Open('{');
  j.Key("runs").Whole(rows_.size()).Key("takeovers").Whole(takeovers);
  j.Key("dieouts").Whole(dieouts).Key("slow_dieouts").Whole(slow_dieouts_);
  j.Key("crashes").Whole(counts_[static_cast<int>(RunEnd::Crash)]);
  j.Key("runs_in_progress").Whole(counts_[static_cast<int>(RunEnd::InProgress)]);
  j.Key("ended_runs").Whole(p.ended);
  j.Key("generations").Whole(generations_).Key("budget").Whole(budget_);
  j.Key("complete").Bool(budget_ > 0 && generations_ >= budget_);
  j.Key("takeover_proportion").Maybe(p.value);
  j.Key("wilson95");
  if (p.value)
    j.Open('[').Number(p.wilson.low).Number(p.wilson.high).Close(']');
  else
    j.Raw("null");
  for (int k = 0; k < 2; ++k)
    MeanObject(j, k == 0 ? "takeover_time" : "dieout_time",
               MeanAndError(times_[k].count, static_cast<double>(times_[k].sum),
                            static_cast<double>(times_[k].squares)));

  // The estimate as it was when fewer runs had ended, and as it is now.
  j.Key("history").Open('[');
  auto point = [&](u64 ended, u64 takeovers) {
    const Proportion h = TakeoverProportion(takeovers, ended - takeovers);
    j.Open('[').Whole(ended).Number(*h.value).Number(h.wilson.low).Number(h.wilson.high);
    j.Close(']');
  };
  for (const Point& h : history_) point(h.ended, h.takeovers);
  if (p.ended > 0 && (history_.empty() || history_.back().ended != p.ended))
    point(p.ended, takeovers);
  j.Close(']');

  // Both histograms over the same bins, up to the last that either uses.
  std::size_t used = 0;
  for (const TimeHistogram& h : histogram_)
    for (std::size_t b = h.counts.size(); b > used; --b)
      if (h.counts[b - 1] != 0) {
        used = b;
        break;
      }
  j.Key("histograms").Open('{');
  j.Key("edges").Open('[');
  for (std::size_t b = 0; b <= used; ++b) j.Whole(TimeBinStart(static_cast<u32>(b)));
  j.Close(']');
  const char* names[2] = {"takeover", "dieout"};
  for (int k = 0; k < 2; ++k) {
    j.Key(names[k]).Open('[');
    for (std::size_t b = 0; b < used; ++b)
      j.Whole(b < histogram_[k].counts.size() ? histogram_[k].counts[b] : 0);
    j.Close(']');
  }
  j.Close('}');
  j.Close('}');
  return j.Take();
}

std::string Tally::RunsCsv() const {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (!out) return {};
  std::fputs(kRunsHeader, out);
  for (const RunRow& r : rows_) WriteRunRow(out, r);
  std::fclose(out);
  std::string csv(text, size);
  std::free(text);
  return csv;
}

}  // namespace kirveth::lesson
