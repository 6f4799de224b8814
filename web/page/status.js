// SPDX-License-Identifier: GPL-3.0-or-later
// What the page says under the canvas. #status is the polite live region, said by screen
// readers at its own pace and seen by no one; #status-line shows the same on the screen, and
// during the runs the latest estimate as the canvas shows it.
import {$} from './shared.js';
import {_, format} from './language.js';

const status = $('status');
const statusLine = $('status-line');
let runsLine = null;  // the latest estimate, not yet shown
let runsLineAt = -Infinity;
const RUNS_LINE_MS = 250;
let toldAt = -Infinity;  // when the running estimate was last said
const TELL_MS = 5000;

// `line`: what the line on the screen shows, where it is shorter (what is said beside the
// reply field already).
export function setStatus(text, line = text) {
  status.textContent = text;
  statusLine.textContent = line;
  runsLine = null;
}

export const statusText = () => status.textContent;

// The page's own word in #status (a reply awaited, the runs going on) gives way to what
// the program says there, which stays until a reply has been read.
export function tell(text, line = text) {
  if (status.textContent && !status.dataset.own) return;
  setStatus(text, line);
  status.dataset.own = '1';
}
export function say(text) {
  setStatus(text);
  delete status.dataset.own;
}
export function untell() {
  if (status.dataset.own) setStatus('');
  delete status.dataset.own;
}

// "Loading the program…" until the program opens its window or says why it cannot.
export const loading = () => !!status.dataset.loading;
export function loaded() {
  delete status.dataset.loading;
}

// The running estimate (a header's second line, "So far, ..."), said at most every TELL_MS,
// shown with the canvas.
export function tellRuns(line, estimate) {
  if (!estimate) return;
  // TRANSLATORS: said under the canvas during the runs; the running estimate follows, as the
  // program's header shows it.
  const text = format(_('The runs go on. %s'), line.trim());
  const now = performance.now();
  if (now - toldAt >= TELL_MS) {
    toldAt = now;
    tell(text);
  } else if (!status.textContent || status.dataset.own) {
    runsLine = text;
  }
}

// The first estimate a second into the runs.
export function runsBegin() {
  toldAt = performance.now() - TELL_MS + 1000;
}

// The latest estimate on the screen with the canvas, at most every RUNS_LINE_MS: more often
// a line cannot be read, and each change costs the page a layout.
export function showRunsLine() {
  const now = performance.now();
  if (runsLine !== null && now - runsLineAt >= RUNS_LINE_MS) {
    statusLine.textContent = runsLine;
    runsLine = null;
    runsLineAt = now;
  }
}
