// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the program: starts kirveth-program.js, shows its canvas, passes the keys
// typed on the page, and offers each analysis file for download. Its parts, in page/: the
// canvas (screen.js), the keys and the reply field (keys.js), the text of the console
// (console.js), what the page says under the canvas (status.js), the files (files.js), the
// address's options (address.js), the title (caption.js) and the loading (loading.js).
//
// The program calls Module.page (see src/kit/web.cpp) to show the canvas, read keys, wait and
// hand the page a turn. Other scripts on the page use window.kirveth:
//   kirveth.type(text, enter = true)  types a reply into the program as a person would, at
//                                     the next prompt (a Promise, settled once typed)
//   kirveth.files()                   the analysis files of this page session: [{name, text}]
//   kirveth.state                     'loading', 'reply', 'running' or 'ended'
//   kirveth.build                     'simd' or 'scalar': the program's build this page runs
//   kirveth.keep(name, text, type, label, className)
//                                     offers a file for download, kept for the page session
//                                     as the analysis files are (a Promise-free call)
//   kirveth.newFile(type)             the same for a file written a piece at a time:
//                                     {write(bytes or text), finish(name, label, className),
//                                     abort()}
//   kirveth.room()                    the page's room for the program, in CSS pixels (the
//                                     lesson narrows it); the program is given it in device
//                                     pixels, so that its pixels are the screen's
//   kirveth.scale                     device pixels per CSS pixel of the program's display
// and these events on document:
//   kirveth:prompt    a reply is awaited (detail: {count}, the replies asked so far)
//   kirveth:analysis  an analysis file was written (detail: {name, text})
//   kirveth:caption   the title became the program's latest caption (detail: {caption})
//   kirveth:key       a key typed on the page went to the program (detail: {code}); the
//                     page alone decides which keys do (page/keys.js)
//   kirveth:exit      the program ended (detail: {status}, its exit status where known)
//   kirveth:reply     a reply was read (detail: {prompt, reply}: the prompt's line and
//                     what was typed)
import {$, emit, kirveth, params, setState} from './page/shared.js';
import {_, decimalMark, format, translation} from './page/language.js';
import {loaded, loading, runsBegin, say, setStatus, showRunsLine, statusText, tell, untell}
  from './page/status.js';
import {beginKeys, disableReply, endKeys, feedPending, nextKey, setUpKeys, type, whenReplyChanges}
  from './page/keys.js';
import {addReply, flushHeader, lastLineText, setUpConsole, text} from './page/console.js';
import {collect, files, keep, load, newFile, restore, settled, whenNotKept} from './page/files.js';
import {caret, hideCaret, openScreen, present, room, scale, setUpScreen} from './page/screen.js';
import {resultOf, setCaption} from './page/caption.js';
import {programArguments, refusal} from './page/address.js';
import {setUpLoading, startWhenReady} from './page/loading.js';
import {setUpOffline, takeOver} from './page/offline.js';
import {promptBegins, replyChanged, replyRead} from './page/duration.js';
import {analysisWritten, replyRead as shareReply, setUpShare} from './page/share.js';

Object.assign(kirveth, {type, files, keep, newFile: (type) => newFile(type), room, scale});

let replies = 0;
let summary = '';  // the status at the summary: the result
let lastPrompt = '';

// A turn of the page's event loop: a message to ourselves comes back after the events and
// the painting that are due, without the clamping of timers.
const channel = new MessageChannel();
const turns = [];
channel.port1.onmessage = () => turns.shift()();

function ended(code = 0) {
  if (kirveth.state === 'ended') return;
  flushHeader();
  collect();
  disableReply();
  setState('ended');
  hideCaret();
  $('again').hidden = false;
  untell();
  if (!statusText()) setStatus(_('The program has ended.'));
  emit('exit', {status: code});
}

