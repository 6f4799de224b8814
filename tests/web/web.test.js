// SPDX-License-Identifier: GPL-3.0-or-later
// The browser edition in Debian's headless Chromium or Firefox, against the native program run headless
// with the same seed and the same keys.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const {start, newPage, openPage, waitForPrompt, canvasPixels, SITE, firefox} = require('./browser.js');
const {runNative} = require('./native.js');

const SEED = '777';

// The report's lines but those of the clock (the date and time, the time taken and rate).
function withoutClock(report) {
  assert.ok(!report.endsWith('\r\n'), 'the report ends without a line end');
  const lines = report.split('\r\n');
  assert.ok(lines.every((l) => !/[\r\n]/.test(l)), 'every line ends in CR LF');
  return lines.filter((l) => !l.startsWith(' date = ') && !l.startsWith(' total time in minutes'));
}

// The headless program's output as the page's text of the console has it: of the runs'
// headers (four lines each, thousands a series) only the last, and no line of the clock.
function asTheLogHasIt(output) {
  const lines = output.split('\n');
  assert.equal(lines.pop(), '', 'the output ends with a line end');
  const starts = lines.flatMap((l, i) => (l.startsWith('Fitness advantages over 22:') ? [i] : []));
  const dropped = new Set(starts.slice(0, -1).flatMap((i) => [i, i + 1, i + 2, i + 3]));
  return lines.filter((l, i) => !dropped.has(i)).filter(notClock);
}
const notClock = (l) => !/^ (total time in minutes|rate in organisms per second) /.test(l);

// The page's text of the console, line by line.
const consoleLog = (page) => page.$$eval('#console-log > div', (items) => items.map((li) => li.textContent));

// The first pixel where two images differ, or null.
function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height)
    return `sizes ${a.width}x${a.height} and ${b.width}x${b.height}`;
  for (let i = 0; i < a.rgba.length; i += 4)
    if (a.rgba.readUInt32BE(i) !== b.rgba.readUInt32BE(i)) {
      const x = (i / 4) % a.width, y = Math.floor(i / 4 / a.width);
      return `pixel (${x}, ${y}): ${a.rgba.readUInt32BE(i).toString(16)} against ` +
             b.rgba.readUInt32BE(i).toString(16);
    }
  return null;
}

// Types a reply key by key, as a person does.
async function typeKeys(page, keys) {
  for (const k of keys) {
    if (k === '\b') await page.keyboard.press('Backspace');
    else if (k === '\n') await page.keyboard.press('Enter');
    else await page.keyboard.type(k);
  }
}

// The analysis file as the page's download link gives it.
async function download(page, name) {
  await page.waitForSelector(`#file-${name}`);
  return page.evaluate(async (name) => {
    const link = document.getElementById('file-' + name);
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    return {name: link.download, text: String.fromCharCode.apply(null, bytes)};
  }, name);
}

// The program's latest caption (the title says it in words).
const caption = (page) => page.evaluate(() => document.body.dataset.caption);

let session;
before(async () => { session = await start(); });
after(async () => { await session.close(); });

