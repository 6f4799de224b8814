// SPDX-License-Identifier: GPL-3.0-or-later
// The page for every student: the reply field and touch keyboards, narrow and high-density
// screens, screen readers (axe-core's checks), and the page's downloads and storage.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, describe, test} = require('node:test');

const {start, newPage, openPage, waitForPrompt, firefox} = require('./browser.js');

let session;
before(async () => { session = await start(); });
after(async () => { await session.close(); });

const prompts = (page) => page.evaluate(() => Number(document.body.dataset.prompts));

// The analysis file's line that starts with `start`.
async function reportLine(page, name, start) {
  await page.waitForSelector('#file-' + name, {timeout: 60000});
  const text = await page.evaluate(async (name) =>
    (await fetch(document.getElementById('file-' + name).href)).text(), name);
  return text.split('\r\n').find((l) => l.startsWith(start));
}

// The dialogue takes 39 characters of a reply; the field takes no more, so that it never
// shows what the program did not read.
test('the reply field holds no more than the program takes', async () => {
  const {page, errors} = await openPage(session, '?seed=3&screen=640x480', 1024, 768);
  const replies = page.evaluate(() => new Promise((resolve) => document.addEventListener(
      'kirveth:reply', (e) => resolve(e.detail.reply), {once: true})));
  await page.focus('#reply');
  await page.keyboard.type('2'.repeat(45));
  const field = await page.$eval('#reply', (f) => f.value);
  await page.keyboard.press('Enter');
  assert.equal(await replies, '2'.repeat(39), 'the program takes 39 characters');
  assert.equal(field, '2'.repeat(39));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the reply field types into the program as the keys do', async () => {
  const {page, errors} = await openPage(session, '?seed=3&screen=640x480', 1024, 768);
  await page.evaluate(() => {
    window.heardKeys = 0;
    document.addEventListener('kirveth:key', () => ++window.heardKeys);
  });
  // Each reply with the touch keyboard's layout for it; a correction with Backspace.
  const steps = [
    {keys: ['201'], mode: 'numeric'},
    {keys: ['2 5', 'Backspace', '4'], mode: 'text'},
    {keys: ['0'], mode: 'decimal'},
    {keys: [], mode: 'text'},  // Return under the curve
  ];
  for (const step of steps) {
    const n = await prompts(page);
    assert.equal(await page.$eval('#reply', (f) => f.inputMode), step.mode);
    await page.focus('#reply');
    for (const k of step.keys) {
      if (k === 'Backspace') await page.keyboard.press('Backspace');
      else await page.keyboard.type(k);
    }
    await page.keyboard.press('Enter');
    await waitForPrompt(page, n + 1);
    assert.equal(await page.$eval('#reply', (f) => f.value), '', 'the field is emptied');
  }
  assert.equal(await reportLine(page, '1000', ' number of nesting sites'),
               ' number of nesting sites  =  200');
  assert.match(await reportLine(page, '1000', ' fitness '), /= 100\.0 {2}102\.0 {2}104\.0$/);
  // The lesson heard every key: 3 + 5 (the Backspace among them) + 1, and 4 Returns.
  assert.equal(await page.evaluate(() => window.heardKeys), 13);
  assert.deepEqual(errors, []);
  await page.close();
});

