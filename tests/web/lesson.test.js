// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson beside the canvas in Debian's headless Chromium or Firefox, against the page's own analysis
// file and kirveth-batch run natively with the same seed and parameters.
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const {start, openPage, waitForPrompt, ROOT} = require('./browser.js');
const {readCsv} = require('./csv.js');

const BATCH = process.env.KIRVETH_BATCH || path.join(ROOT, 'build/src/batch/kirveth-batch');

// A chance as the lesson shows it: the program's five significant digits (printf's %#.5g),
// powers of ten below 0.0001 typeset as × 10⁻⁶.
function chance(v) {
  if (v === 0) return '0';
  if (v >= 1e-4) return v.toPrecision(5);
  const [mantissa, power] = v.toExponential(4).split('e');
  const sup = {'-': '⁻', 0: '⁰', 1: '¹', 2: '²', 3: '³', 4: '⁴', 5: '⁵', 6: '⁶', 7: '⁷', 8: '⁸', 9: '⁹'};
  return mantissa + ' × 10' + [...String(Number(power))].map((c) => sup[c]).join('');
}

// Two theory objects alike: every text and flag the same, every number within 1e-12 of it.
function assertSameTheory(got, want, where = 'theory') {
  if (typeof want === 'number' && typeof got === 'number') {
    assert.ok(Math.abs(got - want) <= 1e-12 * Math.abs(want), `${where}: ${got} against ${want}`);
  } else if (want && typeof want === 'object') {
    assert.deepEqual(Object.keys(got), Object.keys(want), where);
    for (const k of Object.keys(want)) assertSameTheory(got[k], want[k], where + '.' + k);
  } else {
    assert.equal(got, want, where);
  }
}

