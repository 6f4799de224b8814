// SPDX-License-Identifier: GPL-3.0-or-later
// Serves one folder over HTTP on the loopback interface only, as any static web server
// would serve the browser edition: GET and HEAD of files, nothing else.
//   node scripts/web-server.js FOLDER [PORT]     (PORT 0: a free port, printed)
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

function notFound(res) {
  res.writeHead(404, {'Content-Type': 'text/plain'}).end('Not found\n');
}

// Answers one request. What the file system does meanwhile (a file removed, renamed or made
// a folder between the look at its name and its reading) only changes the answer: the file
// is judged by the descriptor opened, never by its name again.
function answer(root, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, {Allow: 'GET, HEAD'}).end();
    return;
  }
  let name;
  try {
    name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  } catch (e) {
    res.writeHead(400).end();
    return;
  }
  if (name.endsWith('/')) name += 'index.html';
  // Only files inside the folder: no way out through '..' or a link.
  let file;
  try {
    file = fs.realpathSync(path.join(root, path.normalize(name)));
  } catch (e) {
    notFound(res);
    return;
  }
  if (!(file === root || file.startsWith(root + path.sep))) {
    notFound(res);
    return;
  }
  const type = TYPES[path.extname(file)] || 'application/octet-stream';
  // Opened before the answer is begun, so that a file that cannot be read (no permission,
  // removed meanwhile) gets an error status; a read that fails later ends only that answer.
  fs.open(file, 'r', (error, fd) => {
    if (error) {
      if (error.code === 'ENOENT' || error.code === 'ENOTDIR') {
        notFound(res);
      } else {
        res.writeHead(403, {'Content-Type': 'text/plain'}).end('Forbidden\n');
      }
      return;
    }
    fs.fstat(fd, (statError, stat) => {
      if (statError || !stat.isFile()) {
        fs.close(fd, () => {});
        if (statError) {
          res.writeHead(403, {'Content-Type': 'text/plain'}).end('Forbidden\n');
        } else {
          notFound(res);
        }
        return;
      }
      res.writeHead(200, {'Content-Type': type, 'Content-Length': stat.size,
                          'Cache-Control': 'no-cache'});
      if (req.method === 'HEAD') {
        fs.close(fd, () => {});
        res.end();
        return;
      }
      const stream = fs.createReadStream(null, {fd});
      stream.on('error', () => res.destroy());
      stream.pipe(res);
    });
  });
}

function serve(folder, port, host = '127.0.0.1') {
  const root = fs.realpathSync(folder);
  const server = http.createServer((req, res) => {
    // Whatever goes wrong is one answer's error, never the server's end.
    try {
      answer(root, req, res);
    } catch (e) {
      if (res.headersSent) {
        res.destroy();
      } else {
        res.writeHead(500, {'Content-Type': 'text/plain'}).end('Internal error\n');
      }
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

module.exports = {serve};

if (require.main === module) {
  const folder = process.argv[2];
  const port = Number(process.argv[3] || process.env.PORT || 8000);
  if (!folder || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node scripts/web-server.js FOLDER [PORT]');
    process.exit(2);
  }
  serve(folder, port).then((server) => {
    console.log(`Serving ${folder} on http://127.0.0.1:${server.address().port}/ (Ctrl-C ends)`);
  }, (e) => {
    console.error(`web-server: ${e.message}`);
    process.exit(1);
  });
}
