// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson's drawings: the running estimate beside the theory, its history as runs ended,
// the histograms of how long runs last and their table. Each is drawn as SVG markup from the
// program's tally (lesson.lastState) and the theory shown (lesson.theory).
import {$, lesson, takeoverChance} from './shared.js';
import {rules} from './program.js';
import {_, decimalMark, format, number} from '../page/language.js';

// Okabe–Ito colours, told apart by colour-blind readers; every mark also differs in shape.
export const COLOUR = {
  estimate: '#000000', branching: '#D55E00', kimura: '#0072B2', haldane: '#009E73',
  takeover: '#0072B2', dieout: '#D55E00', band: '#E69F00', theoryTime: '#CC79A7',
};

// Numbers as the page's language writes them (English's as toFixed and 'en' do).
export const whole = (n) => number(Number(n));
export const fixed = (x, d) => (x === null || x === undefined ? '–'
                                : decimalMark() === '.' ? x.toFixed(d) : number(x, d, false));

// A chance as the program writes it (0.038591, 3.1172e-06), with its power of ten typeset as
// text with superscript digits and the language's decimal mark.
const SUPERSCRIPT = {'−': '⁻', 0: '⁰', 1: '¹', 2: '²', 3: '³', 4: '⁴', 5: '⁵', 6: '⁶', 7: '⁷',
                     8: '⁸', 9: '⁹'};
const POWER = /(\d(?:\.\d+)?)e([+-])(\d+)/;
const power = (sign, digits) => (sign === '-' ? '−' : '') + String(Number(digits));
// The decimal mark of the page's language in a number the program wrote (0.25 is 0,25 in German).
const marked = (text) => (decimalMark() === '.' ? text
                          : text.replace(/(\d)\.(\d)/g, (all, a, b) => a + decimalMark() + b));
function numberText(text) {
  if (text === null || text === undefined) return '–';
  return marked(String(text).replace(new RegExp(POWER, 'g'), (all, m, sign, digits) =>
    m + ' × 10' + [...power(sign, digits)].map((c) => SUPERSCRIPT[c]).join('')));
}
// A standard error to two decimals, or to two significant digits where that would show 0.00.
const error = (x) => (x >= 0.01 || x === 0 ? x.toFixed(2) : x.toPrecision(2));

// Changes the page only where a text or drawing differs: what is unchanged is not laid out
// or painted again.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}
const drawn = new WeakMap();
function setMarkup(element, markup) {
  if (drawn.get(element) === markup) return;
  drawn.set(element, markup);
  element.innerHTML = markup;
}

const escape = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// One SVG element as markup: a drawing is put in place with one innerHTML, far cheaper for
// the page than building its elements one by one.
function svg(tag, attributes, text) {
  let m = '<' + tag;
  for (const [k, v] of Object.entries(attributes)) m += ` ${k}="${escape(v)}"`;
  return text === undefined ? m + '/>' : m + '>' + escape(text) + '</' + tag + '>';
}

function marker(shape, x, y, colour) {
  const r = 6;
  if (shape === 'circle') return svg('circle', {cx: x, cy: y, r, fill: colour});
  if (shape === 'diamond') {
    return svg('path', {d: `M${x} ${y - r - 1}L${x + r + 1} ${y}L${x} ${y + r + 1}L${x - r - 1} ${y}Z`,
                        fill: colour});
  }
  if (shape === 'triangle') {
    return svg('path', {d: `M${x} ${y - r - 1}L${x + r + 1} ${y + r}L${x - r - 1} ${y + r}Z`,
                        fill: colour});
  }
  return svg('rect', {x: x - r, y: y - r, width: 2 * r, height: 2 * r, fill: colour});
}

// 1, 2, 2.5 or 5 times a power of ten, at least x.
function niceCeil(x) {
  const p = Math.pow(10, Math.floor(Math.log10(x)));
  for (const f of [1, 2, 2.5, 5, 10]) if (f * p >= x * (1 - 1e-12)) return f * p;
  return 10 * p;
}

let axisMax = 0;
// The axis in powers of ten, for small chances: chosen when the values to show span more than
// two of them (on a linear axis 1.1 × 10⁻⁴ and 5.2 × 10⁻¹⁶ would both stand at 0), unless the
// reader chose; axisMin its left end then.
const logBox = $('lesson-log');
let logChosen = false, axisMin = 1;