describe('narrow and dense screens', () => {
  test('a phone 360 pixels wide: no sideways scroll, the canvas and lesson within the page',
       async () => {
    const page = await newPage(session);
    await page.setViewport({width: 360, height: 740, deviceScaleFactor: 2, isMobile: true,
                            hasTouch: true});
    await page.goto(session.base + '?seed=5');
    await waitForPrompt(page, 1);
    const sizes = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      canvas: document.getElementById('screen').getBoundingClientRect().right,
      lesson: document.getElementById('lesson').getBoundingClientRect().right,
      theory: document.getElementById('lesson-theory').getBoundingClientRect().right,
      field: document.getElementById('reply').getBoundingClientRect().width,
    }));
    assert.ok(sizes.scroll <= 360, JSON.stringify(sizes));
    for (const k of ['canvas', 'lesson', 'theory']) assert.ok(sizes[k] <= 360, k + ' ' + sizes[k]);
    assert.ok(sizes.field > 0, 'the reply field is shown');
    await page.close();
  });

  // Held upright, a tablet or a phone gives the canvas the page's width (less the page's
  // margins of 8 pixels) and the lesson follows it, before the help; a tablet held
  // sideways has room for the lesson beside the canvas.
  test('tablets and phones: upright the canvas fills the width and the lesson follows',
       async () => {
    const cases = [
      {width: 820, height: 1180, dpr: 2, fills: true},
      {width: 390, height: 844, dpr: 3, fills: true},
      {width: 1180, height: 820, dpr: 2, fills: false},
    ];
    for (const c of cases) {
      const page = await newPage(session);
      await page.setViewport({width: c.width, height: c.height, deviceScaleFactor: c.dpr,
                              isMobile: true, hasTouch: true});
      await page.goto(session.base + '?seed=5');
      await waitForPrompt(page, 1);
      const got = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const main = document.querySelector('main');
        return {canvas: box('screen').width, canvasBottom: box('stage').bottom,
                room: main.clientWidth - 16,
                lesson: box('lesson').top, help: box('about').top,
                beside: document.body.classList.contains('lesson-beside')};
      });
      const what = JSON.stringify({c, got});
      if (c.fills) {
        // The page's width less its margins (and, in Firefox, less its scroll bar).
        assert.equal(got.canvas, got.room, what);
        assert.ok(got.room >= c.width - 16 - 20, what);
        assert.ok(got.lesson > got.canvasBottom && got.lesson < got.help, what);
        assert.equal(got.beside, false, what);
      } else {
        assert.equal(got.beside, true, what);
        assert.ok(got.canvas >= 600, what);
      }
      await page.close();
    }
  });

  test('at devicePixelRatio 2 the canvas has a pixel for every device pixel', async () => {
    const page = await newPage(session);
    await page.setViewport({width: 1366, height: 768, deviceScaleFactor: 2});
    for (const [query, perCss] of [['?seed=5', 2], ['?seed=5&screen=640x480', 1]]) {
      await page.goto(session.base + query);
      await waitForPrompt(page, 1);
      const shown = await page.evaluate(() => {
        const c = document.getElementById('screen');
        return {pixels: c.width, css: c.getBoundingClientRect().width,
                rendering: getComputedStyle(c).imageRendering};
      });
      assert.equal(shown.pixels, shown.css * perCss, query + ' ' + JSON.stringify(shown));
      assert.match(shown.rendering, /pixelated|crisp-edges/);
    }
    await page.close();
  });

  test('the help stands beside the canvas, within the first screen at 1024 x 768', async () => {
    const {page} = await openPage(session, '?seed=5', 1024, 768);
    const top = await page.$eval('#about', (e) => e.getBoundingClientRect().top);
    assert.ok(top < 768, 'the help begins at ' + top);
    await page.close();
  });
});

