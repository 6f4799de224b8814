// SPDX-License-Identifier: GPL-3.0-or-later
// Debian's Chromium or Firefox (KIRVETH_BROWSER=firefox), headless, driven by puppeteer-core
// (Chromium over its DevTools protocol, Firefox over WebDriver BiDi), with the page served
// from a free loopback port. The browsers' language is English, whatever the machine's: a
// test of another language asks for it.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve} = require('../../scripts/web-server.js');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.KIRVETH_SITE || path.join(ROOT, 'build-web/site');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.FIREFOX || '/usr/bin/firefox-esr';
const BROWSER = process.env.KIRVETH_BROWSER || 'chromium';
const firefox = BROWSER === 'firefox';

function launch(profile) {
  if (firefox) {
    return puppeteer.launch({browser: 'firefox', executablePath: FIREFOX, headless: true,
                             defaultViewport: null, userDataDir: profile,
                             extraPrefsFirefox: {'browser.shell.checkDefaultBrowser': false,
                                                 'intl.accept_languages': 'en-US'}});
  }
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                '--lang=en-US', '--accept-lang=en-US'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: CHROMIUM, headless: true, args, defaultViewport: null,
                           userDataDir: profile});
}

// Starts the server and the browser; close() ends both and removes the browser's profile.
async function start() {
  const server = await serve(SITE, 0);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `kirveth-${BROWSER}-`));
  const browser = await launch(profile);
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    base,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// A tab in a browser context of its own, whose storage no other test shares (the page
// keeps its files and its numbers for the whole site); closing the tab ends the context.
async function newPage(session) {
  const context = await session.browser.createBrowserContext();
  const page = await context.newPage();
  const close = page.close.bind(page);
  page.close = async () => {
    await close();
    await context.close();
  };
  return page;
}

// Opens the page at `query` in a window of the given size and waits for the first prompt.
async function openPage(session, query = '', width = 1000, height = 760) {
  const page = await newPage(session);
  await page.setViewport({width, height});
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(session.base + query);
  await waitForPrompt(page, 1);
  return {page, errors};
}

// Waits until the program awaits its n-th reply.
async function waitForPrompt(page, n, timeout = 60000) {
  await page.waitForFunction((n) => window.kirveth && kirveth.state === 'reply' &&
                                 document.body.dataset.prompts >= n, {timeout, polling: 20}, n);
}

// The canvas's pixels as RGBA bytes.
async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < pixels.length; i += 8192) s += String.fromCharCode.apply(null, pixels.subarray(i, i + 8192));
    return {w: c.width, h: c.height, b64: btoa(s)};
  });
  return {width: data.w, height: data.h, rgba: Buffer.from(data.b64, 'base64')};
}

module.exports = {start, newPage, openPage, waitForPrompt, canvasPixels, ROOT, SITE, BROWSER, firefox};
