// SPDX-License-Identifier: GPL-3.0-or-later
// What a class does with the page: the default series' files kept and downloaded after "Run
// again", several tabs downloading into one folder, the page offline after one visit and a
// new version of it taken at "Run again".
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');

const {start, newPage, openPage, waitForPrompt, ROOT, SITE, firefox} = require('./browser.js');
const {NATIVE} = require('./native.js');
const {serve} = require('../../scripts/web-server.js');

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

// The replies the program reads, as the page reports them.
async function recordReplies(page) {
  await page.evaluate(() => {
    window.replies = [];
    document.addEventListener('kirveth:reply', (e) => window.replies.push(e.detail.reply));
  });
  return () => page.evaluate(() => window.replies);
}

test('after a click on the page\'s controls the keys are the program\'s; by the keyboard a ' +
     'button takes its Return', async () => {
  const {page, errors} = await openPage(session, '?seed=5&screen=640x480');
  const replies = await recordReplies(page);
  const expanded = () => page.$eval('#show-text', (b) => b.getAttribute('aria-expanded'));
  const prompts = () => page.evaluate(() => Number(document.body.dataset.prompts));
  // A click on "Show the text", then 201 and Return: the reply, the text still shown.
  await page.click('#show-text');
  assert.equal(await expanded(), 'true');
  await page.keyboard.type('201');
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 2);
  assert.equal(await expanded(), 'true');
  // The same after a click on a preset and on the lesson's summary.
  await page.click('#lesson-preset-neutral');
  await page.click('#lesson-setup-box > summary');
  await page.keyboard.type('2 4');
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 3);
  assert.equal(await page.$eval('#lesson-setup-box', (d) => d.open), false);
  // Moved there by the keyboard (a Tab, then the focus on the button as Tabs would bring
  // it), the button takes the Return: the text is hidden, and the program reads nothing.
  await page.keyboard.press('Tab');
  await page.focus('#show-text');
  await page.keyboard.press('Enter');
  assert.equal(await expanded(), 'false');
  assert.equal(await prompts(), 3);
  // Typed on the page and then in the reply field: the field shows the whole reply.
  await page.click('#screen');
  await page.keyboard.type('0.');
  assert.equal(await page.$eval('#reply', (f) => f.value), '0.');
  await page.focus('#reply');
  await page.keyboard.type('5');
  assert.equal(await page.$eval('#reply', (f) => f.value), '0.5');
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 4);
  assert.deepEqual(await replies(), ['201', '2 4', '0.5']);
  assert.deepEqual(errors, []);
  await page.close();
});

// At 640 x 480 a panel holds 600 generations: a pause every 1,200.
test('beside the prompt for the pause, how long the pauses will last', async () => {
  const {page, errors} = await openPage(session, '?seed=5&screen=640x480');
  const note = () => page.$eval('#prompt-note', (p) => (p.hidden ? null : p.textContent));
  const typeReply = async (reply, prompt) => {
    await page.keyboard.type(reply);
    await page.keyboard.press('Enter');
    await waitForPrompt(page, prompt);
  };
  assert.equal(await note(), null, 'nothing beside the other prompts');
  await typeReply('', 2);
  await typeReply('', 3);
  // The default series: (5,000,000 - 1) / 1,200 = 4,166 pauses of 2 s.
  const said = 'Return takes the default pause of 2 s: this series of 5,000,000 generations ' +
      'pauses 4,166 times, once every 1,200 generations (every second panel): about 2 h ' +
      '19 min of pauses, besides the runs themselves. Type 0 for none.';
  assert.equal(await note(), said);
  assert.equal(await page.$eval('#status', (e) => e.textContent),
               'The program waits for your reply. ' + said);
  // As the pause is typed.
  await page.keyboard.type('0.5');
  assert.match(await note(), /^A pause of 0\.5 s: .* 4,166 times, .*: about 35 min of pauses/);
  for (let i = 0; i < 3; ++i) await page.keyboard.press('Backspace');
  await page.keyboard.type('0');
  assert.equal(await note(), 'No pause: the 5,000,000 generations of this series run without ' +
                             'stopping.');
  await typeReply('', 4);
  assert.equal(await note(), null);
  // Started again (r): a site count of 1 gives the short budget of 20,000, and a reply with
  // no number keeps it, as the dialogue keeps the last series' count.
  for (const [reply, prompt] of [['r', 5], ['1', 6], ['', 7], ['', 8], ['r', 9], ['x', 10], ['', 11]])
    await typeReply(reply, prompt);
  assert.match(await note(), /^Return takes the default pause of 2 s: this series of 20,000 generations pauses 16 times, .*: about 32 s of pauses/);
  assert.deepEqual(errors, []);
  await page.close();
});

