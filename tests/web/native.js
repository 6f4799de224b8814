// SPDX-License-Identifier: GPL-3.0-or-later
// The native program, which the page is compared with, run headless in a folder of its own.
'use strict';
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const {ROOT} = require('./browser.js');
const {readPng} = require('./png.js');

const NATIVE = process.env.KIRVETH_NATIVE || path.join(ROOT, 'build/src/control/kirveth');

// Runs it with `args`, `input` as its keys, at `screen`, in the C locale unless `env` (laid
// over the environment) says otherwise; its standard output read as `encoding`. Gives its
// analysis file, its output and its snapshots, and removes the folder on `remove`.
function runNative({args, input, screen = '640x480', env = {}, encoding = 'latin1'}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-native-'));
  const run = spawnSync(NATIVE, args, {
    cwd: dir, input, encoding,
    env: {...process.env, KIRVETH_HEADLESS: '1', KIRVETH_SCREEN: screen,
          KIRVETH_SNAPSHOTS: path.join(dir, 'shots'), LC_ALL: 'C', LANGUAGE: '', ...env},
  });
  assert.equal(run.status, 0, run.stderr);
  return {
    report: fs.readFileSync(path.join(dir, '1000'), 'latin1'),
    output: run.stdout,
    snapshot: (n) => readPng(path.join(dir, 'shots', String(n).padStart(4, '0') + '.png')),
    remove: () => fs.rmSync(dir, {recursive: true, force: true}),
  };
}

module.exports = {NATIVE, runNative};
