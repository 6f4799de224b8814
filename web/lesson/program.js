// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson's calls into the program (web/lesson_exports.cpp): its tally of the runs, the
// theory, the per-run rows. A program that could not be loaded or that stopped is asked for
// nothing.

let stopped = false;

// The program's exports, once it has started (it opens its window first) and while it has
// not stopped.
export function program() {
  return !stopped && window.kirveth && window.kirveth.state !== 'loading' && window.Module &&
      window.Module.calledRun && window.Module._kirveth_lesson_version ? window.Module : null;
}

function cString(m, pointer, size) {
  const heap = m.HEAPU8;
  let end = pointer;
  if (size === undefined) while (heap[end]) ++end; else end = pointer + size;
  return new TextDecoder().decode(heap.subarray(pointer, end));
}

// Puts text (up to 63 bytes of it) into the program's reply buffer `which` (0 or 1).
function putReply(m, which, text) {
  const bytes = new TextEncoder().encode(text).subarray(0, 63);
  const at = m._kirveth_lesson_reply(which);
  m.HEAPU8.set(bytes, at);
  m.HEAPU8[at + bytes.length] = 0;
  return at;
}

// The parameters and theory for replies about to be typed (sites, deviations), or null.
export function theoryFor(replies) {
  const m = program();
  if (!m) return null;
  for (let i = 0; i < 2; ++i) putReply(m, i, replies[i]);
  return JSON.parse(cString(m, m._kirveth_lesson_theory_for()));
}

// The program's rules for the form, once it has started: {full_budget, short_budget,
// seed_expected, slow_dieout}; null before.
let rulesRead = null;
export function rules() {
  const m = program();
  if (!rulesRead && m) rulesRead = JSON.parse(cString(m, m._kirveth_lesson_rules()));
  return rulesRead;
}

// The site count to type for `sites` sites with the short budget; 0 where there is none.
export const shortReply = (sites) => program()._kirveth_lesson_short_reply(sites);

// Whether the program takes text as a seed.
export function seedOk(text) {
  const m = program();
  return !!m._kirveth_lesson_seed_ok(putReply(m, 0, text));
}

// Whether the program listens to its runs for the lesson; false once it has stopped.
export function listening() {
  const m = program();
  if (!m) return false;
  try {
    return !!m._kirveth_lesson_listening();
  } catch {  // the program has stopped: its exports are gone with it
    stopped = true;
    return false;
  }
}

// Changes with every run end.
export const version = () => program()._kirveth_lesson_version();

// The series' parameters and theory as JSON text, 'null' before the series begins.
export function seriesTheoryText(m) {
  return cString(m, m._kirveth_lesson_theory());
}

// The tally of the runs so far.
export function state(m) {
  return JSON.parse(cString(m, m._kirveth_lesson_state()));
}

// The runs that ended since the last call, one CSV row each (the header first in a
// series), as bytes.
export function runsCsv(m) {
  const at = m._kirveth_lesson_runs_csv();
  return m.HEAPU8.slice(at, at + m._kirveth_lesson_runs_csv_size());
}

// Changes with every new series: whose rows runsCsv gives.
export const seriesNumber = (m) => m._kirveth_lesson_series();