// The analysis file's lines but those of the clock.
const withoutClock = (report) => report.split('\r\n').filter(
    (l) => !/^ (date = |total time in minutes)/.test(l));

test('the address of the current choices: copied, it runs the same series for everyone',
     async () => {
  const {page, errors} = await openPage(session, '?seed=777&random=xoshiro&screen=640x480&lesson=off');
  const replies = ['201', '2 4', '0'];
  for (let i = 0; i < replies.length; ++i) {
    await page.keyboard.type(replies[i]);
    await page.keyboard.press('Enter');
    await waitForPrompt(page, i + 2);
  }
  await page.click('#copy-address');
  const copied = await page.$eval('#address', (f) => f.value);
  const url = new URL(copied);
  assert.equal(url.origin + url.pathname, session.base);
  assert.equal(url.searchParams.get('seed'), '777');
  assert.equal(url.searchParams.get('random'), 'xoshiro');
  assert.deepEqual(url.searchParams.getAll('reply'), replies);
  assert.equal(url.searchParams.has('screen'), false, 'each student\'s screen is their own');
  await page.waitForFunction(() => /^The address is (copied|shown)/.test(
      document.getElementById('status').textContent));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => kirveth.files().length === 1, {timeout: 60000});
  const first = await page.evaluate(() => kirveth.files()[0].text);

  // Opened, the address types the replies; Return under the curve starts the same series.
  const other = await openPage(session, copied.slice(session.base.length));
  await waitForPrompt(other.page, 4);
  await other.page.keyboard.press('Enter');
  await other.page.waitForFunction(() => kirveth.files().length === 1, {timeout: 60000});
  assert.deepEqual(withoutClock(await other.page.evaluate(() => kirveth.files()[0].text)),
                   withoutClock(first));
  assert.deepEqual([...errors, ...other.errors], []);
  await other.page.close();
  await page.close();
});