describe('screen readers', () => {
  const AXE = require.resolve('axe-core/axe.min.js');
  async function axe(page, when) {
    await page.addScriptTag({path: AXE});
    const result = await page.evaluate(async () => {
      const r = await window.axe.run(document);
      return r.violations.map((v) => ({id: v.id, nodes: v.nodes.map((n) => n.target.join(' '))}));
    });
    assert.deepEqual(result, [], when);
  }

  test('axe-core finds nothing before, during and after a series', {timeout: 120000}, async () => {
    const {page, errors} = await openPage(session, '?seed=5', 1366, 768);
    await axe(page, 'before');
    // The whole budget, so that the runs are still going when they are checked.
    await page.evaluate(() => kirveth.type('200').then(() => kirveth.type('2 4'))
                                  .then(() => kirveth.type('0')));
    await waitForPrompt(page, 4);
    await page.click('#show-text');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Enter');  // the runs
    await page.waitForFunction(() => document.body.dataset.runs === '1');
    await axe(page, 'during');
    await waitForPrompt(page, 5, 110000);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => kirveth.state === 'ended');
    await axe(page, 'after');
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The live region says the estimate at its own pace; the line on the screen, hidden from
  // screen readers, keeps up with the canvas.
  test('the prompts and the running estimate are said, and shown as the runs go; the title reads as a sentence',
       async () => {
    const {page} = await openPage(session, '?seed=5&screen=640x480', 1024, 768);
    const live = await page.$eval('#console-log', (e) => [e.getAttribute('role'),
                                                          e.getAttribute('aria-live')]);
    assert.deepEqual(live, ['log', 'polite']);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'The program waits for your reply.');
    assert.match(await page.$eval('#console-log > div:last-child', (e) => e.textContent),
                 /^Number of nesting sites \(default: 200\) = $/);
    await page.evaluate(() => {
      window.seen = {status: [], 'status-line': []};
      for (const id of Object.keys(seen)) {
        const e = document.getElementById(id);
        new MutationObserver(() => seen[id].push(e.textContent))
            .observe(e, {childList: true, characterData: true, subtree: true});
      }
    });
    await page.evaluate(() => kirveth.type('').then(() => kirveth.type('')).then(() => kirveth.type('0'))
                                  .then(() => kirveth.type('')));
    await page.waitForFunction(() => /^The runs go on\. So far, \d+ A1 takeovers/.test(
        document.getElementById('status').textContent), {timeout: 15000});
    assert.match(await page.title(), /^\d+\.\d\d% takeovers, .* thousand generations .* – KIRVETH$/);
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const seen = await page.evaluate(() => window.seen);
    const estimates = (list) => new Set(list.filter((t) => /^The runs go on\. So far/.test(t))).size;
    assert.equal(estimates(seen.status), 1, 'one estimate said in the first seconds');
    assert.ok(estimates(seen['status-line']) >= 5, `the line shows ${estimates(seen['status-line'])}`);
    assert.equal(await page.$eval('#status-line', (e) => e.getAttribute('aria-hidden')), 'true');
    await page.close();
  });
});

test('for screen readers: the reply field names its question, the hidden log is no Tab stop, ' +
     'and at the summary one status says the result', async () => {
  const {page, errors} = await openPage(session, '?seed=5&screen=640x480', 1366, 768);
  assert.equal(await page.$eval('#reply', (f) => f.getAttribute('aria-label')),
               'Your reply to “Number of nesting sites (default: 200) =”');
  await page.focus('#show-text');
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'console-log');
  await page.click('#show-text');
  assert.equal(await page.$eval('#console-log', (e) => e.tabIndex), 0, 'shown, it scrolls by keys');
  await page.evaluate(() => ['201', '2 4', '0', ''].reduce((p, r) => p.then(() => kirveth.type(r)),
                                                           Promise.resolve()));
  await page.waitForFunction(() => document.querySelectorAll('.lesson-download').length === 2,
                             {timeout: 60000});
  const live = await page.$$eval('[role=status], [role=log], [role=alert], [aria-live]',
                                 (es) => es.filter((e) => e.getAttribute('aria-live') !== 'off')
                                     .map((e) => e.id));
  assert.deepEqual(live, ['status', 'console-log']);
  assert.match(await page.$eval('#status', (e) => e.textContent),
               /^The series is complete: \d+ takeovers \([\d.]+%\) and [\d,]+ dieouts in [\d,]+ runs\. Analysis file 1000 is offered for download under the canvas\.$/);
  assert.equal(await page.$eval('#reply', (f) => f.getAttribute('aria-label')),
               'Your reply to “Type return to quit.”');
  assert.deepEqual(errors, []);
  await page.close();
});