// A new theory: the proportion's axis is chosen afresh.
export function resetAxis() {
  axisMax = 0;
  axisMin = 1;
  logChosen = false;
}
logBox.addEventListener('change', () => {
  logChosen = true;
  if (lesson.lastState) drawSeen(lesson.lastState, () => true);
});

const estimateText = $('lesson-estimate-text');
const estimateSvg = $('lesson-estimate');
const estimateTitle = estimateSvg.querySelector('title').outerHTML;
const historySvg = $('lesson-history');
const historyTitle = historySvg.querySelector('title').outerHTML;
const histograms = {takeover: $('lesson-takeovers'), dieout: $('lesson-dieouts')};
const timesDetails = $('lesson-times');
const timesTable = $('lesson-times-table');

// The proportion's axis: from 0 to well above the theory, widened (never narrowed) when the
// runs say more, so that the interval can be seen closing in; on the log scale from a power of
// ten below the least value shown to one above the largest.
function updateAxis(st) {
  const th = lesson.theory && lesson.theory.theory;
  const values = [];
  if (th) {
    for (const which of ['branching', 'kimura', 'haldane']) {
      const v = takeoverChance(th, which);
      if (v !== null) values.push(v);
    }
  }
  const top = Math.max(0.002, ...values.filter((v) => v > 0).map((v) => 2.5 * v),
                       st.takeover_proportion === null ? 0 : 1.25 * st.takeover_proportion);
  axisMax = Math.max(axisMax, niceCeil(top));
  const shown = values.concat(st.wilson95 ? [st.takeover_proportion, ...st.wilson95] : [])
    .filter((v) => v > 0);
  const least = shown.length ? Math.min(...shown) : 1e-3;
  axisMin = Math.min(axisMin, Math.pow(10, Math.floor(Math.log10(least / 2))));
  if (!logChosen) logBox.checked = least < axisMax / 100;
}

// Where a proportion stands between the axis's ends, 0 to 1; on the log scale a value at or
// below its left end stands at 0.
function share(v) {
  if (!logBox.checked) return Math.min(v, axisMax) / axisMax;
  const hi = Math.log10(Math.min(1, niceCeil(axisMax))), lo = Math.log10(axisMin);
  return v > 0 ? Math.max(0, Math.min(1, (Math.log10(v) - lo) / (hi - lo))) : 0;
}

// The ticks of the proportion's axis, with their labels: a few nice steps, or powers of ten
// (every second, third ... where they are many).
function proportionTicks(count) {
  if (!logBox.checked) {
    const step = niceCeil(axisMax / count), ticks = [];
    for (let v = 0; v <= axisMax * (1 + 1e-9); v += step) ticks.push([v, +v.toPrecision(6) + '']);
    return ticks;
  }
  const hi = Math.round(Math.log10(Math.min(1, niceCeil(axisMax)))), lo = Math.round(Math.log10(axisMin));
  const every = Math.max(1, Math.ceil((hi - lo) / 6)), ticks = [];
  for (let k = hi; k >= lo; k -= every) {
    ticks.push([Math.pow(10, k), k === 0 ? '1' : '10' + [...power(k < 0 ? '-' : '+', Math.abs(k))]
      .map((c) => SUPERSCRIPT[c]).join('')]);
  }
  return ticks;
}