test('without a seed in the address, the copied address has the series\' seed once it is known',
     async () => {
  const {page} = await openPage(session, '?screen=640x480&lesson=off');
  await page.click('#copy-address');
  assert.equal(new URL(await page.$eval('#address', (f) => f.value)).searchParams.has('seed'), false);
  assert.match(await page.$eval('#status', (e) => e.textContent), /no seed \(the program takes one/);
  await typeReplies(page, ['201', '2 4', '0', '']);
  await page.waitForFunction(() => kirveth.files().length === 1, {timeout: 60000});
  const seed = /random number seed {2}= {2}(\d+)/.exec(await page.evaluate(() => kirveth.files()[0].text))[1];
  await page.click('#copy-address');
  const url = new URL(await page.$eval('#address', (f) => f.value));
  assert.equal(url.searchParams.get('seed'), seed);
  assert.deepEqual(url.searchParams.getAll('reply'), ['201', '2 4', '0']);
  await page.close();
});

// In another language the prompt is the catalog's, and a pause is typed with its decimal mark.
test('beside the prompt for the pause in German, with a decimal comma', async () => {
  const {page, errors} = await openPage(session, '?lang=de&seed=5&screen=640x480');
  const note = () => page.$eval('#prompt-note', (p) => (p.hidden ? null : p.textContent));
  for (let n = 2; n <= 3; ++n) {
    await page.keyboard.press('Enter');
    await waitForPrompt(page, n);
  }
  assert.match(await note(), /^Mit der Eingabetaste gilt die vorgegebene Pause von 2 s: Diese Serie von 5\.000\.000 Generationen hält 4\.166-mal an/);
  await page.keyboard.type('0,5');
  assert.match(await note(), /^Eine Pause von 0,5 s: .* 4\.166-mal an, .*: etwa 35 min Pausen/);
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

// A server of the test's own for `folder`, which the test can stop.
async function ownServer(folder) {
  const server = await serve(folder, 0);
  return {
    base: `http://127.0.0.1:${server.address().port}/`,
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// Settles once the page's service worker has the page, its files kept.
const offlineReady = (page) => page.evaluate(() => navigator.serviceWorker.ready.then(() =>
  navigator.serviceWorker.controller ||
  new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve,
                                                                    {once: true}))).then(() => {}));

// A short series to its end, and "Run again".
async function seriesAndAgain(page) {
  await typeReplies(page, ['201', '2 4', '0', '']);
  await page.waitForFunction(() => kirveth.files().length > 0, {timeout: 60000});
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => kirveth.state === 'ended');
  await Promise.all([page.waitForNavigation(), page.click('#again')]);
  await waitForPrompt(page, 1);
}

test('after one visit the page starts and runs again with its server stopped', async () => {
  const server = await ownServer(SITE);
  const page = await newPage(session);
  try {
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.base + '?seed=5&screen=640x480');
    await waitForPrompt(page, 1);
    await offlineReady(page);
    if (!firefox) {
      // Installable, as Chromium judges it (but for the tests' browser context, a private one).
      const cdp = await page.createCDPSession();
      assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);
      const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors.map((e) => e.errorId).filter((id) => id !== 'in-incognito'), []);
    }
    await server.stop();
    await page.reload();
    await waitForPrompt(page, 1);
    assert.equal(await page.$eval('#lesson', (e) => e.hidden), false, 'the lesson is there');
    await seriesAndAgain(page);
    assert.deepEqual(await page.$$eval('#downloads a', (as) => as.map((a) => a.download)),
                     ['1000', '1000-lesson.json', '1000-runs.csv']);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
    await server.stop();
  }
});

test('a new version of the page is taken at "Run again", not mixed into the running one',
     async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-site-'));
  fs.cpSync(SITE, folder, {recursive: true});
  const server = await ownServer(folder);
  const page = await newPage(session);
  try {
    await page.goto(server.base + '?seed=5&screen=640x480&lesson=off');
    await waitForPrompt(page, 1);
    await offlineReady(page);
    // The new version: a changed page, and its service worker made anew as the build makes it.
    const index = path.join(folder, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8')
        .replace('<title', '<meta name="version" content="new">\n<title'));
    const made = spawnSync('cmake', [`-DSITE=${folder}`,
                                     `-DTEMPLATE=${path.join(ROOT, 'web/service-worker.js.in')}`,
                                     '-P', path.join(ROOT, 'web/service_worker.cmake')],
                           {encoding: 'utf8'});
    assert.equal(made.status, 0, made.stderr);
    const isNew = () => page.evaluate(() => !!document.querySelector('meta[name=version]'));
    // Started again by a reload: still the old version, which now says that a new one waits.
    await page.reload();
    await waitForPrompt(page, 1);
    assert.equal(await isNew(), false);
    await page.waitForFunction(() => /A new version of this page/.test(
        document.getElementById('offline').textContent), {timeout: 30000});
    await seriesAndAgain(page);
    assert.equal(await isNew(), true);
  } finally {
    await page.close();
    await server.stop();
    fs.rmSync(folder, {recursive: true, force: true});
  }
});
