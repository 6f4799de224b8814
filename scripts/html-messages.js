#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the page's HTML, as a catalog template for xgettext to join (scripts/pot.sh):
// the text of every element marked data-i18n (with data-i18n="html" its inline elements kept
// as written) and the values of the attributes that data-i18n-attrs names, each made one line
// as the page makes it (web/page/language.js), with its place in the file.
//   node scripts/html-messages.js web/index.html > OUT.pot
'use strict';
const fs = require('fs');

const file = process.argv[2];
const html = fs.readFileSync(file, 'utf8');
const lineOf = (at) => html.slice(0, at).split('\n').length;
const plain = (text) => text.replace(/\s+/g, ' ').trim();
const ENTITIES = {amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', hellip: '…',
                  ndash: '–', mdash: '—', times: '×', minus: '−'};
const decode = (text) => text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (all, name) =>
  name[0] === '#' ? String.fromCodePoint(parseInt(name.slice(1).replace(/^x/i, '0x'))) :
  ENTITIES[name] ?? all);
const quote = (text) => '"' + text.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';

const messages = new Map();  // msgid -> lines
function add(msgid, at) {
  if (!msgid) return;
  if (!messages.has(msgid)) messages.set(msgid, []);
  messages.get(msgid).push(lineOf(at));
}

// Elements marked data-i18n: their content up to their own end tag (they hold no element of
// their own name).
for (const m of html.matchAll(/<(\w+)\b([^>]*\bdata-i18n(?:="(\w*)")?[^>]*)>([\s\S]*?)<\/\1>/g)) {
  const content = m[3] === 'html' ? plain(m[4]) : plain(decode(m[4].replace(/<[^>]*>/g, '')));
  add(content, m.index);
}
// The attributes that data-i18n-attrs names.
for (const m of html.matchAll(/<\w+\b[^>]*\bdata-i18n-attrs="([^"]*)"[^>]*>/g)) {
  for (const name of m[1].split(/\s+/)) {
    const value = new RegExp(`\\s${name}="([^"]*)"`).exec(m[0]);
    if (value) add(plain(decode(value[1])), m.index);
  }
}

let out = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n';
for (const [msgid, lines] of messages)
  out += `\n#: ${lines.map((l) => `${file}:${l}`).join(' ')}\nmsgid ${quote(msgid)}\nmsgstr ""\n`;
process.stdout.write(out);
