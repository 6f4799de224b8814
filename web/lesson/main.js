// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson beside the canvas: presets that answer the dialogue as a student would, what
// theory predicts for the chosen parameters, the takeover proportion of the runs so far with
// its 95% interval, histograms of how long runs last, and the runs and results as downloads.
//
// Everything it shows is computed in the program (web/lesson_exports.cpp), by the same code as
// kirveth-batch; the lesson only types replies through the page (window.kirveth), reads the
// program's tally when runs have ended, and draws. The canvas and the analysis file are the
// program's own and stay as they are. `?lesson=off` in the address leaves the lesson out.
//
// Its modules: presets.js (the presets and the form), program.js (the calls into the
// program), theory.js (the theory section), charts.js (the drawings), layout.js (where the
// lesson stands), downloads.js (the files beside the analysis file). The page starts the
// program once this module has run (see kirveth.js), so that the program hears of the lesson.
import {$, lesson, params} from './shared.js';
import {_, format, said} from '../page/language.js';
import * as program from './program.js';
import {formAgain, preset, setUpForm, updateStart} from './presets.js';
import {showTheory} from './theory.js';
import {drawState} from './charts.js';
import {inSight, setUpLayout} from './layout.js';
import {offerSeries, takeRuns} from './downloads.js';

const section = $('lesson');

// What drawing has cost the page so far, for the benchmark beside the bare page.
const cost = {draws: 0, ms: 0};
let theoryText = '';

function draw(m) {
  const text = program.seriesTheoryText(m);
  if (text !== 'null' && text !== theoryText) {
    theoryText = text;
    // The runs have begun: the results come to the top, the choices fold away.
    if (!lesson.seriesBegun) $('lesson-setup-box').open = false;
    lesson.seriesBegun = true;
    updateStart();
    showTheory(JSON.parse(text), _('For this series'));
  }
  if (!lesson.seriesBegun) return;
  lesson.lastState = program.state(m);
  drawState(lesson.lastState, inSight);
}

function refresh() {
  const m = program.program();
  if (!m) return;
  const began = performance.now();
  try {
    draw(m);
  } finally {
    cost.draws += 1;
    cost.ms += performance.now() - began;
  }
}

// Redraws when runs have ended since the last look, once a second: runs end far faster than
// anyone reads, and every frame the page draws takes time from the program's runs. A timer,
// not an animation frame, so that the page asks for no frames of its own.
let seen = -1;
let timer = 0;
function poll() {
  if (!program.program()) return;
  if (!program.listening()) {  // stopped, or started without the lesson
    clearInterval(timer);
    return;
  }
  const version = program.version();
  if (version === seen) return;
  seen = version;
  refresh();
}

// The rows of the runs that ended, taken from the program four times a second while the
// runs go: the program keeps no more than a quarter of a second's rows (tens of megabytes a
// second with the tiny colony), and the page never takes many at once.
const TAKE_MS = 250;
let taker = 0;
function take() {
  const m = program.program();
  if (!m || !program.listening()) {
    clearInterval(taker);
    return;
  }
  takeRuns(m);
}

// The analysis file of this page's series has been written: its runs and results, read now
// while the program still waits at its summary.
function seriesWritten(event) {
  const m = program.program();
  if (!m) return;
  refresh();  // a short series may end before the first redraw
  if (!lesson.seriesBegun) return;
  const number = event.detail.name;
  offerSeries(m, number, preset().id);
  // TRANSLATORS: the analysis file's name (1000, 1001, ...).
  $('lesson-status').textContent = format(_('The series is complete: its runs and results are ' +
      'offered for download beside the analysis file %s. Another preset starts the page ' +
      'afresh with it.'), number);
  // The program is past its questions: the form now starts the page afresh.
  formAgain();
}

// A reply typed into the program, by the student or a preset: once the site count and the
// deviations of a dialogue are in, the theory is for them, also after `r` began the dialogue
// again; the series they start is a new one even with the same replies.
let typedSites = null;
function replied(event) {
  const {prompt, reply} = event.detail;
  if (said(prompt, 'Number of nesting sites (default: 200) = ')) {
    typedSites = reply;
    lesson.seriesBegun = false;
    theoryText = '';
  } else if (said(prompt, '%% Fitness deviations of 12 and 11 from 22 (two numbers): ') &&
             typedSites !== null) {
    showTheory(program.theoryFor([typedSites, reply]), _('For the replies typed'));
    typedSites = null;
  }
}

if (section && params.get('lesson') !== 'off') {
  // Asks the program for its run listener (read once, as the program starts).
  window.kirvethLesson = true;
  window.kirvethLessonCost = cost;
  section.hidden = false;
  setUpLayout();
  setUpForm();
  document.addEventListener('kirveth:analysis', seriesWritten);
  document.addEventListener('kirveth:reply', replied);
  timer = setInterval(poll, 1000);
  taker = setInterval(take, TAKE_MS);
}
