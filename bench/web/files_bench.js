// SPDX-License-Identifier: GPL-3.0-or-later
// The page's files as a series makes them: the default preset and the tiny colony (5 sites,
// the series with the most runs, so the largest per-run file) with the lesson, no pause, in
// headless Chromium. For each: the per-run file's size and what the browser's storage keeps
// of it (gzip), the longest task of the page's main thread during the runs and from the
// analysis file to the per-run file's link (the page's stall at the end), the JavaScript heap
// and the program's WebAssembly memory at the end.
//   node bench/web/files_bench.js     (build the page first: bash scripts/web build)
'use strict';
const {start, openPage, waitForPrompt} = require('../../tests/web/browser.js');

const SERIES = [
  {name: 'default (200 sites)', replies: ['', '', '0']},
  {name: 'tiny colony (5 sites)', replies: ['5', '2 4', '0']},
];

async function measure(session, series) {
  const {page, errors} = await openPage(session, '?seed=12345&screen=800x600', 1366, 768);
  await page.evaluate((replies) => {
    window.longest = {runs: 0, end: 0};
    window.phase = 'runs';
    new PerformanceObserver((list) => {
      for (const e of list.getEntries())
        window.longest[window.phase] = Math.max(window.longest[window.phase], e.duration);
    }).observe({type: 'longtask'});
    for (const r of replies) window.kirveth.type(r);
  }, series.replies);
  await waitForPrompt(page, 4);
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const begun = performance.now();
    let written = 0;
    document.addEventListener('kirveth:analysis', () => {
      window.phase = 'end';
      written = performance.now();
    });
    new MutationObserver(() => {
      if (document.querySelector('a[download$="-runs.csv"]'))
        resolve({runs: written - begun, end: performance.now() - written});
    }).observe(document.getElementById('downloads'), {childList: true, subtree: true});
    window.kirveth.type('');
  }));
  await page.waitForFunction(() => JSON.parse(sessionStorage.getItem('kirveth.files'))
      .every((f) => f.kept !== null), {timeout: 120000});
  // Long tasks are reported a little after they end.
  await new Promise((resolve) => setTimeout(resolve, 500));
  const figures = await page.evaluate(async () => {
    const link = document.querySelector('a[download$="-runs.csv"]');
    const size = (await (await fetch(link.href)).blob()).size;
    const kept = await new Promise((resolve, reject) => {
      const open = indexedDB.open('kirveth');
      open.onsuccess = () => {
        const get = open.result.transaction('files').objectStore('files').get(link.download);
        get.onsuccess = () => resolve(get.result);
        get.onerror = () => reject(get.error);
      };
      open.onerror = () => reject(open.error);
    });
    return {size, kept: kept.data.size, compressed: kept.compressed, longest: window.longest,
            heap: performance.memory.usedJSHeapSize, wasm: window.Module.HEAPU8.length};
  });
  if (errors.length) throw new Error(errors.join('\n'));
  await page.close();
  return {...figures, ms};
}

(async () => {
  const session = await start();
  const mb = (n) => (n / 1e6).toFixed(1) + ' MB';
  // The browser reports the tasks of 50 ms and more.
  const task = (ms) => (ms ? `longest task ${ms.toFixed(0)} ms` : 'no task of 50 ms or more');
  try {
    for (const series of SERIES) {
      const f = await measure(session, series);
      console.log(`${series.name}: per-run file ${mb(f.size)}, kept as ${mb(f.kept)}` +
                  `${f.compressed ? ' (gzip)' : ''}; runs ${(f.ms.runs / 1000).toFixed(1)} s, ` +
                  `${task(f.longest.runs)}; from the analysis file to the per-run file's link ` +
                  `${f.ms.end.toFixed(0)} ms, ${task(f.longest.end)}; JavaScript heap ${mb(f.heap)}, ` +
                  `WebAssembly memory ${mb(f.wasm)}`);
    }
  } finally {
    await session.close();
  }
})();
