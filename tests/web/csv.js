// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file of the programs (the per-run and the per-point files) read by its header: each
// row an object of its fields by column name, so that a column added or moved changes no test
// that does not read it. The files' fields hold no commas and no quotes.
'use strict';
const assert = require('node:assert/strict');

function readCsv(text) {
  const [header, ...lines] = text.trimEnd().split('\n');
  const columns = header.split(',');
  return lines.map((line) => {
    const fields = line.split(',');
    assert.equal(fields.length, columns.length, `a row of ${fields.length} fields: ${line}`);
    return Object.fromEntries(columns.map((c, i) => [c, fields[i]]));
  });
}

module.exports = {readCsv};