function drawEstimate(st) {
  const th = lesson.theory && lesson.theory.theory;
  const W = 600, left = 190, right = 580, rowH = 30, top0 = 24;
  const x = (v) => left + (right - left) * share(v);
  const rows = [
    {name: _('Runs so far, 95% interval'), shape: 'circle', colour: COLOUR.estimate,
     value: st.takeover_proportion, interval: st.wilson95},
    {name: _('Branching process'), shape: 'diamond', colour: COLOUR.branching,
     value: takeoverChance(th, 'branching')},
    {name: _('Kimura’s u'), shape: 'triangle', colour: COLOUR.kimura,
     value: takeoverChance(th, 'kimura')},
    {name: _('Haldane 2s₁₂'), shape: 'square', colour: COLOUR.haldane,
     value: takeoverChance(th, 'haldane')},
  ];
  const H = top0 + rows.length * rowH + 34;
  estimateSvg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  const parts = [estimateTitle];
  const axisY = top0 + rows.length * rowH - 8;
  // Ticks of the proportion.
  for (const [v, label] of proportionTicks(5)) {
    parts.push(svg('line', {x1: x(v), x2: x(v), y1: top0 - 12, y2: axisY,
                                    stroke: '#ccc', 'stroke-width': 1}));
    parts.push(svg('text', {x: x(v), y: axisY + 18, 'text-anchor': 'middle',
                                    class: 'tick'}, label));
  }
  parts.push(svg('line', {x1: left, x2: right, y1: axisY, y2: axisY, stroke: '#000'}));
  parts.push(svg('text', {x: (left + right) / 2, y: H - 2, 'text-anchor': 'middle',
                          class: 'axis'}, logBox.checked
                            ? _('chance that a single new A1 takes over (log scale)')
                            : _('chance that a single new A1 takes over')));
  rows.forEach((row, i) => {
    const y = top0 + i * rowH;
    parts.push(svg('text', {x: left - 10, y: y + 5, 'text-anchor': 'end', class: 'label'},
                           row.name));
    if (row.value === null || row.value === undefined) return;
    if (i > 0) {
      // The theory as a dashed line down through the runs' row, for the eye to compare.
      parts.push(svg('line', {x1: x(row.value), x2: x(row.value), y1: top0 - 10, y2: y,
                                      stroke: row.colour, 'stroke-width': 1.5,
                                      'stroke-dasharray': '4 3'}));
    }
    if (row.interval) {
      const [lo, hi] = row.interval;
      const a = x(lo), b = x(hi);
      parts.push(svg('line', {x1: a, x2: b, y1: y, y2: y, stroke: row.colour,
                                      'stroke-width': 2.5}));
      if (share(lo) > 0) {
        parts.push(svg('line', {x1: a, x2: a, y1: y - 7, y2: y + 7, stroke: row.colour,
                                        'stroke-width': 2.5}));
      } else {  // below the log axis's end (0 takeovers): an arrowhead says it goes on
        parts.push(svg('path', {d: `M${a} ${y}l9 -6v12Z`, fill: row.colour}));
      }
      if (hi <= axisMax) {
        parts.push(svg('line', {x1: b, x2: b, y1: y - 7, y2: y + 7, stroke: row.colour,
                                        'stroke-width': 2.5}));
      } else {  // beyond the axis: an arrowhead says it goes on
        parts.push(svg('path', {d: `M${b} ${y}l-9 -6v12Z`, fill: row.colour}));
      }
    }
    // A proportion of 0 has no place on the log scale: its interval alone stands for it.
    if (!(logBox.checked && !(row.value > 0))) parts.push(marker(row.shape, x(row.value), y, row.colour));
  });
  setMarkup(estimateSvg, parts.join(''));
}

// The estimate and its interval against the runs that had ended, on the same scale as the
// estimate above: the band narrows around the theory as runs end.
function drawHistory(st) {
  const th = lesson.theory && lesson.theory.theory;
  const points = st.history;
  // Room on the right for the last tick's label (up to millions of runs) to be read whole.
  const W = 620, H = 200, left = 70, right = 585, top = 10, bottom = 150;
  const most = points.length ? points[points.length - 1][0] : 1;
  // The runs so far fill the width: the axis grows with them.
  const decades = Math.max(1, 1.02 * Math.log10(most));
  const x = (n) => left + (right - left) * Math.log10(n) / decades;
  const y = (v) => bottom - (bottom - top) * share(v);
  historySvg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  const parts = [];
  for (const [v, label] of proportionTicks(4)) {
    parts.push(svg('line', {x1: left, x2: right, y1: y(v), y2: y(v),
                            stroke: v && y(v) < bottom ? '#ddd' : '#000'}));
    parts.push(svg('text', {x: left - 8, y: y(v) + 5, 'text-anchor': 'end', class: 'tick'}, label));
  }
  for (let d = 0; d <= Math.floor(decades); ++d) {
    const n = Math.pow(10, d);
    parts.push(svg('line', {x1: x(n), x2: x(n), y1: bottom, y2: bottom + 5, stroke: '#000'}));
    parts.push(svg('text', {x: x(n), y: bottom + 21, 'text-anchor': 'middle', class: 'tick'},
                   whole(n)));
  }
  parts.push(svg('text', {x: (left + right) / 2, y: H - 4, 'text-anchor': 'middle',
                          class: 'axis'}, _('runs ended in takeover or dieout (log scale)')));
  parts.push(svg('text', {x: 12, y: (top + bottom) / 2, 'text-anchor': 'middle', class: 'axis',
                          transform: `rotate(-90 12 ${(top + bottom) / 2})`},
                  logBox.checked ? 'proportion (log)' : 'proportion'));
  if (points.length) {
    const upper = points.map((p) => `${x(p[0]).toFixed(1)},${y(p[3]).toFixed(1)}`);
    const lower = points.map((p) => `${x(p[0]).toFixed(1)},${y(p[2]).toFixed(1)}`).reverse();
    parts.push(svg('polygon', {points: upper.concat(lower).join(' '), fill: COLOUR.band,
                               opacity: 0.5}));
    parts.push(svg('polyline', {points: points.map((p) => `${x(p[0]).toFixed(1)},${y(p[1]).toFixed(1)}`).join(' '),
                                fill: 'none', stroke: COLOUR.estimate, 'stroke-width': 2}));
  }
  if (th) {
    for (const [value, colour, dash] of [[takeoverChance(th, 'branching'), COLOUR.branching, '8 4'],
                                         [takeoverChance(th, 'kimura'), COLOUR.kimura, '2 3']]) {
      if (value === null) continue;
      parts.push(svg('line', {x1: left, x2: right, y1: y(value), y2: y(value), stroke: colour,
                              'stroke-width': 2, 'stroke-dasharray': dash}));
    }
  }
  setMarkup(historySvg, historyTitle + parts.join(''));
}

