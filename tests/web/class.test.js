// SPDX-License-Identifier: GPL-3.0-or-later
// What a class does with the page: the default series' files kept and downloaded after "Run
// again", several tabs downloading into one folder.
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');

const {start, openPage, waitForPrompt, ROOT} = require('./browser.js');

const NATIVE = process.env.KIRVETH_NATIVE || path.join(ROOT, 'build/src/control/kirveth');

let session;
before(async () => { session = await start(); });
after(async () => { await session.close(); });

// Types the replies into the program, each at its prompt.
const typeReplies = (page, replies) => page.evaluate(
    (replies) => replies.reduce((p, r) => p.then(() => kirveth.type(r)), Promise.resolve()), replies);

// A download's name, size and SHA-256, read in the page (the default series' file is 12 MB).
const fileOf = (page, selector) => page.evaluate(async (selector) => {
  const link = document.querySelector(selector);
  const bytes = await (await fetch(link.href)).arrayBuffer();
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return {name: link.download, size: bytes.byteLength,
          sha256: Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('')};
}, selector);

test('the default series\' per-run file, downloaded after "Run again", is the desktop\'s --runs',
     {timeout: 180000}, async () => {
  const seed = '4242';
  const {page, errors} = await openPage(session, `?seed=${seed}&screen=640x480`);
  await typeReplies(page, ['', '', '0', '']);
  await page.waitForSelector('a[download="1000-runs.csv"]', {timeout: 150000});
  // Kept, not refused: the storage has room for it.
  await page.waitForFunction(() => JSON.parse(sessionStorage.getItem('kirveth.files'))
      .every((f) => f.kept !== null), {timeout: 30000});
  assert.equal(await page.$$eval('#downloads .not-kept', (e) => e.length), 0);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => kirveth.state === 'ended');
  await Promise.all([page.waitForNavigation(), page.click('#again')]);
  await waitForPrompt(page, 1);
  await page.waitForSelector('a[download="1000-runs.csv"]');
  const csv = await fileOf(page, 'a[download="1000-runs.csv"]');

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-class-'));
  try {
    const run = spawnSync(NATIVE, ['--headless', '--seed', seed, '--runs', 'runs.csv'],
                          {cwd: dir, input: '\n\n0\n\n\n', encoding: 'latin1'});
    assert.equal(run.status, 0, run.stderr);
    const bytes = fs.readFileSync(path.join(dir, 'runs.csv'));
    assert.ok(bytes.length > 10e6, 'the default series makes a file of ' + bytes.length + ' bytes');
    assert.deepEqual(csv, {name: '1000-runs.csv', size: bytes.length,
                           sha256: crypto.createHash('sha256').update(bytes).digest('hex')});
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('two tabs of the page never give two files one name', async () => {
  const context = await session.browser.createBrowserContext();
  try {
    const tabs = [];
    for (let i = 0; i < 2; ++i) {
      const page = await context.newPage();
      await page.setViewport({width: 1000, height: 760});
      await page.goto(session.base + '?seed=5&screen=640x480&lesson=off');
      await waitForPrompt(page, 1);
      tabs.push(page);
    }
    // The tab opened last ends its series first.
    const names = [];
    for (const page of tabs.slice().reverse()) {
      await page.bringToFront();
      await typeReplies(page, ['201', '2 4', '0', '']);
      await page.waitForFunction(() => kirveth.files().length === 1, {timeout: 60000});
      names.push(await page.evaluate(() => kirveth.files()[0]));
    }
    assert.deepEqual(names.map((f) => f.name).sort(), ['1000', '1001']);
    // Each file names itself as the download does.
    for (const f of names) assert.match(f.text, new RegExp(`this file = ${f.name}\r?\n`));
    // "Run again" in the first tab: the next number after both.
    const first = tabs[0];
    await first.bringToFront();
    await first.keyboard.press('Enter');
    await first.waitForFunction(() => kirveth.state === 'ended');
    await Promise.all([first.waitForNavigation(), first.click('#again')]);
    await waitForPrompt(first, 1);
    await typeReplies(first, ['201', '2 4', '0', '']);
    await first.waitForFunction(() => kirveth.files().length === 2, {timeout: 60000});
    assert.deepEqual(await first.evaluate(() => kirveth.files().map((f) => f.name)),
                     [names[1].name, '1002']);
  } finally {
    await context.close();
  }
});
