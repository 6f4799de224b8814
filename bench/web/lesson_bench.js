// SPDX-License-Identifier: GPL-3.0-or-later
// The default series (200 sites, deviations 2 and 4, no pause, seed 12345) in headless
// Chromium at 1366x768, in the page with the lesson open beside the canvas and in the bare
// page (?lesson=off), alternately in one browser session, both laid out for ?screen=800x600.
// Prints the time of each series' runs, from the Return under the curve to the analysis file,
// and the ratio of the medians; and what the page's scripts, style and layout took of the
// main thread in each, with the lesson's extra as a share of the bare series' time.
//   node bench/web/lesson_bench.js [REPEATS]     (build the page first: bash scripts/web build)
'use strict';
const {start, openPage, waitForPrompt} = require('../../tests/web/browser.js');

async function series(session, query) {
  const {page, errors} = await openPage(session, query, 1366, 768);
  await page.evaluate(() => {
    window.kirveth.type('');
    window.kirveth.type('');
    window.kirveth.type('0');
  });
  await waitForPrompt(page, 4);
  const before = await page.metrics();
  const seconds = await page.evaluate(() => new Promise((resolve) => {
    let begun = 0;
    document.addEventListener('kirveth:analysis', () => resolve((performance.now() - begun) / 1000));
    begun = performance.now();
    window.kirveth.type('');
  }));
  // The renderer's main thread, where the program runs: the time its scripts (other than the
  // program's WebAssembly), style and layout took during the runs. Less swayed by what else
  // the machine is doing than the series' time.
  const after = await page.metrics();
  const busy = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration']
      .reduce((sum, k) => sum + after[k] - before[k], 0);
  if (errors.length) throw new Error(errors.join('\n'));
  const lesson = await page.evaluate(() => !document.getElementById('lesson').hidden);
  const cost = await page.evaluate(() => window.kirvethLessonCost || null);
  await page.close();
  return {seconds, lesson, cost, busy};
}

// The same display for both, so that both draw the same canvas; at 1366x768 it leaves the
// lesson room beside the canvas.
const SCREEN = process.env.SCREEN || '800x600';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const repeats = Number(process.argv[2] || 3);
  const session = await start();
  try {
    const times = {bare: [], lesson: []};
    const busy = {bare: [], lesson: []};
    for (let i = 0; i < repeats; ++i) {
      for (const [kind, query] of [['bare', `?seed=12345&screen=${SCREEN}&lesson=off`],
                                   ['lesson', `?seed=12345&screen=${SCREEN}`]]) {
        const r = await series(session, query);
        if (r.lesson !== (kind === 'lesson')) throw new Error('the lesson is not as asked');
        times[kind].push(r.seconds);
        busy[kind].push(r.busy);
        console.log(`${kind.padEnd(6)} ${r.seconds.toFixed(3)} s  ` +
                    `${(r.seconds / 5e6 * 1e9).toFixed(0)} ns per generation  ` +
                    `scripts, style and layout ${(r.busy * 1000).toFixed(0)} ms` +
                    (r.cost ? `  (${r.cost.draws} draws, ${r.cost.ms.toFixed(0)} ms drawing)` : ''));
      }
    }
    const bare = median(times.bare), lesson = median(times.lesson);
    console.log(`median: bare ${bare.toFixed(3)} s, with the lesson ${lesson.toFixed(3)} s, ` +
                `${((lesson / bare - 1) * 100).toFixed(1)}% slower`);
    const extra = median(busy.lesson) - median(busy.bare);
    console.log(`scripts, style and layout: ${(extra * 1000).toFixed(0)} ms more with the ` +
                `lesson (medians), ${(extra / bare * 100).toFixed(1)}% of the bare series' time`);
  } finally {
    await session.close();
  }
})();