function drawHistogram(kind, st) {
  const box = histograms[kind];
  const h = st.histograms;
  const counts = h[kind];
  const plot = box.querySelector('svg');
  // Room on the left for the rate's ticks (up to 1,000,000) clear of the axis's name, and
  // on the right for the last length's label.
  const W = 620, H = 210, left = 112, right = 585, top = 12, bottom = 160;
  plot.setAttribute('viewBox', `0 0 ${W} ${H}`);
  const parts = [];
  const edges = h.edges;
  const hiEdge = Math.max(10, edges.length ? edges[edges.length - 1] : 10);
  const decades = Math.ceil(Math.log10(hiEdge));
  const x = (g) => left + (right - left) * Math.log10(g) / decades;
  const logY = kind === 'dieout';
  // Bars stand at runs per generation of their bin (the program's rate): the bins widen with
  // the length, and a bar of a bin's count would rise wherever a bin is wider than the last.
  const rates = h[kind + '_rate'];
  const max = Math.max(1e-9, ...rates);
  let y, yTicks;
  if (logY) {
    const positive = rates.filter((r) => r > 0);
    const lo = Math.floor(Math.log10(positive.length ? Math.min(...positive) : 1) - 0.3);
    const hi = Math.max(lo + 1, Math.ceil(Math.log10(max)));
    y = (r) => (r > 0 ? bottom - (bottom - top) * (Math.log10(r) - lo) / (hi - lo) : bottom);
    yTicks = [];
    for (let k = Math.ceil(lo); k <= hi; ++k) yTicks.push(Math.pow(10, k));
    if (yTicks.length > 6) yTicks = yTicks.filter((_, i) => i % 2 === (yTicks.length - 1) % 2);
  } else {
    // With no run of this kind yet, an axis of 0 to 1 rather than one scaled to nothing.
    const ceiling = rates.some((r) => r > 0) ? niceCeil(max) : 1;
    y = (r) => bottom - (bottom - top) * r / ceiling;
    yTicks = [0, ceiling / 2, ceiling];
  }
  const tick = (v) => (v >= 1 ? whole(v) : String(+v.toPrecision(2)));
  // Axes, ticks at powers of ten.
  for (let d = 0; d <= decades; ++d) {
    const g = Math.pow(10, d);
    parts.push(svg('line', {x1: x(g), x2: x(g), y1: bottom, y2: bottom + 5, stroke: '#000'}));
    parts.push(svg('text', {x: x(g), y: bottom + 21, 'text-anchor': 'middle', class: 'tick'},
                    whole(g)));
  }
  for (const c of yTicks) {
    parts.push(svg('line', {x1: left - 5, x2: right, y1: y(c), y2: y(c),
                             stroke: c === 0 ? '#000' : '#ddd'}));
    parts.push(svg('text', {x: left - 8, y: y(c) + 5, 'text-anchor': 'end', class: 'tick'},
                    tick(c)));
  }
  parts.push(svg('line', {x1: left, x2: right, y1: bottom, y2: bottom, stroke: '#000'}));
  parts.push(svg('text', {x: (left + right) / 2, y: H - 4, 'text-anchor': 'middle',
                           class: 'axis'}, _('generations until the run ended (log scale)')));
  parts.push(svg('text', {x: 14, y: (top + bottom) / 2, 'text-anchor': 'middle', class: 'axis',
                           transform: `rotate(-90 14 ${(top + bottom) / 2})`},
                  logY ? _('runs per generation (log)') : _('runs per generation')));
  for (let b = 0; b < counts.length; ++b) {
    if (!counts[b]) continue;
    const x0 = x(edges[b]), x1 = Math.max(x(edges[b + 1]), x0 + 1.5);
    parts.push(svg('rect', {x: x0, y: y(rates[b]), width: Math.max(1, x1 - x0 - 0.6),
                             height: bottom - y(rates[b]), fill: COLOUR[kind]}));
  }
  const time = st[kind + '_time'];
  if (time.mean !== null) {
    if (time.se !== null) {
      const a = x(Math.max(1, time.mean - time.se)), b = x(time.mean + time.se);
      parts.push(svg('rect', {x: a, y: top, width: Math.max(b - a, 1), height: bottom - top,
                               fill: COLOUR.band, opacity: 0.45}));
    }
    parts.push(svg('line', {x1: x(time.mean), x2: x(time.mean), y1: top, y2: bottom,
                             stroke: '#000', 'stroke-width': 2, 'stroke-dasharray': '6 3'}));
    // TRANSLATORS: the word beside the line of the runs' mean time on a histogram of times.
    parts.push(svg('text', {x: x(time.mean) + 5, y: top + 14, class: 'label'}, _('mean')));
  }
  // The mean of theory, where it compares with the runs' (a run's first generation counted).
  const th = lesson.theory && lesson.theory.theory;
  const theory = th && th.times[kind];
  if (theory && theory.comparable && theory.value !== null && theory.value >= 1) {
    const at = x(theory.value);
    parts.push(svg('line', {x1: at, x2: at, y1: top, y2: bottom, stroke: COLOUR.theoryTime,
                            'stroke-width': 2.5, 'stroke-dasharray': '2 3'}));
    // Its word on the far side from the runs' mean (whose word stands right of its line), or
    // below that word.
    const left = time.mean !== null && theory.value < time.mean;
    parts.push(svg('text', {x: left ? at - 5 : at + 5, y: left ? top + 14 : top + 36,
                            'text-anchor': left ? 'end' : 'start', class: 'label',
                            style: 'fill:' + COLOUR.theoryTime}, _('theory')));
  }
  setMarkup(plot, parts.join(''));
  const n = kind === 'takeover' ? st.takeovers : st.dieouts;
  const caption = box.querySelector('.caption');
  // TRANSLATORS: the count of takeovers (or dieouts), then its mean and what follows; the
  // mean is in generations, with its standard error after "±".
  const count = format(kind === 'takeover' ? _('Takeovers: %s') : _('Dieouts: %s'), whole(n));
  const mean = time.mean === null ? ''
    : time.se === null ? format(_(', mean %s generations'), fixed(time.mean, 2))
    : format(_(', mean %1$s ± %2$s generations (mean ± one standard error)'), fixed(time.mean, 2),
             error(time.se));
  const theoryMean = theory && theory.comparable && theory.value !== null
    ? format(_('; theory %s (dotted)'), lesson.theory.shown.times[kind].value) : '';
  setText(caption, count + mean + theoryMean + '.');
  box.dataset.count = String(n);
}

