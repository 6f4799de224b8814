// SPDX-License-Identifier: GPL-3.0-or-later
// The page in each language of its catalogs: chosen by ?lang= or by the browser's language,
// its own text and the lesson's translated, and the program's screens, text and analysis file
// those of the native program run in that language's locale with the same seed and keys
// (its decimal mark included). The locales are made for the test with localedef.
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');

const {start, openPage, waitForPrompt, canvasPixels, ROOT} = require('./browser.js');
const {runNative} = require('./native.js');

const LANGUAGES = [{tag: 'de', locale: 'de_DE'}, {tag: 'fr', locale: 'fr_FR'},
                   {tag: 'es', locale: 'es_ES'}, {tag: 'pt-BR', locale: 'pt_BR'}];
const REPLIES = ['201\n', '2,5 4\n', '0\n'];  // a decimal comma, as the languages write it

let session, locales;
before(async () => {
  session = await start();
  locales = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-locales-'));
  for (const {locale} of LANGUAGES) {
    const made = spawnSync('localedef', ['-i', locale, '-f', 'UTF-8',
                                         path.join(locales, locale + '.UTF-8')]);
    assert.equal(made.status, 0, `localedef ${locale}: ${made.stderr}`);
  }
});
after(async () => {
  await session.close();
  fs.rmSync(locales, {recursive: true, force: true});
});

const consoleLog = (page) => page.$$eval('#console-log > div', (items) => items.map((d) => d.textContent));
// The texts of the page's marked elements and attributes, in the page's order.
const pageTexts = (page) => page.evaluate(() => [
  ...[...document.querySelectorAll('[data-i18n]')].map((e) => e.textContent.replace(/\s+/g, ' ').trim()),
  ...[...document.querySelectorAll('[data-i18n-attrs]')].flatMap((e) =>
    e.dataset.i18nAttrs.split(' ').map((a) => e.getAttribute(a).replace(/\s+/g, ' ').trim())),
]);

async function typeKeys(page, keys) {
  for (const k of keys) {
    if (k === '\n') await page.keyboard.press('Enter');
    else await page.keyboard.type(k);
  }
}

let english;
test('in English the page keeps its own words', async () => {
  const {page, errors} = await openPage(session, '?lang=en');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  english = await pageTexts(page);
  assert.ok(english.includes('The lesson: what theory predicts, what the runs show'));
  assert.deepEqual(errors, []);
  await page.close();
});

