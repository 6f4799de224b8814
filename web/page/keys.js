// SPDX-License-Identifier: GPL-3.0-or-later
// The keys typed into the program: on the page, into the reply field, and by other scripts
// (kirveth.type). The page alone decides which keys are the program's (keyFor below).
import {$, emit, kirveth} from './shared.js';
import {_, format, said} from './language.js';

const replyForm = $('reply-form');
const replyField = $('reply');

// Codes typed and not yet read, and the program's wait for the next one.
let keys = [];
let keyWaiter = null;
let replying = false;     // a reply is being read
let enterSent = false;    // ... and its Enter has been typed already
const pending = [];       // kirveth.type() texts waiting for a prompt

// The reply as typed into the program so far, from wherever it was typed, and the most it
// takes: the reply field shows it.
let sent = '';
let most = 0;

// Told of every change of the reply typed so far: (text).
let onChange = () => {};
export function whenReplyChanges(callback) {
  onChange = callback;
}

function deliver(code) {
  if (replying && !enterSent) {
    const before = sent;
    if (code === 8) sent = sent.slice(0, -1);
    else if (code !== 13 && sent.length < most) sent += String.fromCharCode(code);
    if (sent !== before) onChange(sent);
  }
  if (code === 13) enterSent = true;
  if (keyWaiter) {
    const wake = keyWaiter;
    keyWaiter = null;
    wake(code);
  } else {
    keys.push(code);
  }
}

// Hands queued kirveth.type() texts to the reply being read, up to its Enter.
function feed() {
  let fed = false;
  while (replying && !enterSent && pending.length) {
    const p = pending.shift();
    for (const code of p.codes) deliver(code);
    p.resolve();
    fed = true;
  }
  if (fed && !enterSent) showReply();
}

const printable = (c) => c >= 32 && c < 256 && c !== 127;

// Types text into the program at the next prompt, as a person would; settled once typed.
export function type(text, enter = true) {
  const codes = Array.from(String(text), (c) => c.codePointAt(0)).filter(printable);
  if (enter) codes.push(13);
  return new Promise((resolve) => {
    pending.push({codes, resolve});
    feed();
  });
}

// Enter, Backspace and printable characters, as the desktop's window takes them. Keys
// typed into the page's own fields, and shortcuts, stay the browser's.
function codeOf(event) {
  const altGr = event.ctrlKey && event.altKey;
  if (!altGr && (event.ctrlKey || event.metaKey || event.altKey)) return -1;
  if (event.key === 'Enter') return 13;
  if (event.key === 'Backspace') return 8;
  if (event.key.length === 1) {
    const c = event.key.codePointAt(0);
    return printable(c) ? c : -1;
  }
  return -1;
}

// Whether the focus came with the pointer (a click or a touch) rather than the keyboard:
// after a click on a button, a link, a summary, a box or a list of the page, what is typed
// goes to the program; with the focus moved there by the keyboard, the keys that press or
// check it are the control's.
let byPointer = false;

// Keys that belong to the page's own controls: every key of a field that takes text and,
// with the focus moved there by the keyboard, the keys that press a button, a link or a
// summary, the Space that checks a box or an unchecked radio button, and the keys of a list.
// Every other key, wherever the focus is, is the program's: digits typed with a preset's
// radio button focused, and their Return, are a reply (the Return does not submit the
// lesson's form).
function forControl(event) {
  const t = event.target;
  if (!(t instanceof HTMLElement)) return false;
  const textField = t.isContentEditable || t.tagName === 'TEXTAREA' ||
      (t.tagName === 'INPUT' && !/^(radio|checkbox|button|submit|reset|image|range|color|file)$/.test(t.type));
  if (textField) return true;
  if (byPointer) return false;
  const pressKey = event.key === 'Enter' || event.key === ' ';
  if (t.tagName === 'INPUT') {
    if (t.type === 'radio') return event.key === ' ' && !t.checked;
    if (t.type === 'checkbox') return event.key === ' ';
    return pressKey;
  }
  if (t.tagName === 'SELECT') return true;
  return /^(BUTTON|A|SUMMARY)$/.test(t.tagName) && pressKey;
}

// The program's code for a key typed on the page, or -1 where the key is the page's or
// the browser's.
function keyFor(event) {
  if (kirveth.state === 'ended' || forControl(event)) return -1;
  return codeOf(event);
}

// A key typed on the page into the program.
function typed(code) {
  deliver(code);
  emit('key', {code});
}

// The touch keyboard's layout for the prompt: digits for the site count, a decimal point
// for the pause; the deviations need a space and may need a minus sign.
function fieldFor(prompt) {
  replyField.value = '';
  replyField.inputMode = said(prompt, 'Number of nesting sites (default: 200) = ') ? 'numeric'
      : said(prompt, 'Presentation delay in seconds (default: 2) = ') ? 'decimal' : 'text';
}

// The reply field shows the reply as the program has it.
function showReply() {
  if (replyField.value !== sent) replyField.value = sent;
}

export function setUpKeys() {
  window.addEventListener('pointerdown', () => { byPointer = true; }, true);
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') byPointer = false;
    const code = keyFor(event);
    if (code < 0) return;
    event.preventDefault();
    typed(code);
    showReply();
  });

  // The reply field (a real text field, for touch keyboards and anyone who likes one) types
  // into the program as the keys do: what is added is typed, what is taken away is
  // backspaced, down to where the field and the reply agree; Return (or the touch
  // keyboard's send) ends the reply.
  replyField.addEventListener('input', () => {
    const now = Array.from(replyField.value).filter((c) => printable(c.codePointAt(0))).join('');
    const before = sent;
    let same = 0;
    while (same < before.length && same < now.length && before[same] === now[same]) ++same;
    for (let i = same; i < before.length; ++i) typed(8);
    for (const c of now.slice(same)) typed(c.codePointAt(0));
  });
  replyForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (kirveth.state === 'ended') return;
    typed(13);
    replyField.value = '';
  });
}

// A reply begins: the field is laid out for its prompt, keys typed ahead are dropped, and
// texts waiting for a prompt are typed.
export function beginKeys(prompt, takes) {
  most = takes;
  replyField.maxLength = most;  // the field holds no more than the program takes
  // Its name says which question it answers (the visible label, "Your reply", first).
  // TRANSLATORS: the program's question, as it asks it.
  replyField.setAttribute('aria-label', prompt.trim()
    ? format(_('Your reply to “%s”'), prompt.trim()) : _('Your reply'));
  fieldFor(prompt);
  keys = [];
  sent = '';
  replying = true;
  enterSent = false;
}

export function feedPending() {
  feed();
}

export function endKeys() {
  replying = false;
}

export function disableReply() {
  replyField.disabled = true;
}

// The program's wait for the next key.
export function nextKey() {
  if (keys.length) return Promise.resolve(keys.shift());
  return new Promise((resolve) => { keyWaiter = resolve; });
}
