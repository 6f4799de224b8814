// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the program's snapshots to RGBA bytes: PNG files of 8-bit RGB or RGBA, or indexed
// with a palette at 1, 2, 4 or 8 bits a pixel, not interlaced.
'use strict';
const fs = require('fs');
const zlib = require('zlib');

function readPng(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file}: not a PNG file`);
  let at = 8, width = 0, height = 0, depth = 0, colour = 0, palette = null;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      colour = data[9];
      const indexed = colour === 3 && [1, 2, 4, 8].includes(depth);
      if (!(indexed || ((colour === 2 || colour === 6) && depth === 8)) || data[12] !== 0)
        throw new Error(`${file}: only 8-bit RGB or RGBA, or indexed, without interlacing`);
    } else if (type === 'PLTE') {
      palette = data;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const channels = colour === 2 ? 3 : colour === 6 ? 4 : 1;
  const bpp = Math.max(1, (depth * channels) >> 3);  // bytes a pixel, as the filters see it
  const stride = Math.ceil((width * depth * channels) / 8);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rgba = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? line[i - bpp] : 0;
      const b = previous[i];
      const c = i >= bpp ? previous[i - bpp] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`${file}: bad filter ${filter}`);
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      if (colour === 3) {
        const bit = x * depth;
        const index = (line[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        rgba[o] = palette[index * 3];
        rgba[o + 1] = palette[index * 3 + 1];
        rgba[o + 2] = palette[index * 3 + 2];
        rgba[o + 3] = 255;
      } else {
        rgba[o] = line[x * channels];
        rgba[o + 1] = line[x * channels + 1];
        rgba[o + 2] = line[x * channels + 2];
        rgba[o + 3] = channels === 4 ? line[x * channels + 3] : 255;
      }
    }
    previous = line;
  }
  return {width, height, rgba};
}

module.exports = {readPng};
