// SPDX-License-Identifier: GPL-3.0-or-later
// How long the series will pause, said beside the prompt for the pause (the prompt itself is
// the program's, on the canvas): from the series' budget, the panels' width and the pause
// typed so far (Return alone: the default), as the program derives them
// (web/page_exports.cpp). The default pause of 2 s makes the default series last hours.
import {$, params} from './shared.js';

const note = $('prompt-note');
const thousands = new Intl.NumberFormat('en');

// The site count and the pause of the last dialogue, which a reply without a number keeps.
let previous = {sites: 0, delay: 0};
let sitesReply = null;  // this dialogue's, once read

function series(delay) {
  const m = window.Module;
  if (!m || !m._kirveth_page_series || sitesReply === null) return null;
  // The replies into the program's buffers (Latin-1, as typed; 63 bytes at most).
  const put = (which, text) => {
    const at = m._kirveth_page_reply(which);
    const n = Math.min(text.length, 63);
    for (let i = 0; i < n; ++i) m.HEAPU8[at + i] = text.charCodeAt(i) & 255;
    m.HEAPU8[at + n] = 0;
    return at;
  };
  const at = m._kirveth_page_series(put(0, sitesReply), put(1, delay), previous.sites,
                                    previous.delay, params.get('random') === 'xoshiro' ? 1 : 0);
  let end = at;
  while (m.HEAPU8[end]) ++end;
  return JSON.parse(new TextDecoder().decode(m.HEAPU8.subarray(at, end)));
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// "about 1 hour 47 minutes", "about 35 minutes", "about 40 seconds".
export function duration(seconds) {
  if (seconds < 1) return 'under a second';
  if (seconds < 90) return 'about ' + plural(Math.round(seconds), 'second');
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return 'about ' + plural(minutes, 'minute');
  if (seconds < 2 * 86400) {
    const h = Math.floor(minutes / 60), m = minutes % 60;
    return 'about ' + plural(h, 'hour') + (m ? ' ' + plural(m, 'minute') : '');
  }
  return 'about ' + (seconds / 86400).toFixed(1) + ' days';
}

// The sentence for the pause `typed` (Return alone where empty).
function sentence(typed) {
  const s = series(typed);
  if (!s) return '';
  const what = typed === '' ? `Return takes the default pause of ${s.delay} s` :
      s.delay > 0 ? `A pause of ${s.delay} s` : 'No pause';
  if (s.delay <= 0 || s.pauses === 0) {
    return `${what}: the ${thousands.format(s.generations)} generations of this series run ` +
        'without stopping.';
  }
  return `${what}: this series of ${thousands.format(s.generations)} generations pauses ` +
      `${thousands.format(s.pauses)} time${s.pauses === 1 ? '' : 's'}, once every ` +
      `${thousands.format(s.every)} generations (every second panel): ${duration(s.seconds)} ` +
      'of pauses, besides the runs themselves.' + (typed === '' ? ' Type 0 for none.' : '');
}

const isPausePrompt = (prompt) => /delay/.test(prompt);
let asking = false;

// A reply begins: beside the prompt for the pause, what the default gives (for the status
// too, where screen readers hear it).
export function promptBegins(prompt) {
  asking = isPausePrompt(prompt);
  note.hidden = !asking;
  note.textContent = asking ? sentence('') : '';
  return note.textContent;
}

// The reply typed so far changed.
export function replyChanged(text) {
  if (asking) note.textContent = sentence(text);
}

// A reply was read: the site count is kept for the pause's prompt, and the dialogue's values
// for the next dialogue.
export function replyRead(prompt, reply) {
  if (/nesting sites/.test(prompt)) sitesReply = reply;
  if (isPausePrompt(prompt)) {
    const s = series(reply);
    if (s) previous = {sites: s.sites, delay: s.delay};
    sitesReply = null;
  }
  asking = false;
  note.hidden = true;
}