describe('downloads and storage', () => {
  test('the analysis file downloads as 1000, not 1000.txt', {skip: firefox && 'Chromium\'s download folder only'},
       async () => {
    const {page} = await openPage(session, '?seed=5&screen=640x480');
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-download-'));
    try {
      await page.browserContext().setDownloadBehavior({policy: 'allow', downloadPath: folder});
      await page.evaluate(() => ['201', '2 4', '0', ''].reduce((p, r) => p.then(() => kirveth.type(r)),
                                                               Promise.resolve()));
      await page.waitForSelector('#file-1000', {timeout: 60000});
      await page.click('#file-1000');
      // Until the download is complete: the browser writes it under a scratch name
      // (.crdownload) and renames it, so the folder may hold both for a moment.
      const done = () => fs.readdirSync(folder).join('/') === '1000';
      for (let i = 0; i < 400 && !done(); ++i)
        await new Promise((resolve) => setTimeout(resolve, 50));
      assert.deepEqual(fs.readdirSync(folder), ['1000']);
    } finally {
      fs.rmSync(folder, {recursive: true, force: true});
    }
    await page.close();
  });

  // The browser's refusal as a full storage gives it (a quota set through Chromium's
  // DevTools protocol is not applied to a browser context of its own).
  test('with the storage full the page says so, and after a reload no name is given twice',
       async () => {
    const {page, errors} = await openPage(session, '?seed=5&screen=640x480');
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    });
    await page.evaluate(() => ['201', '2 4', '0', ''].reduce((p, r) => p.then(() => kirveth.type(r)),
                                                             Promise.resolve()));
    await page.waitForFunction(() => document.querySelectorAll('#downloads .not-kept').length === 3,
                               {timeout: 60000});
    const said = await page.evaluate(() => ({
      item: document.getElementById('file-1000').parentElement.textContent,
      status: document.getElementById('status').textContent,
    }));
    assert.equal(said.item, 'Analysis file 1000 (not kept: the browser’s storage for this page ' +
                            'is full; download it now)');
    // The status says the result first, then what became of the file.
    assert.match(said.status, /^The series is complete: \d+ takeovers \([\d.]+%\) and [\d,]+ dieouts in [\d,]+ runs\. Analysis file 1000 is offered for download under the canvas\. 1000, 1000-lesson\.json and 1000-runs\.csv are not kept \(the browser’s storage for this page is full\): download them now\.$/);
    // Room again after the reload; the next page of the session writes 1001, and says what
    // became of 1000.
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => kirveth.state === 'ended');
    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    await waitForPrompt(page, 1);
    assert.equal(await page.$eval('#file-1000', (a) => a.parentElement.textContent),
                 '1000 (no longer here: the browser’s storage was full)');
    assert.equal(await page.$eval('#file-1000', (a) => a.hasAttribute('href')), false);
    await page.evaluate(() => ['201', '2 4', '0', ''].reduce((p, r) => p.then(() => kirveth.type(r)),
                                                             Promise.resolve()));
    await page.waitForSelector('#file-1001', {timeout: 60000});
    assert.deepEqual(await page.evaluate(() => kirveth.files().map((f) => f.name)), ['1001']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a storage that refuses a file otherwise is not said to be full', async () => {
    const {page, errors} = await openPage(session, '?seed=5&screen=640x480&lesson=off');
    await page.evaluate(() => {
      IDBObjectStore.prototype.put = () => {
        throw new DOMException('The disk could not be written.', 'UnknownError');
      };
    });
    await page.evaluate(() => ['201', '2 4', '0', ''].reduce((p, r) => p.then(() => kirveth.type(r)),
                                                             Promise.resolve()));
    await page.waitForSelector('#file-1000 + .not-kept', {timeout: 60000});
    assert.equal(await page.$eval('#file-1000 + .not-kept', (e) => e.textContent),
                 ' (not kept: the browser’s storage refused it (The disk could not be written.); ' +
                 'download it now)');
    assert.deepEqual(errors, []);
    await page.close();
  });

  // An earlier version of the page kept a session's files in sessionStorage itself.
  test('files an earlier page kept are kept on, and their names are not given again', async () => {
    const {page, errors} = await openPage(session, '?seed=5&screen=640x480&lesson=off');
    await page.evaluate(() => {
      sessionStorage.setItem('kirveth.analysis.1000', 'an earlier report');
      sessionStorage.setItem('kirveth.lost.1001', '');
    });
    await page.reload();
    await waitForPrompt(page, 1);
    await page.waitForSelector('#file-1000');
    assert.equal(await page.evaluate(async () =>
      (await fetch(document.getElementById('file-1000').href)).text()), 'an earlier report');
    assert.equal(await page.$eval('#file-1001', (a) => a.textContent),
                 '1001 (no longer here: the browser’s storage was full)');
    await page.evaluate(() => ['201', '2 4', '0', ''].reduce((p, r) => p.then(() => kirveth.type(r)),
                                                             Promise.resolve()));
    await page.waitForSelector('#file-1002', {timeout: 60000});
    assert.equal(await page.evaluate(() => Object.keys(sessionStorage).filter(
        (k) => /^kirveth\.(analysis|lost)\./.test(k)).length), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
