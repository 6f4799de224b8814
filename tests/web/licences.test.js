// SPDX-License-Identifier: GPL-3.0-or-later
// The notices of the libraries whose code the program contains and the program's own licence,
// shipped with the site and linked from the page's help in every language.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {after, before, test} = require('node:test');

const {start, openPage, ROOT} = require('./browser.js');

let session;
before(async () => {
  session = await start();
});
after(async () => {
  await session.close();
});

test('the help links the licences, which hold the notices as the package has them', async () => {
  const {page, errors} = await openPage(session, '?lang=de');
  const link = await page.$eval('#licences', (a) => ({text: a.textContent, href: a.href}));
  assert.equal(link.text, 'Lizenzen');
  const notices = fs.readFileSync(path.join(ROOT, 'packaging/third-party-notices.txt'), 'utf8');
  await page.goto(link.href);
  // Every character read as written (the page declares UTF-8: "Björn"), nothing taken as markup.
  assert.equal(await page.$eval('#notices', (p) => p.textContent), notices.trim());
  // And the program's own licence, whole ("<http://fsf.org/>" kept as text).
  const licence = fs.readFileSync(path.join(ROOT, 'LICENSE'), 'utf8');
  assert.equal(await page.$eval('#gpl-text', (p) => p.textContent), licence.trim());
  assert.match(await page.title(), /licences/);
  // Kept for the page offline, as its other files are.
  const worker = await (await fetch(session.base + 'service-worker.js')).text();
  assert.match(worker, /'licences\.html'/);
  assert.deepEqual(errors, []);
  await page.close();
});