describe('a series typed into the page', () => {
  // Each reply as typed, the Return that ends it included. The second case corrects with
  // Backspace and types past the 39 characters a reply holds: the 40th key on is ignored.
  // At the summary the title is the caption of the last header: one comes after every two
  // panels, 1,200 generations at 640 x 480 and 2,000 at 1024 x 768, so the last ones come
  // after 19,200 and 18,000 of the 20,000.
  const cases = [
    {screen: '640x480', replies: ['201\n', '2 4\n', '0\n'], thousands: 19},
    {screen: '1024x768', replies: ['209\b1\n', '2 5\b4\n', '0'.repeat(39) + '123\n'],
     thousands: 18, build: 'scalar'},
    // ?random=xoshiro: the long source, as kirveth --random xoshiro draws it.
    {screen: '640x480', replies: ['201\n', '2 4\n', '0\n'], thousands: 19, random: 'xoshiro'},
  ];
  for (const c of cases) {
    test(`at ${c.screen}, ${c.build || 'simd'}${c.random ? ', ' + c.random : ''}: ` +
         JSON.stringify(c.replies), async () => {
      // The program's SIMD build, and with ?simd=off its scalar one: the same pixels and file.
      const build = c.build || 'simd';
      const {page, errors} = await openPage(session, `?seed=${SEED}&screen=${c.screen}` +
                                                     (build === 'scalar' ? '&simd=off' : '') +
                                                     (c.random ? `&random=${c.random}` : ''));
      assert.equal(await page.evaluate(() => kirveth.build), build);
      assert.match(await page.$eval('#build', (e) => e.textContent),
                   build === 'simd' ? /WebAssembly SIMD build/ : /scalar build/);
      assert.equal(await page.title(), 'Evolution in a Finite Population');
      let dialogue;
      for (let i = 0; i < c.replies.length; ++i) {
        const reply = c.replies[i];
        await typeKeys(page, reply.slice(0, -1));
        if (i === c.replies.length - 1) dialogue = await canvasPixels(page);
        await typeKeys(page, '\n');
        await waitForPrompt(page, i + 2);
      }
      const preview = await canvasPixels(page);
      await typeKeys(page, '\n');          // Return at the preview
      await waitForPrompt(page, 5);
      assert.match(await caption(page),
                   new RegExp(`^fd 2\\.0 +4\\.0 ps400 p\\d+\\.\\d\\d s\\d+\\.\\d\\d g${c.thousands}k$`));
      const file = await download(page, '1000');
      await typeKeys(page, '\n');          // Return at the summary
      await page.waitForFunction(() => kirveth.state === 'ended');
      assert.equal(await page.$eval('#status', (e) => e.textContent), 'The program has ended.');
      const log = await consoleLog(page);

      // The same keys to the native program: Backspace is byte 8 on its input.
      const native = runNative({args: ['--seed', SEED, '--random', c.random ?? 'classic'],
                                input: c.replies.join('') + '\n\n', screen: c.screen});
      try {
        // Snapshots are taken before each clearing: 2 is the dialogue, 3 the preview.
        assert.equal(firstDifference(dialogue, native.snapshot(2)), null, 'the dialogue');
        assert.equal(firstDifference(preview, native.snapshot(3)), null, 'the preview');
        assert.equal(file.name, '1000');
        assert.deepEqual(withoutClock(file.text), withoutClock(native.report));
        assert.match(file.text, / random number seed {2}= {2}777 /);
        // The replies as corrected: 201 (200 sites, the short series), deviations 2 and 4.
        assert.match(file.text, / maximum number of generations {2}= {2}20000\r\n/);
        assert.match(file.text, /\r\n number of nesting sites {2}= {2}200\r\n/);
        assert.match(file.text, / fitness {4}22 {2}12 {2}11 {2}= 100\.0 {2}102\.0 {2}104\.0\r\n/);
        // The text of the console: the dialogue, the replies as read, the last header and
        // the summary, as the headless program writes them.
        assert.deepEqual(log.filter(notClock), asTheLogHasIt(native.output));
      } finally {
        native.remove();
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

test('the page repaints during the runs and the title carries the running results', async () => {
  const {page, errors} = await openPage(session, '?screen=640x480');
  for (const reply of ['\n', '\n', '0\n']) await typeKeys(page, reply);
  await waitForPrompt(page, 4);
  await typeKeys(page, '\n');  // the default series: 5,000,000 generations
  await page.waitForFunction(() => kirveth.state === 'running' && /^fd/.test(document.body.dataset.caption));
  const first = await canvasPixels(page);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const second = await canvasPixels(page);
  assert.equal(await page.evaluate(() => kirveth.state), 'running');
  assert.notEqual(firstDifference(first, second), null, 'two reads during the runs differ');
  assert.match(await caption(page), /^fd 2\.0 +4\.0 ps400 p\d+\.\d\d s\d+\.\d\d g\d+k$/);
  // The title says the same in words.
  assert.match(await page.title(), /^\d+\.\d\d% takeovers, \d+\.\d\d% slow dieouts after [\d,]+ thousand generations \(deviations 2\.0 and 4\.0, population 400\) – KIRVETH$/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('an analysis file is kept for the page session, and the next one takes the next number',
     async () => {
  // Without ?screen=, the largest common display that fits in the page's 1000 x 760: 800 x 600.
  const {page} = await openPage(session, `?seed=${SEED}`);
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return [c.width, c.height];
  });
  assert.deepEqual(canvas, [782, 480]);
  // A pause of 0.2 s between screens: 12 of them in 20,000 generations at 780 columns a
  // panel (the clock's hundredths may end each a little early).
  const t0 = Date.now();
  await page.evaluate(() => kirveth.type('201').then(() => kirveth.type('2 4'))
                                .then(() => kirveth.type('0.2')).then(() => kirveth.type(''))
                                .then(() => kirveth.type('')));
  await page.waitForFunction(() => kirveth.state === 'ended');
  assert.ok(Date.now() - t0 >= 2000, 'the pauses were waited');
  await page.click('#again');
  await waitForPrompt(page, 1);
  // The earlier file is offered again after the reload; the next series writes 1001.
  await page.waitForSelector('#file-1000');
  const names = await page.evaluate(async () => {
    for (const reply of ['201', '2 4', '0', '', '']) await kirveth.type(reply);
    return kirveth.files().map((f) => f.name);
  });
  await page.waitForSelector('#file-1001');
  assert.deepEqual(names, ['1000', '1001']);
  const [a, b] = [await download(page, '1000'), await download(page, '1001')];
  assert.deepEqual(withoutClock(a.text), withoutClock(b.text));
  await page.close();
});

test('while the program loads, the line under the canvas says how much of it has come',
     async () => {
  const page = await newPage(session);
  await page.evaluateOnNewDocument(() => {
    window.lines = [];
    document.addEventListener('DOMContentLoaded', () => {
      const line = document.getElementById('status-line');
      new MutationObserver(() => window.lines.push(line.textContent))
          .observe(line, {childList: true, characterData: true, subtree: true});
    });
  });
  await page.goto(session.base + '?lesson=off');
  await waitForPrompt(page, 1);
  const lines = await page.evaluate(() => window.lines);
  const kb = Math.round(fs.statSync(path.join(SITE, 'kirveth-program-simd.wasm')).size / 1024)
      .toLocaleString('en');
  assert.ok(lines.every((l) => l === '' || new RegExp(`^Loading the program… [\\d,]+ of ${kb} KB$`).test(l) ||
                                l === 'The program waits for your reply.'), lines.join('\n'));
  assert.ok(lines.includes(`Loading the program… ${kb} of ${kb} KB`), lines.join('\n'));
  await page.close();
});

test('a screen that is not one is said on the page, and the display that fits the page is used',
     async () => {
  // Not a size at all, and sizes out of the option's bounds, each said as what it is.
  const cases = [
    ['640x480x', 'is not WIDTHxHEIGHT'],
    ['1x1', 'is outside the displays from 640x480 to 32767x32767'],
    ['40000x480', 'is outside the displays from 640x480 to 32767x32767'],
  ];
  for (const [screen, problem] of cases) {
    const {page} = await openPage(session, `?screen=${screen}`);
    const [status, size] = await page.evaluate(() => [
      document.getElementById('status').textContent,
      [document.getElementById('screen').width, document.getElementById('screen').height]]);
    assert.equal(status, `?screen=${screen} ${problem}; using 800x600`);
    assert.deepEqual(size, [782, 480]);
    await page.close();
  }
});

// Uncaught errors of the page's scripts, collected from now on.
function uncaught(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

// A second and a half: the lesson looks at the program once a second.
const lessonLooks = () => new Promise((resolve) => setTimeout(resolve, 1500));

// Said of the address, whatever the value looks like, and a long value cut.
test('a seed or a random source that is not one is said on the page, and the program does not start', async () => {
  const seed = 'expected a whole number from 0 to 4294967295';
  for (const [query, said] of [
    ['?seed=12x', '?seed=12x is not a seed: ' + seed],
    ['?seed=--help', '?seed=--help is not a seed: ' + seed],
    ['?seed=', '?seed= is not a seed: the address gives it no value'],
    ['?seed=' + '9'.repeat(5000), '?seed=' + '9'.repeat(20) + '… (5,000 characters) is not a seed: ' + seed],
    ['?random=mt', '?random=mt is not a random source: expected one of classic, xoshiro'],
    ['?random=--version', '?random=--version is not a random source: expected one of classic, xoshiro'],
  ]) {
    const page = await newPage(session);
    const errors = uncaught(page);
    await page.goto(session.base + query);
    await page.waitForFunction(() => window.kirveth && kirveth.state === 'ended');
    const [status, line, again] = await page.evaluate(() => [
      document.getElementById('status').textContent,
      document.getElementById('status-line').textContent, !document.getElementById('again').hidden]);
    assert.equal(status, said);
    assert.equal(line, said);
    assert.ok(again);
    await lessonLooks();
    assert.deepEqual(errors, [], 'the lesson asks nothing of a program that did not start');
    await page.close();
  }
});

// Firefox lets a page from the disk load the files beside it; Chromium does not, and the page
// says so.
test('opened from the disk, the page runs or says that it needs a web server', async () => {
  const page = await newPage(session);
  const errors = uncaught(page);
  await page.goto('file://' + path.join(SITE, 'index.html'));
  await page.waitForFunction(() => window.kirveth && /^(ended|reply)$/.test(kirveth.state));
  if (firefox) {
    assert.equal(await page.evaluate(() => kirveth.state), 'reply');
  } else {
    assert.match(await page.$eval('#status', (e) => e.textContent),
                 /^The program could not be loaded: a page opened from the disk .* web server/);
  }
  await lessonLooks();
  // The program's loader leaves its failed fetch unhandled (that is how the page hears of it).
  assert.deepEqual(errors.filter((e) => !/Failed to fetch/.test(e)), [],
                   'the lesson asks nothing of a program that was not loaded');
  await page.close();
});