const page = {
  // The program's lines in the page's language (src/language/language.cpp asks).
  translation,
  decimalMark,
  screenOption: () => params.get('screen'),
  size: () => kirveth.room().map((v) => Math.floor(v * scale)),
  open(width, height, caption) {
    openScreen(width, height);
    setCaption(caption);
    if (loading()) setStatus('');
    loaded();
    setState('running');
  },
  // The program closed its window: it has ended (its exit status follows, where the
  // runtime reports it).
  close() {
    ended();
  },
  caption(caption) {
    setCaption(caption);
    emit('caption', {caption});
  },
  text,
  present(pixels, width, height) {
    present(pixels, width, height);
    showRunsLine();
  },
  caret,
  beginReply(most) {
    flushHeader();
    delete document.body.dataset.runs;
    lastPrompt = lastLineText();
    const written = collect();
    // At the summary the status says the result, and where the file is.
    const report = written.length ? files().find((f) => f.name === written[0]).text : '';
    if (report) analysisWritten(report);
    const result = report ? resultOf(report) : '';
    // TRANSLATORS: the series' result (its counts of takeovers, dieouts and runs), then the
    // analysis file's name.
    summary = !written.length ? ''
      : result ? format(_('The series is complete: %1$s. Analysis file %2$s is offered for ' +
                          'download under the canvas.'), result, written.join(', '))
      : format(_('The series is complete. Analysis file %s is offered for download under the ' +
                 'canvas.'), written.join(', '));
    // Beside the prompt for the pause, what the pauses will take: said in the status, shown
    // beside the reply field (not twice on the screen).
    const pauses = promptBegins(lastPrompt);
    const waits = _('The program waits for your reply.');
    tell(summary || waits + (pauses ? ' ' + pauses : ''), summary || waits);
    beginKeys(lastPrompt, most);
    setState('reply');
    document.body.dataset.prompts = ++replies;
    emit('prompt', {count: replies});
    feedPending();
  },
  endReply(reply) {
    endKeys();
    addReply(reply);
    untell();
    runsBegin();
    replyRead(lastPrompt, reply);
    shareReply(lastPrompt, reply);
    setState('running');
    emit('reply', {prompt: lastPrompt, reply});
  },
  nextKey,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  turn: () => new Promise((resolve) => {
    turns.push(resolve);
    channel.port2.postMessage(0);
  }),
  message(message, caption) {
    say(caption + ': ' + message);
  },
};

window.Module = {
  page,
  arguments: programArguments(),
  preRun: [restore],
  print: (line) => console.log(line),
  printErr(line) {
    console.warn(line);
    if (/^kirveth: /.test(line)) {
      say(refusal(line.slice(9)));
      loaded();
    }
  },
  onExit: ended,
  onAbort(what) {
    setState('ended');
    // TRANSLATORS: why the browser stopped the program (the browser's words).
    say(format(_('The program stopped: %s'), what));
  },
};

// Files that could not be kept are said after the result, in the order of the list of
// downloads (the storage's refusals arrive in any order).
const unkept = [];
whenNotKept((name, why) => {
  unkept.push(name);
  unkept.sort((a, b) => a.localeCompare(b, 'en', {numeric: true}));
  const last = unkept[unkept.length - 1];
  // TRANSLATORS: the files' names (the last one apart), then why they are not kept.
  const note = unkept.length === 1
    ? format(_('%1$s is not kept (%2$s): download it now.'), name, why)
    : format(_('%1$s and %2$s are not kept (%3$s): download them now.'),
             unkept.slice(0, -1).join(', '), last, why);
  setStatus((summary ? summary + ' ' : '') + note);
});

// Once every file is kept, and with the page's new version where one waits.
$('again').addEventListener('click', () => settled().then(takeOver)
  .then(() => window.location.reload()));

setUpKeys();
whenReplyChanges(replyChanged);
setUpConsole();
setUpShare();
setUpScreen();
setUpLoading();
startWhenReady(load());
setUpOffline();