function drawTable(st) {
  const h = st.histograms;
  const body = timesTable.querySelector('tbody');
  body.replaceChildren();
  for (let b = 0; b < h.takeover.length; ++b) {
    const t = h.takeover[b], d = h.dieout[b];
    if (!t && !d) continue;
    const lo = h.edges[b], hi = h.edges[b + 1] - 1;
    const tr = document.createElement('tr');
    tr.dataset.takeover = String(t);
    tr.dataset.dieout = String(d);
    for (const text of [lo === hi ? whole(lo) : whole(lo) + '–' + whole(hi), whole(t), whole(d)]) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
}

// The tally st in words and drawings. Drawings out of sight (seen(element) false) wait until
// they come into view, or the series is complete.
export function drawState(st, seen) {
  const e = estimateText;
  for (const k of ['runs', 'takeovers', 'dieouts', 'slow_dieouts', 'crashes', 'runs_in_progress',
                   'ended_runs', 'generations']) {
    e.dataset[k.replace(/_(\w)/g, (_, c) => c.toUpperCase())] = String(st[k]);
  }
  e.dataset.proportion = st.takeover_proportion === null ? '' : String(st.takeover_proportion);
  e.dataset.low = st.wilson95 ? String(st.wilson95[0]) : '';
  e.dataset.high = st.wilson95 ? String(st.wilson95[1]) : '';
  e.dataset.complete = String(st.complete);
  const lines = [];
  if (st.takeover_proportion === null) {
    lines.push(_('No run has ended in takeover or dieout yet.'));
  } else {
    // TRANSLATORS: the takeovers, the runs that ended in takeover or dieout, the proportion of
    // takeovers and the two ends of its 95% Wilson interval.
    lines.push(format(_('%1$s takeovers among %2$s runs that ended in takeover or dieout ' +
                        '(crashes left out): %3$s, 95%% Wilson interval %4$s to %5$s.'),
                      whole(st.takeovers), whole(st.ended_runs),
                      numberText(st.takeover_proportion_text), numberText(st.wilson95_text[0]),
                      numberText(st.wilson95_text[1])));
  }
  // Only the last run can be cut off by the budget: said once the series is complete. The long
  // source finishes it instead, past the budget.
  const inProgress = st.runs_in_progress, last = st.last_run;
  const past = st.generations - st.budget;
  // TRANSLATORS: the dieouts, the slow ones among them, the generations after which a
  // dieout is slow, and the crashes.
  const ends = format(_('%1$s dieouts (%2$s slow, after more than %3$s generations), %4$s crashes'),
                      whole(st.dieouts), whole(st.slow_dieouts), whole(rules().slow_dieout),
                      whole(st.crashes));
  // TRANSLATORS: the runs still going when the budget ran out (0 or 1).
  const cut = !st.complete ? '; '
    : inProgress === 1 ? format(_(', %s run in progress when the budget ran out; '), whole(inProgress))
    : format(_(', %s runs in progress when the budget ran out; '), whole(inProgress));
  // TRANSLATORS: the generations simulated, the budget, and the generations past it that the
  // long source took to finish the run in progress.
  const spent = st.complete && past > 0
    ? format(_('%1$s generations, the budget of %2$s and %3$s more to finish the run in progress'),
             whole(st.generations), whole(st.budget), whole(past))
    : format(_('%1$s of %2$s generations'), whole(st.generations), whole(st.budget));
  lines.push(ends + cut + spent + (st.complete ? _(', the series is complete.') : _(' so far.')));
  // Where the series is short, leaving out the run cut off biases the proportion.
  if (st.complete && last.short) {
    // TRANSLATORS: how much too low the proportion is (0.00123).
    lines.push(format(_('The run still going when the budget ran out is left out, and the longer ' +
                        'a run, the likelier it is the one cut off: series this short give too ' +
                        'low a proportion, by about %s here, however many of them are pooled. ' +
                        'The long source (?random=xoshiro) finishes that run.'),
                      fixed(-last.proportion_effect, 5)));
  }
  while (e.children.length < lines.length) e.appendChild(document.createElement('p'));
  while (e.children.length > lines.length) e.lastChild.remove();
  lines.forEach((text, i) => setText(e.children[i], text));
  updateAxis(st);
  drawSeen(st, (element) => st.complete || seen(element));
  if (timesDetails.open || st.complete) drawTable(st);
}

// The drawings of st that seen(element) says can be seen.
export function drawSeen(st, seen) {
  if (seen(estimateSvg)) drawEstimate(st);
  if (seen(historySvg)) drawHistory(st);
  for (const kind of ['takeover', 'dieout'])
    if (seen(histograms[kind])) drawHistogram(kind, st);
}

timesDetails.addEventListener('toggle', () => { if (lesson.lastState) drawTable(lesson.lastState); });
