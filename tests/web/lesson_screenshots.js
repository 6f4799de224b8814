// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the page with the lesson, as a student sees it: the default preset over the
// whole budget, a few seconds into the runs, at 1366x768 and at 1024x768 (scrolled to the
// lesson, which lies below the canvas there). Writes docs/lesson-WIDTHxHEIGHT.png.
//   node tests/web/lesson_screenshots.js     (build the page first: bash scripts/web build)
'use strict';
const path = require('node:path');
const {start, openPage, waitForPrompt, ROOT} = require('./browser.js');

async function shoot(session, width, height) {
  const {page, errors} = await openPage(session, '?seed=2026', width, height);
  await page.click('#lesson-preset-additive');
  await page.click('#lesson-type');
  await waitForPrompt(page, 4);
  await page.waitForFunction(() => !document.getElementById('lesson-start').disabled);
  await page.click('#lesson-start');
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const beside = await page.evaluate(() => document.body.classList.contains('lesson-beside'));
  // Below the canvas, the page is scrolled to the running estimate.
  if (!beside) await page.evaluate(() => document.getElementById('lesson-estimate-text').previousElementSibling.scrollIntoView());
  const file = path.join(ROOT, 'docs', `lesson-${width}x${height}.png`);
  await page.screenshot({path: file});
  if (errors.length) throw new Error(errors.join('\n'));
  console.log(file, beside ? '(beside the canvas)' : '(below the canvas)');
  await page.close();
}

(async () => {
  const session = await start();
  try {
    await shoot(session, 1366, 768);
    await shoot(session, 1024, 768);
  } finally {
    await session.close();
  }
})();