for (const {tag, locale} of LANGUAGES) {
  test(`the page and the program in ${tag}`, async () => {
    const {page, errors} = await openPage(session, `?lang=${tag}&seed=777&screen=640x480`);
    assert.equal(await page.evaluate(() => document.documentElement.lang), tag);
    // Every marked text is its translation: only names and units may read as in English.
    const texts = await pageTexts(page);
    assert.equal(texts.length, english.length);
    const same = texts.filter((t, i) => t === english[i]);
    assert.ok(same.every((t) => ['KIRVETH', 'Budget', 'Neutral', 's', 'Licences'].includes(t)),
              `left in English: ${JSON.stringify(same)}`);
    // Where the program's lines begin in the language: a header's first, the clock's two.
    const begins = (msgid) => page.evaluate((m) => Module.page.translation(m).split('%')[0], msgid);
    const headerStart = await begins('Fitness advantages over 22: %4.1lf%% for 12, %4.1lf%% for 11.');
    const clockStarts = [await begins(' total time in minutes  = %5.2lf'),
                         await begins(' rate in organisms per second  =  %ldk')];
    // The prompts in the language; the page knows them (the reply field's keyboard).
    assert.equal(await page.$eval('#reply', (e) => e.inputMode), 'numeric');
    let dialogue;
    for (let i = 0; i < REPLIES.length; ++i) {
      await typeKeys(page, REPLIES[i].slice(0, -1));
      if (i === REPLIES.length - 1) dialogue = await canvasPixels(page);
      await typeKeys(page, '\n');
      await waitForPrompt(page, i + 2);
    }
    const preview = await canvasPixels(page);
    await typeKeys(page, '\n');
    await waitForPrompt(page, 5);
    const title = await page.title();
    await typeKeys(page, '\n');
    await page.waitForFunction(() => kirveth.state === 'ended');
    const log = await consoleLog(page);

    // The native program in that language's locale, with the page's seed and keys.
    const native = runNative({args: ['--seed', '777'], input: REPLIES.join('') + '\n\n',
                              env: {LC_ALL: locale + '.UTF-8', LOCPATH: locales},
                              encoding: 'utf8'});
    try {
      // The same pixels (the translations' letters baked as the desktop draws them).
      for (const [name, shown, n] of [['the dialogue', dialogue, 2], ['the preview', preview, 3]]) {
        const want = native.snapshot(n);
        assert.ok(shown.rgba.equals(want.rgba), `${name} differs from the native program's`);
      }
      // The text of the console, as the headless program writes it: of the runs' headers
      // only the last, and no line of the clock.
      const lines = native.output.split('\n').slice(0, -1);
      const starts = lines.flatMap((l, i) => (l.startsWith(headerStart) ? [i] : []));
      const dropped = new Set(starts.slice(0, -1).flatMap((i) => [i, i + 1, i + 2, i + 3]));
      const notClock = (l) => !clockStarts.some((c) => l.startsWith(c));
      assert.deepEqual(log.filter(notClock),
                       lines.filter((l, i) => !dropped.has(i)).filter(notClock));
      // The numbers shown take the language's decimal mark; the page's summary too.
      assert.ok(log.some((l) => /102,5/.test(l)), 'the fitness 102,5 on the curve');
      assert.match(title, /KIRVETH$/);
      assert.doesNotMatch(title, /takeovers/);
    } finally {
      native.remove();
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
}

// The English of the theory's code (kirveth-batch's messages, as the catalogs' template has
// them): each message's words between its values and its symbols, where three words or more
// stand together.
function theoryEnglish() {
  const pot = fs.readFileSync(path.join(ROOT, 'po/kirveth.pot'), 'utf8');
  const runs = new Set();
  for (const entry of pot.split('\n\n')) {
    if (!/^#:.* src\/theory\//m.test(entry)) continue;
    const msgid = [...entry.split('msgstr')[0].matchAll(/"((?:[^"\\]|\\.)*)"/g)]
        .map((m) => JSON.parse(`"${m[1]}"`)).join('');
    for (const run of msgid.replace(/%%/g, '%').split(/%(?:\d+\$)?s|\{[^}]*\}/)) {
      if ((run.match(/[A-Za-z']{2,}/g) || []).length >= 3) runs.add(run.trim());
    }
  }
  return [...runs];
}

// The theory section's texts for every preset: what the values mean, and each of the five
// values with its note (not the page's own caution on few sites, which may follow them).
async function theoryTexts(page) {
  const key = () => page.evaluate(() => [document.getElementById('lesson-theory-for').textContent,
                                         JSON.stringify(document.getElementById('lesson-theory').dataset)].join());
  await page.waitForFunction(() => document.getElementById('lesson-theory').children.length > 0);
  const ids = await page.$$eval('#lesson-presets input', (inputs) => inputs.map((i) => i.id));
  const texts = {};
  for (const id of ids) {
    const before = await key();
    if (!(await page.$eval('#' + id, (i) => i.checked))) {
      await page.click('#' + id);
      await page.waitForFunction((b) => [document.getElementById('lesson-theory-for').textContent,
                                         JSON.stringify(document.getElementById('lesson-theory').dataset)].join() !== b,
                                 {}, before);
    }
    texts[id] = await page.evaluate(() => [
      document.getElementById('lesson-theory-meaning').textContent,
      ...[...document.querySelectorAll('#lesson-theory dd')].slice(0, 5).map((d) => d.textContent)]);
  }
  return texts;
}

let theoryInEnglish;
test("in English the theory section has the theory's own words", async () => {
  const {page, errors} = await openPage(session, '?lang=en');
  theoryInEnglish = await theoryTexts(page);
  const runs = theoryEnglish();
  assert.ok(runs.length > 50, `${runs.length} runs of words`);
  // Every text of every preset holds some of them: they are what the section shows.
  for (const [id, texts] of Object.entries(theoryInEnglish))
    for (const text of texts) assert.ok(runs.some((r) => text.includes(r)), `${id}: ${text}`);
  assert.deepEqual(errors, []);
  await page.close();
});

for (const {tag} of LANGUAGES) {
  test(`the lesson's theory in ${tag} holds no English words of the theory's code`, async () => {
    const {page, errors} = await openPage(session, `?lang=${tag}`);
    const shown = await theoryTexts(page);
    const runs = theoryEnglish();
    assert.deepEqual(Object.keys(shown), Object.keys(theoryInEnglish));
    for (const [id, texts] of Object.entries(shown)) {
      assert.equal(texts.length, theoryInEnglish[id].length, id);
      texts.forEach((text, i) => {
        assert.notEqual(text, theoryInEnglish[id][i], `${id}: left in English`);
        const english = runs.filter((r) => text.includes(r));
        assert.deepEqual(english, [], `${id}: ${text}`);
      });
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test("without ?lang the browser's first language that the page has is chosen", async () => {
  const cases = [[['de-AT', 'en'], 'de'], [['pt', 'fr'], 'pt-BR'], [['it-IT', 'es'], 'es'],
                 [['en-GB', 'de'], 'en'], [['it-IT'], 'en']];
  for (const [languages, chosen] of cases) {
    const page = await session.browser.newPage();
    await page.evaluateOnNewDocument((l) => {
      Object.defineProperty(navigator, 'languages', {get: () => l});
    }, languages);
    await page.goto(session.base + '?lesson=off');
    await waitForPrompt(page, 1);
    assert.equal(await page.evaluate(() => document.documentElement.lang), chosen,
                 JSON.stringify(languages));
    await page.close();
  }
});
