// SPDX-License-Identifier: GPL-3.0-or-later
// Where the page's main thread spends the default series (delay 0): the page in headless
// Chromium under the DevTools sampling profiler, from the Return at the curve to the
// summary's prompt, self time summed by function (the WebAssembly functions by name where
// the build keeps them: link with --profiling-funcs).
//   KIRVETH_SITE=build-web-prof/site node bench/web/page_profile.js [QUERY] [TOP]
'use strict';
const {start, openPage, waitForPrompt} = require('../../tests/web/browser.js');

(async () => {
  const query = process.argv[2] || '?screen=640x480&lesson=off';
  const top = Number(process.argv[3] || 40);
  const session = await start();
  try {
    const {page} = await openPage(session, query);
    for (const [i, keys] of [[1, ''], [2, ''], [3, '0']]) {
      await page.keyboard.type(keys);
      await page.keyboard.press('Enter');
      await waitForPrompt(page, i + 1);
    }
    const cdp = await page.target().createCDPSession();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', {interval: 200});
    await cdp.send('Profiler.start');
    await page.keyboard.press('Enter');
    await waitForPrompt(page, 5, 600000);
    const {profile} = await cdp.send('Profiler.stop');
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const dt = new Map();
    for (let i = 0; i < profile.samples.length; ++i)
      dt.set(profile.samples[i], (dt.get(profile.samples[i]) || 0) + (profile.timeDeltas[i] || 0));
    let total = 0;
    for (const [id, us] of dt) {
      const f = byId.get(id).callFrame;
      const name = `${f.functionName || '(anonymous)'} ${f.url ? f.url.split('/').pop() : ''}`;
      self.set(name, (self.get(name) || 0) + us);
      total += us;
    }
    const rows = [...self].sort((a, b) => b[1] - a[1]).slice(0, top);
    console.log(`total ${(total / 1000).toFixed(0)} ms sampled`);
    for (const [name, us] of rows)
      console.log(`${(100 * us / total).toFixed(1).padStart(5)}%  ${(us / 1000).toFixed(0).padStart(6)} ms  ${name}`);
  } finally {
    await session.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
