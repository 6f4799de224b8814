// What the lesson beside the canvas (web/lesson/) asks of the program: it switches the
// program's run listener on, and reads the tally of the runs, the theory and the per-run rows.
// The program itself is the same; without the lesson on the page no listener is set and the
// series runs exactly as in the bare page.
#include <emscripten.h>

#include <string>

#include "lesson/tally.h"

namespace {

using kirveth::lesson::Tally;

// Kept for the whole page: the downloads are read after the program has ended, when static
// objects have been destroyed.
Tally& TheTally() {
  static Tally* tally = new Tally;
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
EM_JS(int, lesson_on_page, (), { return typeof window !== 'undefined' && !!window.kirvethLesson; });

const bool listening = [] {
  if (!lesson_on_page()) return false;
  kirveth::ListenToRuns(&TheTally());
  return true;
}();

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
  return Hand(kirveth::lesson::TheoryJson(
      kirveth::Replies{kirveth_lesson_reply(0), kirveth_lesson_reply(1), "0"}));
}

// The per-run rows as CSV: its first byte; kirveth_lesson_runs_csv_size() bytes long.
EMSCRIPTEN_KEEPALIVE const char* kirveth_lesson_runs_csv() { return Hand(TheTally().RunsCsv()); }
EMSCRIPTEN_KEEPALIVE double kirveth_lesson_runs_csv_size() {
  return static_cast<double>(Text().size());
}

}  // extern "C"
