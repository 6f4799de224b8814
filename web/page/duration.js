// SPDX-License-Identifier: GPL-3.0-or-later
// How long the series will pause, said beside the prompt for the pause (the prompt itself is
// the program's, on the canvas): from the series' budget, the panels' width and the pause
// typed so far (Return alone: the default), as the program derives them
// (web/page_exports.cpp). The default pause of 2 s makes the default series last hours.
import {$, params} from './shared.js';
import {_, format, language, number, said} from './language.js';

const note = $('prompt-note');
const PAUSE_PROMPT = 'Presentation delay in seconds (default: 2) = ';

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

// "about 1 h 47 min", "about 35 min", "about 40 s".
export function duration(seconds) {
  if (seconds < 1) return _('under a second');
  if (seconds < 90) return format(_('about %s s'), number(Math.round(seconds)));
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return format(_('about %s min'), number(minutes));
  if (seconds < 2 * 86400) {
    const h = Math.floor(minutes / 60), m = minutes % 60;
    return m ? format(_('about %1$s h %2$s min'), number(h), number(m))
             : format(_('about %s h'), number(h));
  }
  return format(_('about %s days'), number(seconds / 86400, 1));
}

// A pause as typed, in the language's numbers (0.5 or 0,5).
const seconds = (value) => new Intl.NumberFormat(language(), {maximumFractionDigits: 6}).format(value);

// The sentence for the pause `typed` (Return alone where empty). The budgets are 20,000 and
// 5,000,000 generations and a panel holds at most 1,250: a series always pauses several times.
function sentence(typed) {
  const s = series(typed);
  if (!s) return '';
  if (s.delay <= 0 || s.pauses === 0) {
    return format(_('No pause: the %s generations of this series run without stopping.'),
                  number(s.generations));
  }
  const values = [seconds(s.delay), number(s.generations), number(s.pauses), number(s.every),
                  duration(s.seconds)];
  // TRANSLATORS: the pause in seconds, the series' generations, the number of pauses, the
  // generations between two pauses, and how long the pauses last in all ("about 1 h 47 min").
  return typed === ''
    ? format(_('Return takes the default pause of %1$s s: this series of %2$s generations ' +
               'pauses %3$s times, once every %4$s generations (every second panel): %5$s of ' +
               'pauses, besides the runs themselves. Type 0 for none.'), ...values)
    : format(_('A pause of %1$s s: this series of %2$s generations pauses %3$s times, once ' +
               'every %4$s generations (every second panel): %5$s of pauses, besides the runs ' +
               'themselves.'), ...values);
}

const isPausePrompt = (prompt) => said(prompt, PAUSE_PROMPT);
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
  if (said(prompt, 'Number of nesting sites (default: 200) = ')) sitesReply = reply;
  if (isPausePrompt(prompt)) {
    const s = series(reply);
    if (s) previous = {sites: s.sites, delay: s.delay};
    sitesReply = null;
  }
  asking = false;
  note.hidden = true;
}
