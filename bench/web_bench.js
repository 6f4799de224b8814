// SPDX-License-Identifier: GPL-3.0-or-later
// The default series (200 sites, deviations 2 and 4, 5,000,000 generations, delay 0) with
// the live panels at 602 x 400: in the page in headless Chromium with the program's SIMD
// build and with its scalar build (?simd=off), and in the native program headless with the
// scalar and the AVX2 reproduction, in the same session, round after round. Prints ns per
// generation and the page's file sizes, plain and gzipped. Every run has the seed SEED
// (default 12345), so that all of them run the same series.
//   taskset -c 2,3 node bench/web_bench.js   (after bash scripts/web build and
//                                             bash scripts/build.sh; the browser and the
//                                             native program inherit the cores)
// Beside the time taken, the processor time per generation: the native program's, and that
// of the page's main thread, which runs the program (on Linux, from /proc). On a loaded
// machine the times taken swing with what else runs, the processor times much less.
'use strict';
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {start, openPage, waitForPrompt, ROOT, SITE} = require('../tests/web/browser.js');

const NATIVE = process.env.KIRVETH_NATIVE || path.join(ROOT, 'build/src/control/kirveth');
const REPLIES = '\n\n0\n\n\n';  // the defaults, no pause, Return at the curve and the summary
// One seed for every run: a generation of a takeover run costs about twice one of a dieout,
// so series from the clock's seeds differ in their cost per generation by a quarter.
const SEED = process.env.SEED || '12345';

function generations(report) {
  const m = / total numbers of runs and generations {2}= {2}\d+ {2}(\d+)/.exec(report);
  if (!m) throw new Error('no generation count in the report');
  return Number(m[1]);
}

// The whole native program: its start-up and the curve take a few milliseconds of the time.
// bash's `times` gives its processor time (user and system), as the last line it prints.
function native(path_) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-bench-'));
  const env = {...process.env, KIRVETH_HEADLESS: '1', KIRVETH_SCREEN: '640x480',
               KIRVETH_REPRODUCTION: path_};
  const t0 = process.hrtime.bigint();
  const run = spawnSync('bash', ['-c', '"$0" --seed "$1" >/dev/null || exit; times', NATIVE, SEED],
                        {cwd: dir, env, input: REPLIES, stdio: ['pipe', 'pipe', 'pipe']});
  const ns = Number(process.hrtime.bigint() - t0);
  if (run.status !== 0) throw new Error(String(run.stderr));
  const children = String(run.stdout).trim().split('\n').pop().match(/(\d+)m([\d.]+)s/g);
  const cpu = children.map((t) => {
    const [, m, sec] = /(\d+)m([\d.]+)s/.exec(t);
    return Number(m) * 60 + Number(sec);
  }).reduce((a, b) => a + b) * 1e9;
  const g = generations(fs.readFileSync(path.join(dir, '1000'), 'latin1'));
  fs.rmSync(dir, {recursive: true, force: true});
  return {wall: ns / g, cpu: cpu / g};
}

// The processor time of the main thread of each of the browser's renderers, in ns.
const TICK_NS = 1e9 / Number(String(spawnSync('getconf', ['CLK_TCK']).stdout).trim() || 100);
async function mainThreads(session) {
  const cdp = await session.browser.target().createCDPSession();
  const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  const times = new Map();
  for (const p of processInfo.filter((p) => p.type === 'renderer')) {
    try {
      const stat = fs.readFileSync(`/proc/${p.id}/task/${p.id}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      times.set(p.id, (Number(fields[11]) + Number(fields[12])) * TICK_NS);  // utime, stime
    } catch (e) {
      // not on Linux, or the process has gone
    }
  }
  return times;
}

// From the Return at the curve to the summary's prompt, timed by the page's clock. The bare
// page, without the lesson beside the canvas (bench/web/lesson_bench.js times that).
async function browser(session, build) {
  const {page} = await openPage(session, `?screen=640x480&lesson=off&seed=${SEED}` +
                                         (build === 'scalar' ? '&simd=off' : ''));
  if (await page.evaluate(() => kirveth.build) !== build) throw new Error('not the ' + build + ' build');
  await page.evaluate(() => {
    window.benchTimes = {};
    window.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.benchTimes.enter = performance.now(); }, true);
    document.addEventListener('kirveth:prompt', (e) => { window.benchTimes[e.detail.count] = performance.now(); });
  });
  for (const [i, keys] of [['1', ''], ['2', ''], ['3', '0']].entries()) {
    await page.keyboard.type(keys[1]);
    await page.keyboard.press('Enter');
    await waitForPrompt(page, i + 2);
  }
  const before = await mainThreads(session);
  await page.keyboard.press('Enter');  // the runs begin
  await waitForPrompt(page, 5, 600000);
  const after = await mainThreads(session);
  const ms = await page.evaluate(() => window.benchTimes[5] - window.benchTimes.enter);
  const report = await page.evaluate(() => kirveth.files()[0].text);
  await page.close();
  // The page's renderer is the one whose main thread worked during the runs.
  let cpu = NaN;
  for (const [id, t] of after)
    if (before.has(id) && !(t - before.get(id) <= cpu)) cpu = t - before.get(id);
  const g = generations(report);
  return {wall: ms * 1e6 / g, cpu: cpu / g};
}

function sizes() {
  const out = [];
  const pageModules = fs.readdirSync(path.join(SITE, 'page')).map((f) => 'page/' + f);
  for (const f of ['kirveth-program.wasm', 'kirveth-program.js', 'kirveth-program-simd.wasm',
                   'kirveth-program-simd.js', 'kirveth.js', ...pageModules, 'index.html',
                   'style.css']) {
    const bytes = fs.readFileSync(path.join(SITE, f));
    out.push(`${f}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, {level: 9}).length} gzipped`);
  }
  return out;
}

(async () => {
  const rounds = Number(process.env.ROUNDS || 2);
  const session = await start();
  const figures = {scalar: [], avx2: [], 'page SIMD': [], 'page scalar': []};
  try {
    for (let r = 0; r < rounds; ++r) {
      figures.scalar.push(native('scalar'));
      figures.avx2.push(native('avx2'));
      figures['page SIMD'].push(await browser(session, 'simd'));
      figures['page scalar'].push(await browser(session, 'scalar'));
    }
  } finally {
    await session.close();
  }
  const best = (list, key) => Math.min(...list.map((x) => x[key]));
  for (const key of ['wall', 'cpu']) {
    console.log(key === 'wall' ? 'Time taken:' : 'Processor time (the browser: its main thread):');
    for (const [name, list] of Object.entries(figures))
      console.log(`  ${name.padEnd(11)} ${best(list, key).toFixed(0).padStart(6)} ns per generation ` +
                  `(best of ${list.length}: ${list.map((x) => x[key].toFixed(0)).join(', ')})`);
    const ratio = (a, b) => (best(figures[a], key) / best(figures[b], key)).toFixed(2);
    console.log(`  page SIMD / page scalar:    ${ratio('page SIMD', 'page scalar')}`);
    console.log(`  page SIMD / native AVX2:    ${ratio('page SIMD', 'avx2')}`);
    console.log(`  page scalar / native AVX2:  ${ratio('page scalar', 'avx2')}`);
    console.log(`  page SIMD / native scalar:  ${ratio('page SIMD', 'scalar')}`);
  }
  for (const line of sizes()) console.log(line);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