// kirveth-batch's JSON document and per-run file for one series.
function batch(seed, sites, deviations, generations) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-lesson-'));
  try {
    const runs = path.join(dir, 'runs.csv');
    // The page's source is the program's own generator, kirveth-batch's --random classic.
    const r = spawnSync(BATCH, ['--random', 'classic', '--seed', String(seed), '--sites',
                                String(sites), '--deviations', deviations, '--generations',
                                String(generations), '--json', '--runs', runs],
                        {encoding: 'utf8'});
    assert.equal(r.status, 0, r.stderr);
    return {doc: JSON.parse(r.stdout), csv: fs.readFileSync(runs, 'utf8')};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// Records every reply that the page's scripts type into the program.
async function recordTyping(page) {
  await page.evaluate(() => {
    const type = window.kirveth.type;
    window.typedByPage = [];
    window.kirveth.type = (text, enter = true) => {
      window.typedByPage.push(text + (enter ? '\n' : ''));
      return type(text, enter);
    };
  });
}

// The text behind a download link, by the text of its file name.
async function fetchLink(page, selector) {
  return page.evaluate(async (selector) => {
    const link = document.querySelector(selector);
    return {name: link.download, text: await (await fetch(link.href)).text()};
  }, selector);
}

// The numbers that the analysis file prints, by the start of their line.
function reportNumbers(report) {
  const line = (start) => {
    const l = report.split('\r\n').find((x) => x.startsWith(start));
    assert.ok(l, 'the analysis file has the line ' + start);
    return l.slice(l.indexOf('=') + 1).trim().split(/\s+/);
  };
  const [takeovers, dieouts, slow] = line(' numbers of A1 takeovers').map(Number);
  const [percent] = line(' percentages of A1 takeovers');
  const [inProgress, crashes] = line(' numbers of runs in progress').map(Number);
  const [runs, generations] = line(' total numbers of runs').map(Number);
  return {takeovers, dieouts, slow, percent, inProgress, crashes, runs, generations,
          sites: line(' number of nesting sites')[0], budget: line(' random number seed').pop(),
          fitness: line(' fitness ').join(' ')};
}

// The pairs of texts in a figure whose boxes on the page overlap.
function overlappingLabels(page, id) {
  return page.evaluate((id) => {
    const boxes = Array.from(document.querySelectorAll(`#${id} svg text`),
                             (t) => [t.textContent, t.getBoundingClientRect()]);
    const pairs = [];
    for (let i = 0; i < boxes.length; ++i)
      for (let j = i + 1; j < boxes.length; ++j) {
        const [a, b] = [boxes[i][1], boxes[j][1]];
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          pairs.push([boxes[i][0], boxes[j][0]]);
      }
    return pairs;
  }, id);
}

let session;
before(async () => { session = await start(); });
after(async () => { await session.close(); });

describe('the lesson beside a series', () => {
  const cases = [
    // Chosen and typed with the keyboard alone; the short budget.
    {preset: 'dominant', seed: 4242, short: true, sites: 200, deviations: '4,4',
     replies: ['201\n', '4 4\n', '0\n'], generations: 20000, fitness: '100.0 104.0 104.0'},
    // A tiny colony over the whole budget: crashes, and over a million runs.
    {preset: 'tiny', seed: 99, short: false, sites: 5, deviations: '2,4',
     replies: ['5\n', '2 4\n', '0\n'], generations: 5000000, fitness: '100.0 102.0 104.0'},
  ];
  for (const c of cases) {
    test(`${c.preset}, seed ${c.seed}`, {timeout: 240000}, async () => {
      const {page, errors} = await openPage(session, `?seed=${c.seed}&screen=640x480`, 1366, 768);
      await recordTyping(page);

      // The preset, the budget and the button by keyboard: focus, Space, Enter.
      await page.focus('#lesson-preset-' + c.preset);
      await page.keyboard.press(' ');
      if (c.short) await page.select('#lesson-budget', 'short');
      await page.focus('#lesson-type');
      await page.keyboard.press('Enter');
      await waitForPrompt(page, 4);
      assert.deepEqual(await page.evaluate(() => window.typedByPage.join('').match(/[^\n]*\n/g)),
                       c.replies, 'the preset types the replies');

      await page.waitForFunction(() => !document.getElementById('lesson-start').disabled);
      await page.click('#lesson-start');
      await page.waitForFunction(() => document.querySelectorAll('.lesson-download').length === 2,
                                 {timeout: 200000, polling: 200});

      const panel = await page.evaluate(() => ({
        ...document.getElementById('lesson-estimate-text').dataset,
        text: document.getElementById('lesson-estimate-text').textContent,
        theory: {...document.getElementById('lesson-theory').dataset},
        rows: Array.from(document.querySelectorAll('#lesson-times-table tbody tr'),
                         (tr) => [Number(tr.dataset.takeover), Number(tr.dataset.dieout)]),
        figures: [document.getElementById('lesson-takeovers').dataset.count,
                  document.getElementById('lesson-dieouts').dataset.count],
        captions: [document.querySelector('#lesson-takeovers .caption').textContent,
                   document.querySelector('#lesson-dieouts .caption').textContent],
      }));
      const report = reportNumbers((await fetchLink(page, '#file-1000')).text);
      const native = batch(c.seed, c.sites, c.deviations, c.generations);
      const e = native.doc.ensemble;

      // The replies reached the program: its own report says what they set.
      assert.equal(report.sites, String(c.sites));
      assert.equal(report.budget, String(c.generations));
      assert.equal(report.fitness, c.fitness);

      // Counts as the analysis file and kirveth-batch have them.
      const counts = {runs: +panel.runs, takeovers: +panel.takeovers, dieouts: +panel.dieouts,
                      slow: +panel.slowDieouts, crashes: +panel.crashes,
                      inProgress: +panel.runsInProgress, generations: +panel.generations};
      assert.deepEqual(counts, {runs: report.runs, takeovers: report.takeovers,
                                dieouts: report.dieouts, slow: report.slow,
                                crashes: report.crashes, inProgress: report.inProgress,
                                generations: report.generations});
      assert.deepEqual(counts, {runs: e.runs, takeovers: e.takeovers, dieouts: e.dieouts,
                                slow: e.slow_dieouts, crashes: e.crashes,
                                inProgress: e.runs_in_progress, generations: c.generations});
      if (c.preset === 'tiny') assert.ok(counts.crashes > 0, 'a tiny colony crashes');

      // The proportion and its interval: the very numbers of kirveth-batch, and the analysis
      // file's percentage.
      assert.equal(Number(panel.proportion), e.takeover_proportion);
      assert.equal(Number(panel.low), e.wilson95[0]);
      assert.equal(Number(panel.high), e.wilson95[1]);
      assert.equal((100 * Number(panel.proportion)).toFixed(2) + '%', report.percent);
      assert.ok(panel.text.includes(`${chance(e.takeover_proportion)}, 95% Wilson interval ` +
                                    `${chance(e.wilson95[0])} to ${chance(e.wilson95[1])}`),
                panel.text);

      // The theory, computed in the page by kirveth-batch's code.
      const th = native.doc.theory;
      const shown = (v) => (v === null ? '' : String(v));
      assert.equal(panel.theory.branching, shown(th.branching.takeover));
      assert.equal(panel.theory.kimura, shown(th.kimura_u));
      assert.equal(panel.theory.haldane, shown(th.haldane_2s));

      // The histograms hold every takeover and every dieout.
      const sum = (k) => panel.rows.reduce((a, r) => a + r[k], 0);
      assert.equal(sum(0), counts.takeovers);
      assert.equal(sum(1), counts.dieouts);
      assert.deepEqual(panel.figures, [String(counts.takeovers), String(counts.dieouts)]);

      // The per-run download: one row per run, kirveth-batch's file byte for byte.
      const csv = await fetchLink(page, 'a.lesson-download[download$=".csv"]');
      assert.equal(csv.name, '1000-runs.csv');
      const rows = readCsv(csv.text);
      assert.equal(rows.length, counts.runs);
      const outcomes = {};
      for (const r of rows) outcomes[r.outcome] = (outcomes[r.outcome] || 0) + 1;
      assert.equal(outcomes.takeover || 0, counts.takeovers);
      assert.equal(outcomes.dieout || 0, counts.dieouts);
      assert.equal(outcomes.crash || 0, counts.crashes);
      assert.equal(csv.text, native.csv);

      // Settings and results.
      const json = await fetchLink(page, 'a.lesson-download[download$=".json"]');
      assert.equal(json.name, '1000-lesson.json');
      const doc = JSON.parse(json.text);
      assert.equal(doc.analysis_file, '1000');
      assert.deepEqual(doc.replies_typed_by_preset, c.replies.map((r) => r.trimEnd()));
      assert.equal(doc.parameters.sites, c.sites);
      assert.equal(doc.results.takeovers, counts.takeovers);
      assert.deepEqual(doc.results.wilson95, e.wilson95);
      // The same theory, its numbers to the last bits that two builds' maths libraries may
      // round apart (the mean times take erfc, exp and log many times over).
      assertSameTheory(doc.theory, th);

      // The histograms bin for bin, and the mean times with their errors, as kirveth-batch
      // has them; the captions say the same means.
      const h = doc.results.histograms, lengths = e.run_lengths;
      const bins = h.takeover.length;
      assert.deepEqual(h.edges, lengths.bin_starts.slice(0, bins + 1));
      assert.deepEqual(h.takeover, lengths.takeovers.slice(0, bins));
      assert.deepEqual(h.dieout, lengths.dieouts.slice(0, bins));
      assert.ok(lengths.takeovers.slice(bins).every((n) => n === 0) &&
                lengths.dieouts.slice(bins).every((n) => n === 0), 'no run past the last bin');
      assert.deepEqual(panel.rows, h.takeover.map((t, b) => [t, h.dieout[b]])
                                              .filter(([t, d]) => t || d));
      assert.deepEqual(doc.results.takeover_time,
                       {mean: e.mean_takeover_time, se: e.se_takeover_time});
      assert.deepEqual(doc.results.dieout_time, {mean: e.mean_dieout_time, se: e.se_dieout_time});
      for (const [caption, mean] of [[panel.captions[0], e.mean_takeover_time],
                                     [panel.captions[1], e.mean_dieout_time]])
        assert.ok(caption.includes('mean ' + mean.toFixed(2)), caption);
      // Once the series is complete, the form can start another.
      assert.equal(await page.$eval('#lesson-type', (b) => b.disabled), false);

      // No two labels of a histogram overlap (the dieouts' rates reach 1,000,000 for the
      // tiny colony, beside the axis's name).
      for (const id of ['lesson-takeovers', 'lesson-dieouts'])
        assert.deepEqual(await overlappingLabels(page, id), [], id);

      if (c.short) {
        // "Run again" keeps every file of the page session, the lesson's among them.
        await page.keyboard.press('Enter');  // the summary's Return
        await page.waitForFunction(() => kirveth.state === 'ended');
        await Promise.all([page.waitForNavigation(), page.click('#again')]);
        await waitForPrompt(page, 1);
        assert.deepEqual(await page.$$eval('#downloads a', (as) => as.map((a) => a.download)),
                         ['1000', '1000-lesson.json', '1000-runs.csv']);
        assert.deepEqual(await fetchLink(page, 'a.lesson-download[download$=".csv"]'), csv);
        assert.deepEqual(await fetchLink(page, 'a.lesson-download[download$=".json"]'), json);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

test('a preset after the first reply starts the page afresh with it', async () => {
  const {page, errors} = await openPage(session, '?screen=640x480', 1024, 768);
  await page.keyboard.type('300');
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 2);
  await recordTyping(page);
  await page.click('#lesson-preset-neutral');
  await page.evaluate(() => { document.getElementById('lesson-seed').value = '31'; });
  await Promise.all([page.waitForNavigation(), page.click('#lesson-type')]);
  await waitForPrompt(page, 4);
  const search = new URLSearchParams(await page.evaluate(() => window.location.search));
  assert.equal(search.get('preset'), 'neutral');
  assert.equal(search.get('seed'), '31');
  assert.equal(search.get('screen'), '640x480');
  // The theory for the replies typed: a neutral A1 takes over with the chance 1 / (4 x 200).
  const kimura = await page.evaluate(() => document.getElementById('lesson-theory').dataset.kimura);
  assert.ok(Math.abs(Number(kimura) - 1 / 800) < 1e-15, kimura);
  assert.deepEqual(errors, []);
  await page.close();
});

test('without the lesson the program runs with no listener', async () => {
  const {page, errors} = await openPage(session, '?lesson=off&screen=640x480', 1024, 768);
  const state = await page.evaluate(() => ({
    hidden: document.getElementById('lesson').hidden,
    listening: window.Module._kirveth_lesson_listening(),
  }));
  assert.deepEqual(state, {hidden: true, listening: 0});
  assert.deepEqual(errors, []);
  await page.close();
});

// The page alone decides which keys are the program's; the lesson hears of them. A key
// typed with the focus on the lesson's button is the program's (the button takes only Return
// and Space), so the preset then starts the page afresh rather than typing after it; digits
// and Return typed with the focus on a preset's radio button are a reply, not the form's
// submission.
describe('keys typed with the focus on the lesson', () => {
  test('a digit with the focus on "Type the replies": the preset starts afresh', async () => {
    const {page, errors} = await openPage(session, '?seed=5&screen=640x480', 1024, 768);
    await page.select('#lesson-budget', 'short');
    await page.focus('#lesson-type');
    await page.keyboard.type('5');
    await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    await waitForPrompt(page, 4);
    assert.equal(new URLSearchParams(await page.evaluate(() => location.search)).get('type'), '1');
    await page.waitForFunction(() => !document.getElementById('lesson-start').disabled);
    await page.click('#lesson-start');
    await page.waitForSelector('#file-1000', {timeout: 60000});
    const report = reportNumbers((await fetchLink(page, '#file-1000')).text);
    assert.equal(report.sites, '200');
    assert.equal(report.budget, '20000');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('digits and Return with the focus on a preset are the reply', async () => {
    const {page, errors} = await openPage(session, '?seed=5&screen=640x480', 1024, 768);
    await recordTyping(page);
    const address = page.url();
    await page.focus('#lesson-preset-additive');  // the checked one, as after a click
    for (const reply of ['101', '2 4', '0', '']) {
      const prompts = await page.evaluate(() => Number(document.body.dataset.prompts));
      await page.keyboard.type(reply);
      await page.keyboard.press('Enter');
      if (reply) await waitForPrompt(page, prompts + 1);
    }
    await page.waitForSelector('#file-1000', {timeout: 60000});
    const report = reportNumbers((await fetchLink(page, '#file-1000')).text);
    assert.equal(report.sites, '100');
    assert.equal(report.budget, '20000');
    assert.equal(report.fitness, '100.0 102.0 104.0');
    assert.equal(page.url(), address, 'the form was not submitted');
    assert.deepEqual(await page.evaluate(() => window.typedByPage), []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

test('after r the theory is for the replies typed again', async () => {
  const {page, errors} = await openPage(session, '?screen=640x480', 1024, 768);
  const theory = () => page.evaluate(() => [document.getElementById('lesson-theory-for').textContent,
                                            Number(document.getElementById('lesson-theory').dataset.kimura)]);
  for (const [reply, n] of [['300', 2], ['0 0', 3], ['0', 4]]) {
    await page.keyboard.type(reply);
    await page.keyboard.press('Enter');
    await waitForPrompt(page, n);
  }
  let [said, kimura] = await theory();
  assert.match(said, /^For the replies typed: 300 nesting sites/);
  assert.ok(Math.abs(kimura - 1 / 1200) < 1e-15, kimura);
  await page.keyboard.type('r');  // under the curve: the dialogue again
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 5);
  for (const [reply, n] of [['100', 6], ['0 0', 7]]) {
    await page.keyboard.type(reply);
    await page.keyboard.press('Enter');
    await waitForPrompt(page, n);
  }
  [said, kimura] = await theory();
  assert.match(said, /^For the replies typed: 100 nesting sites/);
  assert.ok(Math.abs(kimura - 1 / 400) < 1e-15, kimura);
  assert.deepEqual(errors, []);
  await page.close();
});
