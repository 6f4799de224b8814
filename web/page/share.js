// SPDX-License-Identifier: GPL-3.0-or-later
// The address of the current choices, to hand round a class: the seed (the address's, or the
// one the series ran with, once its analysis file says it), the random source and the
// replies of the dialogue so far. Opened, the page types those replies as they are asked.
import {$, params} from './shared.js';
import {say} from './status.js';
import {type} from './keys.js';
import {_, format, said} from './language.js';

// The dialogue's replies as read: sites, deviations, pause (a new dialogue begins afresh).
let replies = [];
let seedOfSeries = null;

const PROMPTS = ['Number of nesting sites (default: 200) = ',
                 '%% Fitness deviations of 12 and 11 from 22 (two numbers): ',
                 'Presentation delay in seconds (default: 2) = '];

export function replyRead(prompt, reply) {
  const which = PROMPTS.findIndex((msgid) => said(prompt, msgid));
  if (which === 0) replies = [reply];
  else if (which > 0 && replies.length === which) replies.push(reply);
}

export function analysisWritten(text) {
  const m = /random number seed\s+=\s+(\d+)/.exec(text);
  if (m) seedOfSeries = m[1];
}

export function address() {
  const url = new URL(window.location.href);
  const next = new URLSearchParams();
  const seed = params.get('seed') || seedOfSeries;
  if (seed) next.set('seed', seed);
  if (params.has('random')) next.set('random', params.get('random'));
  if (params.get('lesson') === 'off') next.set('lesson', 'off');
  for (const r of replies) next.append('reply', r);
  url.search = next.toString();
  url.hash = '';
  return url.href;
}

// The selected field's text to the clipboard, as the browser's own Copy does (in the click
// itself, on any address); where the browser refuses that, its Clipboard API (https, the
// computer itself), which may ask the student first: no answer within a few seconds counts
// as a refusal. The address is shown in the field either way.
function copy(field) {
  // The focus goes back where it was (the button), so that what is typed next, Return
  // included, is the program's again.
  const focused = document.activeElement;
  field.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  if (focused instanceof HTMLElement) focused.focus();
  if (copied || !navigator.clipboard || !window.isSecureContext) return Promise.resolve(copied);
  const late = new Promise((resolve) => setTimeout(() => resolve(false), 3000));
  return Promise.race([navigator.clipboard.writeText(field.value).then(() => true, () => false),
                       late]);
}

export function setUpShare() {
  const button = $('copy-address');
  const box = $('address-box');
  const field = $('address');
  button.addEventListener('click', () => {
    field.value = address();
    box.hidden = false;
    const seed = new URL(field.value).searchParams.get('seed');
    const seedPart = seed ? format(_('the seed %s'), seed)
        : _('no seed (the program takes one from the clock when the runs begin; the address ' +
            'has it once the series is complete)');
    // TRANSLATORS: a reply as typed, in quotation marks.
    const repliesPart = replies.length
      ? format(_('the replies %s'), replies.map((r) => format(_('“%s”'), r)).join(', '))
      : _('no reply yet');
    // TRANSLATORS: what the address holds: its seed (or none), then its replies (or none).
    const what = format(_('%1$s and %2$s'), seedPart, repliesPart);
    copy(field).then((copied) => say(format(copied ? _('The address is copied: it holds %s.')
        : _('The address is shown under the button (this browser would not copy it): it ' +
            'holds %s.'), what)));
  });
  // The replies an address holds, typed at their prompts.
  for (const r of params.getAll('reply').slice(0, 3)) type(r);
}
