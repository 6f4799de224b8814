// SPDX-License-Identifier: GPL-3.0-or-later
// What the lesson beside the canvas (web/lesson/) asks of the program: it switches the
// program's run listener on, and reads the tally of the runs, the theory and the per-run rows.
// The program itself is the same; without the lesson on the page no listener is set and the
// series runs exactly as in the bare page. The theory's texts come twice: in English, which
// the lesson's files keep, and in the page's wording, which the lesson shows.
#include <emscripten.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "control/options.h"
#include "control/replies.h"
#include "engine/series.h"
#include "language/language.h"
#include "lesson/tally.h"
#include "theory/wording.h"

namespace {

using kirveth::Parameters;
using kirveth::Replies;
using kirveth::Series;
using kirveth::lesson::Tally;

// A whole number as the page's language groups its digits (5.000.000 in German), as the
// lesson's own numbers are written.
// clang-format off
EM_JS(int, page_grouped, (double v, char* buf, int size), {
  const text = new Intl.NumberFormat(document.documentElement.lang || 'en').format(v);
  const n = lengthBytesUTF8(text);
  if (n < size) stringToUTF8(text, buf, size);
  return n;
});
// clang-format on

std::string PageGrouped(kirveth::u64 v) {
  char text[64];
  const int n = page_grouped(static_cast<double>(v), text, sizeof text);
  return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text) : std::to_string(v);
}

// The theory's texts as the page shows them: each message through the page's catalog, typeset,
// its numbers with the language's decimal mark and grouping and their powers of ten raised.
const kirveth::Wording kPageWording{.translate = &kirveth::language::Translate,
                                    .grouped = &PageGrouped,
                                    .decimal_mark = &kirveth::language::DecimalMark,
                                    .typeset = true,
                                    .powers = true};

// Kept for the whole page: the downloads are read after the program has ended, when static
// objects have been destroyed.
Tally& TheTally() {
  static Tally* tally = new Tally(&kPageWording);
  return *tally;
}

std::string& Text() {
  static std::string* text = new std::string;
  return *text;
}

const char* Hand(std::string s) {
  Text() = std::move(s);
  return Text().c_str();
}

// The page asks for the lesson by defining window.kirvethLesson before the program starts.
// (The JavaScript is kept out of clang-format, which reads it as C++: `!==` would become `!= =`.)
// clang-format off
EM_JS(int, lesson_on_page, (), { return typeof window !== 'undefined' && !!window.kirvethLesson; });
// clang-format on

const bool listening = [] {
  if (!lesson_on_page()) return false;
  kirveth::ListenToRuns(&TheTally());
  return true;
}();

// The parameters the dialogue derives from replies about to be typed.
Parameters Derived(const Replies& replies) {
  auto s = std::make_unique<Series>();
  GetParameterValues(replies, *s, *s);
  return *s;
}
Parameters Derived(const std::string& sites) { return Derived(Replies{sites, "", "0"}); }

}  // namespace

extern "C" {

// Changes with every run end: the page redraws only when it has.
EMSCRIPTEN_KEEPALIVE double kirveth_lesson_version() {
  return static_cast<double>(TheTally().version());
}

EMSCRIPTEN_KEEPALIVE int kirveth_lesson_listening() { return listening ? 1 : 0; }

// JSON texts, valid until the next call of any of these three.
EMSCRIPTEN_KEEPALIVE const char* kirveth_lesson_state() { return Hand(TheTally().StateJson()); }

EMSCRIPTEN_KEEPALIVE const char* kirveth_lesson_theory() { return Hand(TheTally().theory_json()); }

// Two buffers for replies about to be typed (sites, deviations), each up to 63 bytes and a
// NUL, written by the page; the theory for them, derived as the dialogue derives them.
EMSCRIPTEN_KEEPALIVE char* kirveth_lesson_reply(int which) {
  static char replies[2][64];
  return replies[which == 0 ? 0 : 1];
}
EMSCRIPTEN_KEEPALIVE const char* kirveth_lesson_theory_for() {
  return Hand(
      kirveth::lesson::TheoryJson(Derived(Replies{kirveth_lesson_reply(0), kirveth_lesson_reply(1),
                                                  "0", kirveth::language::DecimalMark()}),
                                  &kPageWording));
}

// The program's rules that the lesson's form and texts follow, as JSON: the budgets of the
// default and the short series, what a seed is, and the generations after which a dieout
// counts as slow.
EMSCRIPTEN_KEEPALIVE const char* kirveth_lesson_rules() {
  const nlohmann::ordered_json rules = {{"full_budget", kirveth::kFullBudget},
                                        {"short_budget", kirveth::kShortBudget},
                                        {"seed_expected", kirveth::SeedExpected()},
                                        {"slow_dieout", kirveth::kSlowDieout}};
  return Hand(rules.dump());
}

// The site count to type for `sites` sites with the short budget, as the dialogue derives
// it; 0 where no count typed gives those sites with that budget.
EMSCRIPTEN_KEEPALIVE int kirveth_lesson_short_reply(int sites) {
  const Parameters full = Derived(std::to_string(sites));
  const std::string typed = std::to_string(static_cast<long long>(sites) + 1);
  const Parameters short_one = Derived(typed);
  return short_one.max < full.max && short_one.num == full.num ? sites + 1 : 0;
}

// Whether text, as the page's seed field holds it, is a seed the program takes.
EMSCRIPTEN_KEEPALIVE int kirveth_lesson_seed_ok(const char* text) {
  return kirveth::ParseSeed(text).has_value() ? 1 : 0;
}

// The per-run rows of the runs that ended since the last call, as CSV (the header first in a
// series): its first byte; kirveth_lesson_runs_csv_size() bytes long. Taken as the runs go,
// so that the page builds the file a piece at a time.
EMSCRIPTEN_KEEPALIVE const char* kirveth_lesson_runs_csv() {
  return Hand(TheTally().TakeRunsCsv());
}
EMSCRIPTEN_KEEPALIVE double kirveth_lesson_runs_csv_size() {
  return static_cast<double>(Text().size());
}
// Changes with every new series: whose rows kirveth_lesson_runs_csv gives.
EMSCRIPTEN_KEEPALIVE double kirveth_lesson_series() {
  return static_cast<double>(TheTally().series());
}

}  // extern "C"
