// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the console beside the canvas (#console-log, a live log for screen readers,
// shown with "Show the text"): every line the program writes and every reply, as the
// headless program writes them to its output; of the runs' headers, written thousands of
// times a series, only the latest is kept, and its running estimate is said in the status.
import {$} from './shared.js';
import {_} from './language.js';
import {tellRuns} from './status.js';

const log = $('console-log');
let header = null;       // the runs' latest header and what followed it, not yet in the log
let lastLine = null;     // the log's last line, where a reply goes

function addLine(text) {
  const item = document.createElement('div');
  item.textContent = text;
  log.appendChild(item);
  lastLine = item;
}

// The latest header into the log, as a reply begins or the program ends.
export function flushHeader() {
  if (!header) return;
  for (const line of header) addLine(line);
  header = null;
}

// A line the program wrote; the first of a header starts the runs' latest header.
export function text(line, startsHeader) {
  if (startsHeader) {
    header = [];
    document.body.dataset.runs = '1';
  }
  if (header) {
    header.push(line);
    tellRuns(line, header.length === 2);
  } else {
    addLine(line);
  }
}

// The log's last line: the prompt of a reply.
export const lastLineText = () => (lastLine ? lastLine.textContent : '');

// The reply as read, after its prompt.
export function addReply(reply) {
  if (lastLine) {
    const span = document.createElement('span');
    span.className = 'reply';
    span.textContent = Array.from(reply).filter((c) => c >= ' ' && c <= '~').join('');
    lastLine.appendChild(span);
  }
  lastLine = null;
}

export function setUpConsole() {
  const showText = $('show-text');
  showText.addEventListener('click', () => {
    const shown = showText.getAttribute('aria-expanded') !== 'true';
    showText.setAttribute('aria-expanded', String(shown));
    showText.textContent = shown ? _('Hide the text') : _('Show the text');
    $('console-text').classList.toggle('shown', shown);
    // Shown, the log scrolls by the keyboard too; hidden (for screen readers only), it is no
    // stop of the Tab key.
    if (shown) log.tabIndex = 0;
    else log.removeAttribute('tabindex');
  });
}
