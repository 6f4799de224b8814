// SPDX-License-Identifier: GPL-3.0-or-later
// The page's server: a file that cannot be read, or vanishes while it is served, is answered
// with an error status, a read that fails midway ends only that answer, and the server goes
// on serving either way.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {Readable} = require('node:stream');
const {after, before, test} = require('node:test');

const {serve} = require('../../scripts/web-server.js');

let folder, server, port;

function get(name) {
  return new Promise((resolve) => {
    const req = http.get({host: '127.0.0.1', port, path: '/' + name}, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({status: res.statusCode, body}));
      res.on('error', () => resolve({status: res.statusCode, aborted: true}));
      res.on('aborted', () => resolve({status: res.statusCode, aborted: true}));
    });
    req.on('error', () => resolve({aborted: true}));
  });
}

// Replaces fs[name] for the next call only.
function failOnce(name, replacement) {
  const original = fs[name];
  fs[name] = (...args) => {
    fs[name] = original;
    return replacement(...args);
  };
}

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kirveth-server-'));
  fs.writeFileSync(path.join(folder, 'index.html'), '<p>page</p>\n');
  server = await serve(folder, 0);
  port = server.address().port;
});

after(() => {
  server.closeAllConnections();
  server.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

test('a file that cannot be opened gets 403 or 404 and the server goes on', async () => {
  for (const [code, status] of [['EACCES', 403], ['ENOENT', 404]]) {
    failOnce('open', (file, flags, callback) =>
      process.nextTick(callback, Object.assign(new Error(code), {code})));
    assert.equal((await get('index.html')).status, status, code);
    assert.deepEqual(await get('index.html'), {status: 200, body: '<p>page</p>\n'});
  }
});

test('a file that vanishes while it is served gets 404 or its text, and the server goes on',
  {timeout: 10000}, async () => {
    // Removed between the look at its name and its opening, or once it is open.
    const file = path.join(folder, 'brief.txt');
    fs.writeFileSync(file, 'brief\n');
    const realpath = fs.realpathSync;
    failOnce('realpathSync', (name) => {
      const found = realpath(name);
      fs.unlinkSync(found);
      return found;
    });
    assert.equal((await get('brief.txt')).status, 404);
    fs.writeFileSync(file, 'brief\n');
    const open = fs.open;
    failOnce('open', (name, flags, callback) =>
      open(name, flags, (error, fd) => {
        fs.unlinkSync(name);
        callback(error, fd);
      }));
    assert.deepEqual(await get('brief.txt'), {status: 200, body: 'brief\n'});
    // Made a folder meanwhile.
    fs.mkdirSync(file);
    assert.equal((await get('brief.txt')).status, 404);
    fs.rmdirSync(file);
    assert.deepEqual(await get('index.html'), {status: 200, body: '<p>page</p>\n'});
  });

test('a read that fails midway ends that answer only', async () => {
  failOnce('createReadStream', () => {
    const stream = new Readable({read() {}});
    stream.push('<p>pa');
    setTimeout(() => stream.destroy(Object.assign(new Error('EIO'), {code: 'EIO'})), 20);
    return stream;
  });
  const broken = await get('index.html');
  assert.ok(broken.aborted || broken.body !== '<p>page</p>\n', 'a cut answer is not complete');
  assert.deepEqual(await get('index.html'), {status: 200, body: '<p>page</p>\n'});
});

test('a file made unreadable is refused, where permissions apply', {skip: process.getuid() === 0},
  async () => {
    const secret = path.join(folder, 'secret.txt');
    fs.writeFileSync(secret, 'no\n');
    fs.chmodSync(secret, 0o000);
    assert.equal((await get('secret.txt')).status, 403);
    assert.equal((await get('index.html')).status, 200);
  });
