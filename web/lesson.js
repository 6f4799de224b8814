// The lesson beside the canvas: presets that answer the dialogue as a student would, what
// theory predicts for the chosen parameters, the takeover proportion of the runs so far with
// its 95% interval, histograms of how long runs last, and the runs and results as downloads.
//
// Everything it shows is computed in the program (web/lesson_exports.cpp), by the same code as
// kirveth-batch; this file only types replies through the page (window.kirveth), reads the
// program's tally when runs have ended, and draws. The canvas and the analysis file are the
// program's own and stay as they are. `?lesson=off` in the address leaves the lesson out.
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  const section = document.getElementById('lesson');
  if (!section || params.get('lesson') === 'off') return;
  // Asks the program for its run listener (read once, as the program starts).
  window.kirvethLesson = true;
  section.hidden = false;

  // Room beside the canvas: where the page is wide enough, the program is given the page
  // less the lesson's column as its display, so that it lays its window out for a smaller
  // screen (as ?screen= would) and the two stand side by side. ?screen= still wins.
  const LESSON_REM = 30;
  if (window.Module && window.Module.page && window.Module.page.size) {
    const pageSize = window.Module.page.size;
    window.Module.page.size = () => {
      const [width, height] = pageSize();
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
      const left = width - LESSON_REM * rem;
      return left >= 640 ? [Math.floor(left), height] : [width, height];
    };
  }

  const NS = 'http://www.w3.org/2000/svg';
  // Okabe–Ito colours, told apart by colour-blind readers; every mark also differs in shape.
  const COLOUR = {
    estimate: '#000000', branching: '#D55E00', kimura: '#0072B2', haldane: '#009E73',
    takeover: '#0072B2', dieout: '#D55E00', band: '#E69F00',
  };

  const PRESETS = [
    {id: 'neutral', name: 'Neutral', sites: 200, deviations: '0 0',
     watch: 'No genotype is fitter: a new A1 takes over only by chance, about once in ' +
            '4 × 200 = 800 introductions (Kimura’s value), and a takeover then takes about ' +
            '1,600 generations.'},
    {id: 'additive', name: 'Additive advantage (the defaults)', sites: 200, deviations: '2 4',
     watch: 'Each copy of A1 adds 2% to fitness. Still, most new A1 genes are lost within a ' +
            'few generations: only about 4 in 100 take over, close to Haldane’s 2s.'},
    {id: 'dominant', name: 'Dominant advantage', sites: 200, deviations: '4 4',
     watch: 'One copy of A1 already gives the whole 4% advantage. A rare A1 is always in a ' +
            'heterozygote, so it gets all of it and takes over about twice as often as with ' +
            'the defaults.'},
    {id: 'recessive', name: 'Recessive advantage', sites: 200, deviations: '0 4',
     watch: 'The advantage shows only in 11, which a rare A1 almost never forms: it starts ' +
            'out as if neutral, and the branching process (which sees only heterozygotes) ' +
            'predicts no takeover. Yet the few that drift up are carried through: several ' +
            'times as many takeovers as a neutral A1.'},
    {id: 'overdominance', name: 'Heterozygote advantage (overdominance)', sites: 200,
     deviations: '4 0',
     watch: '12 is the fittest genotype. A new A1 escapes early loss about as often as the ' +
            'branching process says (once in some 13 introductions), but then selection keeps ' +
            'both alleles: A1 neither takes over nor dies out, its dots stay in a band across ' +
            'the middle of the panel, and that run uses up the rest of the budget. Here the ' +
            'branching value is the chance of escaping early loss; no takeover is counted.'},
    {id: 'underdominance', name: 'Heterozygote disadvantage (underdominance)', sites: 200,
     deviations: '-2 4',
     watch: '12 is the least fit, though 11 is the fittest. A single new A1 sits in a ' +
            'heterozygote and is pushed out: it almost never succeeds, about once in ten ' +
            'thousand introductions.'},
    {id: 'harmful', name: 'Harmful allele', sites: 200, deviations: '-2 -4',
     watch: 'A1 lowers fitness. It is lost, nearly always within a few generations; a ' +
            'takeover is so unlikely that you will not see one.'},
    {id: 'tiny', name: 'Tiny colony', sites: 5, deviations: '2 4',
     watch: 'Only 5 nesting sites: chance rules. About one run in ten ends with the whole ' +
            'colony gone (a crash: a line across the panel), and A1 takes over only about ' +
            'half as often as the branching process predicts for a large colony.'},
  ];

  const $ = (id) => document.getElementById(id);
  const form = $('lesson-setup');
  const presetBox = $('lesson-presets');
  const watch = $('lesson-watch');
  const seedField = $('lesson-seed');
  const budgetField = $('lesson-budget');
  const delayField = $('lesson-delay');
  const typeButton = $('lesson-type');
  const startButton = $('lesson-start');
  const repliesNote = $('lesson-replies');
  const theoryBox = $('lesson-theory');
  const estimateText = $('lesson-estimate-text');
  const estimateSvg = $('lesson-estimate');
  const estimateTitle = estimateSvg.querySelector('title').outerHTML;
  const historySvg = $('lesson-history');
  const historyTitle = historySvg.querySelector('title').outerHTML;
  const histograms = {takeover: $('lesson-takeovers'), dieout: $('lesson-dieouts')};
  const timesDetails = $('lesson-times');
  const timesTable = $('lesson-times-table');

  // --- The form --------------------------------------------------------------------------

  for (const p of PRESETS) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'preset';
    input.value = p.id;
    input.id = 'lesson-preset-' + p.id;
    label.append(input, ' ' + p.name);
    label.className = 'preset';
    presetBox.appendChild(label);
  }
  const chosen = PRESETS.find((p) => p.id === params.get('preset')) || PRESETS[1];
  $('lesson-preset-' + chosen.id).checked = true;
  if (params.has('seed')) seedField.value = params.get('seed');
  if (params.get('budget') === 'short') budgetField.value = 'short';
  if (params.has('delay')) delayField.value = params.get('delay');

  function preset() {
    const id = (form.querySelector('input[name=preset]:checked') || {}).value;
    return PRESETS.find((p) => p.id === id) || PRESETS[1];
  }

  // The program's short budget (20,000 generations) comes with a site count typed ending in
  // 01, which it takes as the count below: 201 gives 200 sites. So it is there for multiples
  // of 100.
  function shortPossible(p) { return p.sites % 100 === 0; }

  function replies(p) {
    const short = budgetField.value === 'short' && shortPossible(p);
    const delay = delayField.value.trim();
    return [String(short ? p.sites + 1 : p.sites), p.deviations, delay === '' ? '0' : delay];
  }

  function seedValue() {
    const text = seedField.value.trim();
    return /^\d{1,10}$/.test(text) && Number(text) <= 4294967295 ? text : '';
  }

  function describe() {
    const p = preset();
    watch.textContent = 'What to watch for: ' + p.watch;
    const shortOption = budgetField.querySelector('option[value=short]');
    shortOption.disabled = !shortPossible(p);
    shortOption.textContent = shortPossible(p)
        ? '20,000 generations (short: the site count typed as ' + (p.sites + 1) + ')'
        : '20,000 generations (only for site counts in hundreds)';
    if (!shortPossible(p) && budgetField.value === 'short') budgetField.value = 'full';
    const r = replies(p);
    repliesNote.textContent = 'Replies to type: ' + r.map((t) => '“' + t + '”').join(', ') +
        ', then Return under the curve to start the runs.';
    seedField.setCustomValidity(seedField.value.trim() === '' || seedValue() !== ''
        ? '' : 'A seed is a whole number from 0 to 4294967295.');
    if (!seriesBegun) showTheory(theoryFor(r), 'For the replies above');
  }

  // --- Typing into the program ------------------------------------------------------------

  let userTyped = false;     // keys typed into the program by the student
  let lessonTyped = false;   // replies typed by a preset
  let typedUpTo = 0;         // the prompt count after a preset's last reply
  let typedReplies = null;
  let seriesBegun = false;

  window.addEventListener('keydown', (event) => {
    const t = event.target;
    const field = t instanceof HTMLElement && (t.isContentEditable ||
        /^(INPUT|TEXTAREA|SELECT|BUTTON|A)$/.test(t.tagName));
    if (!field && !event.ctrlKey && !event.metaKey && !event.altKey &&
        (event.key === 'Enter' || event.key === 'Backspace' || event.key.length === 1)) {
      userTyped = true;
    }
  }, true);

  const prompts = () => Number(document.body.dataset.prompts || 0);
  const fresh = () => window.kirveth && !userTyped && !lessonTyped && prompts() <= 1 &&
      window.kirveth.state !== 'ended';

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Types each reply when the program asks for it, a key at a time, as a person would.
  async function typeReplies(texts) {
    lessonTyped = true;
    typedReplies = texts;
    typeButton.disabled = true;
    for (const text of texts) {
      for (const c of text) {
        await window.kirveth.type(c, false);
        await pause(40);
      }
      await window.kirveth.type('', true);
    }
    typedUpTo = prompts() + 1;
    updateStart();
  }

  // A preset answers the first question of a fresh program; otherwise the page starts again
  // with the choices in its address (which a class can share), and types them then.
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const p = preset();
    const seed = seedValue();
    const sameSeed = seed === (params.get('seed') || '');
    if (fresh() && sameSeed) {
      typeReplies(replies(p));
      return;
    }
    const next = new URLSearchParams(params);
    next.set('preset', p.id);
    if (seed) next.set('seed', seed); else next.delete('seed');
    next.set('budget', budgetField.value === 'short' && shortPossible(p) ? 'short' : 'full');
    next.set('delay', replies(p)[2]);
    next.set('type', '1');
    window.location.search = next.toString();
  });

  function updateStart() {
    const k = window.kirveth;
    startButton.disabled = !(k && k.state === 'reply' && typedUpTo > 0 &&
                             prompts() === typedUpTo && !seriesBegun);
  }
  startButton.addEventListener('click', () => {
    startButton.disabled = true;
    window.kirveth.type('', true);
  });
  document.addEventListener('kirveth:prompt', updateStart);

  for (const field of [budgetField, delayField, seedField]) field.addEventListener('input', describe);
  presetBox.addEventListener('change', describe);

  // --- The program's tally ----------------------------------------------------------------

  // The program's exports, once it has started (it opens its window first) and while it has
  // not stopped: a program that could not be loaded or that stopped is asked for nothing.
  let stopped = false;
  const program = () => (!stopped && window.kirveth && window.kirveth.state !== 'loading' &&
                         window.Module && window.Module.calledRun &&
                         window.Module._kirveth_lesson_version ? window.Module : null);

  function cString(pointer, size) {
    const heap = program().HEAPU8;
    let end = pointer;
    if (size === undefined) while (heap[end]) ++end; else end = pointer + size;
    return new TextDecoder().decode(heap.subarray(pointer, end));
  }

  function theoryFor(r) {
    const m = program();
    if (!m) return null;
    for (let i = 0; i < 2; ++i) {
      const bytes = new TextEncoder().encode(r[i].slice(0, 63));
      const at = m._kirveth_lesson_reply(i);
      m.HEAPU8.set(bytes, at);
      m.HEAPU8[at + bytes.length] = 0;
    }
    return JSON.parse(cString(m._kirveth_lesson_theory_for()));
  }

  // --- Drawing ----------------------------------------------------------------------------

  const whole = (n) => Number(n).toLocaleString('en');
  const fixed = (x, d) => (x === null || x === undefined ? '–' : x.toFixed(d));
  // A standard error to two decimals, or to two significant digits where that would show 0.00.
  const error = (x) => (x >= 0.01 || x === 0 ? x.toFixed(2) : x.toPrecision(2));

  // Changes the page only where a text or drawing differs: what is unchanged is not laid out
  // or painted again.
  function setText(element, text) {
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

  let theory = null;       // the theory object shown
  let theoryText = '';
  let axisMax = 0;

  function showTheory(t, source) {
    if (!t) return;
    theory = t;
    const th = t.theory;
    const b = th.branching;
    theoryBox.dataset.branching = b.takeover === null ? '' : String(b.takeover);
    theoryBox.dataset.kimura = String(th.kimura_u);
    theoryBox.dataset.haldane = th.haldane_2s === null ? '' : String(th.haldane_2s);
    const rows = [
      ['Branching process',
       b.takeover === null ? 'no prediction' : fixed(b.takeover, 5),
       b.takeover === null ? b.condition : 'when ' + b.condition],
      ['Kimura u (textbook, for comparison)', fixed(th.kimura_u, 5),
       'Ne = 2 × sites = ' + whole(th.Ne) + ', p = 1/(4 × sites)'],
      ['Haldane 2s (textbook, for comparison)',
       th.haldane_2s === null ? 'not defined for s ≤ 0' : fixed(th.haldane_2s, 5),
       's = w12/w22 − 1 = ' + fixed(th.s, 4)],
    ];
    theoryBox.replaceChildren();
    for (const [name, value, note] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = name;
      const dd = document.createElement('dd');
      const strong = document.createElement('strong');
      strong.textContent = value;
      const small = document.createElement('span');
      small.className = 'note';
      small.textContent = note;
      dd.append(strong, ' ', small);
      theoryBox.append(dt, dd);
    }
    const par = t.parameters;
    $('lesson-theory-for').textContent = source + ': ' + whole(par.sites) + ' nesting sites, ' +
        'fitness 22 12 11 = ' + [par.fitness['22'], par.fitness['12'], par.fitness['11']]
            .map((f) => f.toFixed(1)).join(' ') + ', ' + whole(par.generations) + ' generations.';
    axisMax = 0;
  }

  // The proportion's axis: from 0 to well above the theory, widened (never narrowed) when the
  // runs say more, so that the interval can be seen closing in.
  function updateAxis(st) {
    const th = theory && theory.theory;
    const values = [];
    if (th) {
      if (th.branching.takeover !== null) values.push(th.branching.takeover);
      values.push(th.kimura_u);
      if (th.haldane_2s !== null) values.push(th.haldane_2s);
    }
    const top = Math.max(0.002, ...values.filter((v) => v > 0).map((v) => 2.5 * v),
                         st.takeover_proportion === null ? 0 : 1.25 * st.takeover_proportion);
    axisMax = Math.max(axisMax, niceCeil(top));
  }

  function drawEstimate(st) {
    const th = theory && theory.theory;
    const W = 600, left = 190, right = 580, rowH = 30, top0 = 24;
    const x = (v) => left + (right - left) * Math.min(v, axisMax) / axisMax;
    const rows = [
      {name: 'Runs so far, 95% interval', shape: 'circle', colour: COLOUR.estimate,
       value: st.takeover_proportion, interval: st.wilson95},
      {name: 'Branching process', shape: 'diamond', colour: COLOUR.branching,
       value: th ? th.branching.takeover : null},
      {name: 'Kimura u', shape: 'triangle', colour: COLOUR.kimura, value: th ? th.kimura_u : null},
      {name: 'Haldane 2s', shape: 'square', colour: COLOUR.haldane,
       value: th ? th.haldane_2s : null},
    ];
    const H = top0 + rows.length * rowH + 34;
    estimateSvg.setAttribute('viewBox', `0 0 ${W} ${H}`);
    const parts = [estimateTitle];
    const axisY = top0 + rows.length * rowH - 8;
    // Ticks of the proportion.
    const step = niceCeil(axisMax / 5);
    for (let v = 0; v <= axisMax * (1 + 1e-9); v += step) {
      parts.push(svg('line', {x1: x(v), x2: x(v), y1: top0 - 12, y2: axisY,
                                      stroke: '#ccc', 'stroke-width': 1}));
      parts.push(svg('text', {x: x(v), y: axisY + 18, 'text-anchor': 'middle',
                                      class: 'tick'}, +v.toPrecision(6) + ''));
    }
    parts.push(svg('line', {x1: left, x2: right, y1: axisY, y2: axisY, stroke: '#000'}));
    parts.push(svg('text', {x: (left + right) / 2, y: H - 2, 'text-anchor': 'middle',
                                    class: 'axis'}, 'chance that a single new A1 takes over'));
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
        parts.push(svg('line', {x1: a, x2: a, y1: y - 7, y2: y + 7, stroke: row.colour,
                                        'stroke-width': 2.5}));
        if (hi <= axisMax) {
          parts.push(svg('line', {x1: b, x2: b, y1: y - 7, y2: y + 7, stroke: row.colour,
                                          'stroke-width': 2.5}));
        } else {  // beyond the axis: an arrowhead says it goes on
          parts.push(svg('path', {d: `M${b} ${y}l-9 -6v12Z`, fill: row.colour}));
        }
      }
      parts.push(marker(row.shape, x(row.value), y, row.colour));
    });
    setMarkup(estimateSvg, parts.join(''));
  }

  // The estimate and its interval against the runs that had ended, on the same scale as the
  // estimate above: the band narrows around the theory as runs end.
  function drawHistory(st) {
    const th = theory && theory.theory;
    const points = st.history;
    // Room on the right for the last tick's label (up to millions of runs) to be read whole.
    const W = 620, H = 200, left = 70, right = 585, top = 10, bottom = 150;
    const most = points.length ? points[points.length - 1][0] : 1;
    // The runs so far fill the width: the axis grows with them.
    const decades = Math.max(1, 1.02 * Math.log10(most));
    const x = (n) => left + (right - left) * Math.log10(n) / decades;
    const y = (v) => bottom - (bottom - top) * Math.min(v, axisMax) / axisMax;
    historySvg.setAttribute('viewBox', `0 0 ${W} ${H}`);
    const parts = [];
    const step = niceCeil(axisMax / 4);
    for (let v = 0; v <= axisMax * (1 + 1e-9); v += step) {
      parts.push(svg('line', {x1: left, x2: right, y1: y(v), y2: y(v), stroke: v ? '#ddd' : '#000'}));
      parts.push(svg('text', {x: left - 8, y: y(v) + 5, 'text-anchor': 'end', class: 'tick'},
                     +v.toPrecision(6) + ''));
    }
    for (let d = 0; d <= Math.floor(decades); ++d) {
      const n = Math.pow(10, d);
      parts.push(svg('line', {x1: x(n), x2: x(n), y1: bottom, y2: bottom + 5, stroke: '#000'}));
      parts.push(svg('text', {x: x(n), y: bottom + 21, 'text-anchor': 'middle', class: 'tick'},
                     whole(n)));
    }
    parts.push(svg('text', {x: (left + right) / 2, y: H - 4, 'text-anchor': 'middle',
                            class: 'axis'}, 'runs ended in takeover or dieout (log scale)'));
    parts.push(svg('text', {x: 12, y: (top + bottom) / 2, 'text-anchor': 'middle', class: 'axis',
                            transform: `rotate(-90 12 ${(top + bottom) / 2})`}, 'proportion'));
    if (points.length) {
      const upper = points.map((p) => `${x(p[0]).toFixed(1)},${y(p[3]).toFixed(1)}`);
      const lower = points.map((p) => `${x(p[0]).toFixed(1)},${y(p[2]).toFixed(1)}`).reverse();
      parts.push(svg('polygon', {points: upper.concat(lower).join(' '), fill: COLOUR.band,
                                 opacity: 0.5}));
      parts.push(svg('polyline', {points: points.map((p) => `${x(p[0]).toFixed(1)},${y(p[1]).toFixed(1)}`).join(' '),
                                  fill: 'none', stroke: COLOUR.estimate, 'stroke-width': 2}));
    }
    if (th) {
      for (const [value, colour, dash] of [[th.branching.takeover, COLOUR.branching, '8 4'],
                                           [th.kimura_u, COLOUR.kimura, '2 3']]) {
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
    const W = 620, H = 210, left = 90, right = 585, top = 12, bottom = 160;
    plot.setAttribute('viewBox', `0 0 ${W} ${H}`);
    const parts = [];
    const edges = h.edges;
    const hiEdge = Math.max(10, edges.length ? edges[edges.length - 1] : 10);
    const decades = Math.ceil(Math.log10(hiEdge));
    const x = (g) => left + (right - left) * Math.log10(g) / decades;
    const logY = kind === 'dieout';
    // Bars stand at runs per generation of their bin: the bins widen with the length, and
    // a bar of a bin's count would rise wherever a bin is wider than the last.
    const rates = counts.map((c, b) => c / (edges[b + 1] - edges[b]));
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
                             class: 'axis'}, 'generations until the run ended (log scale)'));
    parts.push(svg('text', {x: 14, y: (top + bottom) / 2, 'text-anchor': 'middle', class: 'axis',
                             transform: `rotate(-90 14 ${(top + bottom) / 2})`},
                    logY ? 'runs per generation (log)' : 'runs per generation'));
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
      parts.push(svg('text', {x: x(time.mean) + 5, y: top + 14, class: 'label'}, 'mean'));
    }
    setMarkup(plot, parts.join(''));
    const n = kind === 'takeover' ? st.takeovers : st.dieouts;
    const caption = box.querySelector('.caption');
    setText(caption, (kind === 'takeover' ? 'Takeovers: ' : 'Dieouts: ') + whole(n) +
        (time.mean === null ? '' : ', mean ' + fixed(time.mean, 2) +
         (time.se === null ? '' : ' ± ' + error(time.se)) + ' generations' +
         (time.se === null ? '' : ' (mean ± one standard error)')) + '.');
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

  function drawState(st) {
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
      lines.push('No run has ended in takeover or dieout yet.');
    } else {
      lines.push(whole(st.takeovers) + ' takeovers among ' + whole(st.ended_runs) +
                 ' runs that ended in takeover or dieout: ' + fixed(st.takeover_proportion, 5) +
                 ', 95% Wilson interval ' + fixed(st.wilson95[0], 5) + ' to ' +
                 fixed(st.wilson95[1], 5) + '.');
    }
    // Only the last run can be cut off by the budget: said once the series is complete.
    const inProgress = st.runs_in_progress;
    lines.push(whole(st.dieouts) + ' dieouts (' + whole(st.slow_dieouts) + ' slow, after more ' +
               'than 200 generations), ' + whole(st.crashes) + ' crashes' +
               (st.complete ? ', ' + whole(inProgress) + (inProgress === 1 ? ' run' : ' runs') +
                              ' in progress when the budget ran out; ' : '; ') +
               whole(st.generations) + ' of ' + whole(st.budget) + ' generations' +
               (st.complete ? ', the series is complete.' : ' so far.'));
    while (e.children.length < lines.length) e.appendChild(document.createElement('p'));
    while (e.children.length > lines.length) e.lastChild.remove();
    lines.forEach((text, i) => setText(e.children[i], text));
    updateAxis(st);
    // Drawings out of sight wait until they come into view, or the series is complete.
    if (inView.has(estimateSvg) || st.complete) drawEstimate(st);
    if (inView.has(historySvg) || st.complete) drawHistory(st);
    for (const kind of ['takeover', 'dieout'])
      if (inView.has(histograms[kind]) || st.complete) drawHistogram(kind, st);
    if (timesDetails.open || st.complete) drawTable(st);
  }

  // Whether a drawing can be seen: in the window and, beside the canvas, in the lesson's own
  // scrolled view. Asked once a redraw, not watched on every frame.
  function inSight(element) {
    const r = element.getBoundingClientRect();
    const view = document.body.classList.contains('lesson-beside')
        ? section.getBoundingClientRect() : {top: 0, bottom: window.innerHeight};
    return r.bottom > Math.max(0, view.top) && r.top < Math.min(window.innerHeight, view.bottom);
  }
  const inView = {has: inSight};
  // What came into sight since the last redraw is drawn at once.
  function drawSeen() {
    if (!lastState) return;
    if (inSight(estimateSvg)) drawEstimate(lastState);
    if (inSight(historySvg)) drawHistory(lastState);
    for (const kind of ['takeover', 'dieout'])
      if (inSight(histograms[kind])) drawHistogram(kind, lastState);
  }
  section.addEventListener('scroll', drawSeen, {passive: true});
  window.addEventListener('scroll', drawSeen, {passive: true});

  // Redraws when runs have ended since the last look, once a second: runs end far faster than
  // anyone reads, and every frame the page draws takes time from the program's runs. A timer,
  // not an animation frame, so that the page asks for no frames of its own.
  let seen = -1;
  let lastState = null;
  let timer = 0;
  function poll() {
    const m = program();
    if (!m) return;
    let listening = false;
    try {
      listening = m._kirveth_lesson_listening();
    } catch {  // the program has stopped: its exports are gone with it
      stopped = true;
    }
    if (!listening) {  // stopped, or started without the lesson
      clearInterval(timer);
      return;
    }
    const version = m._kirveth_lesson_version();
    if (version === seen) return;
    seen = version;
    refresh();
  }

  // What drawing has cost the page so far, for the benchmark beside the bare page.
  const cost = {draws: 0, ms: 0};
  window.kirvethLessonCost = cost;

  function refresh() {
    const m = program();
    if (!m) return;
    const began = performance.now();
    try {
      draw(m);
    } finally {
      cost.draws += 1;
      cost.ms += performance.now() - began;
    }
  }

  function draw(m) {
    const text = cString(m._kirveth_lesson_theory());
    if (text !== 'null' && text !== theoryText) {
      theoryText = text;
      // The runs have begun: the results come to the top, the choices fold away.
      if (!seriesBegun) $('lesson-setup-box').open = false;
      seriesBegun = true;
      updateStart();
      showTheory(JSON.parse(text), 'For this series');
    }
    if (!seriesBegun) return;
    lastState = JSON.parse(cString(m._kirveth_lesson_state()));
    drawState(lastState);
  }
  timesDetails.addEventListener('toggle', () => { if (lastState) drawTable(lastState); });

  // --- Downloads, beside the analysis file ------------------------------------------------

  function offer(name, blob, text) {
    const list = $('downloads');
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.download = name;
    link.href = URL.createObjectURL(blob);
    link.textContent = text;
    link.className = 'lesson-download';
    item.appendChild(link);
    list.appendChild(item);
    list.hidden = false;
  }

  // The analysis file of this page's series has been written: its runs and results, read now
  // while the program still waits at its summary.
  document.addEventListener('kirveth:analysis', (event) => {
    const m = program();
    if (!m) return;
    refresh();  // a short series may end before the first redraw
    if (!seriesBegun) return;
    const number = event.detail.name;
    const csvAt = m._kirveth_lesson_runs_csv();
    const csv = m.HEAPU8.slice(csvAt, csvAt + m._kirveth_lesson_runs_csv_size());
    offer(number + '-runs.csv', new Blob([csv], {type: 'text/csv'}),
          'Runs of ' + number + ', one row each (CSV)');
    const doc = {
      program: 'kirveth',
      analysis_file: number,
      replies_typed_by_preset: typedReplies,
      preset: typedReplies ? preset().id : null,
      parameters: theory.parameters,
      theory: theory.theory,
      results: lastState,
    };
    offer(number + '-lesson.json',
          new Blob([JSON.stringify(doc, null, 2) + '\n'], {type: 'application/json'}),
          'Settings and results of ' + number + ' (JSON)');
    $('lesson-status').textContent = 'The series is complete: its runs and results are ' +
        'offered for download beside the analysis file ' + number + '. Another preset ' +
        'starts the page afresh with it.';
    // The program is past its questions: the form now starts the page afresh.
    typeButton.disabled = false;
  });

  // --- Layout: beside the canvas when there is room ---------------------------------------

  const canvas = document.getElementById('screen');
  function place() {
    const room = document.querySelector('main').clientWidth;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    document.body.classList.toggle('lesson-beside', room >= canvas.offsetWidth + (LESSON_REM - 3) * rem);
  }
  new ResizeObserver(place).observe(canvas);
  window.addEventListener('resize', place);
  place();

  describe();
  timer = setInterval(poll, 1000);
  // The program's exports are there once it has started; the theory for the chosen replies
  // can then be shown, and a preset from the address typed.
  document.addEventListener('kirveth:prompt', function first() {
    document.removeEventListener('kirveth:prompt', first);
    describe();
    if (params.get('type') === '1' && fresh()) typeReplies(replies(preset()));
  });
})();
