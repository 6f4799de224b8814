// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the page as students see it on a phone, a tablet and a laptop, at
// devicePixelRatio 1 and 2: the default preset a few seconds into its runs, the page scrolled
// to the top (and, where the lesson lies below the canvas, a second shot of the lesson).
//   node tests/web/page_screenshots.js [FOLDER]    (default /tmp/kirveth-shots; build first)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {start, newPage, waitForPrompt} = require('./browser.js');

const SIZES = [
  {name: 'phone', width: 390, height: 844, mobile: true},
  {name: 'tablet', width: 820, height: 1180, mobile: true},
  {name: 'tablet', width: 1180, height: 820, mobile: true},
  {name: 'laptop', width: 1024, height: 768, mobile: false},
  {name: 'laptop', width: 1366, height: 768, mobile: false},
];

async function shoot(session, folder, size, dpr) {
  const page = await newPage(session);
  await page.setViewport({width: size.width, height: size.height, deviceScaleFactor: dpr,
                          isMobile: size.mobile, hasTouch: size.mobile});
  await page.goto(session.base + '?seed=2026');
  await waitForPrompt(page, 1);
  const base = path.join(folder, `${size.name}-${size.width}x${size.height}@${dpr}`);
  await page.screenshot({path: base + '-dialogue.png'});
  await page.click('#lesson-preset-additive');
  await page.click('#lesson-type');
  await waitForPrompt(page, 4);
  await page.waitForFunction(() => !document.getElementById('lesson-start').disabled);
  await page.click('#lesson-start');
  await new Promise((resolve) => setTimeout(resolve, 4000));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({path: base + '-runs.png'});
  const beside = await page.evaluate(() => document.body.classList.contains('lesson-beside'));
  if (!beside) {
    await page.evaluate(() => document.getElementById('lesson-estimate-text').scrollIntoView());
    await page.screenshot({path: base + '-lesson.png'});
  }
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  console.log(base, beside ? 'lesson beside' : 'lesson below', 'scrollWidth', wide);
  await page.close();
}

(async () => {
  const folder = process.argv[2] || '/tmp/kirveth-shots';
  fs.mkdirSync(folder, {recursive: true});
  const session = await start();
  try {
    for (const size of SIZES) for (const dpr of [1, 2]) await shoot(session, folder, size, dpr);
  } finally {
    await session.close();
  }
})();
