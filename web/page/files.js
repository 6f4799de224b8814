// SPDX-License-Identifier: GPL-3.0-or-later
// The page's files: every analysis file the program writes, and the files other scripts
// offer (kirveth.keep), are offered for download under the canvas and kept for the page
// session, so that after a reload they are offered again and the next analysis file takes
// the next free number, as on the desktop.
import {$, FOLDER, emit} from './shared.js';
import {say} from './status.js';

const downloads = $('downloads');

// Where the analysis files of this page session are kept between reloads of the page.
const STORE = 'kirveth.analysis.';
// Other files offered (the lesson's), as JSON {text, type, label, className}; and the
// names of files that the browser's storage could not hold, so that a name is never
// given twice in a page session.
const OTHER = 'kirveth.file.';
const LOST = 'kirveth.lost.';

// The analysis files of this page session: [{name, text}].
export function files() {
  const list = [];
  for (let i = 0; i < sessionStorage.length; ++i) {
    const key = sessionStorage.key(i);
    if (key.startsWith(STORE)) list.push({name: key.slice(STORE.length), text: sessionStorage.getItem(key)});
  }
  return list.sort((a, b) => a.name.localeCompare(b.name, 'en', {numeric: true}));
}

// A download in the list, in the order of the names (1000, 1000-lesson.json,
// 1000-runs.csv, 1001, ...). The analysis file's type is octet-stream, so that the
// browser keeps its name as it is (no .txt added).
function offer(name, blob, label, className) {
  if (document.getElementById('file-' + name)) return null;
  const item = document.createElement('li');
  item.dataset.name = name;
  const link = document.createElement('a');
  link.id = 'file-' + name;
  link.download = name;
  if (className) link.className = className;
  if (blob) link.href = URL.createObjectURL(blob);
  link.textContent = label;
  item.appendChild(link);
  const next = Array.from(downloads.children).find(
      (li) => li.dataset.name.localeCompare(name, 'en', {numeric: true}) > 0);
  downloads.insertBefore(item, next || null);
  downloads.hidden = false;
  return item;
}
const analysisBlob = (text) => new Blob([latin1Bytes(text)], {type: 'application/octet-stream'});

// Says on the page, beside the file and in the status, that the browser's storage for
// this page is full: the file is there until the page is left or reloaded.
function notKept(name, item) {
  const note = 'The browser’s storage for this page is full: ' + name +
      ' can be downloaded until this page is left or reloaded.';
  if (item) {
    const span = document.createElement('span');
    span.className = 'not-kept';
    span.textContent = ' (not kept: download it now)';
    item.appendChild(span);
  }
  say(note);
  // The name is kept at least, so that no later file takes it.
  try {
    sessionStorage.setItem(LOST + name, '');
  } catch {
    say(note + ' Its name may be given again after a reload.');
  }
}

// Tries to keep an entry; false when the storage is full.
function store(key, value) {
  try {
    sessionStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

// Offers a file for download, kept for the page session as the analysis files are.
export function keep(name, text, type, label, className) {
  const item = offer(name, new Blob([text], {type}), label, className);
  if (!item) return;
  if (!store(OTHER + name, JSON.stringify({text, type, label, className}))) notKept(name, item);
}

// The files kept in this page session, offered again; the names that could not be kept,
// said.
export function offerKept() {
  for (const f of files()) offer(f.name, analysisBlob(f.text), 'Analysis file ' + f.name);
  for (let i = 0; i < sessionStorage.length; ++i) {
    const key = sessionStorage.key(i);
    if (key.startsWith(OTHER)) {
      const f = JSON.parse(sessionStorage.getItem(key));
      offer(key.slice(OTHER.length), new Blob([f.text], {type: f.type}), f.label, f.className);
    } else if (key.startsWith(LOST)) {
      const name = key.slice(LOST.length);
      const item = offer(name, null, name + ' (no longer here: the browser’s storage was full)');
      if (item) item.firstChild.removeAttribute('href');
    }
  }
}

function latin1Bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Keeps every file the program wrote into its folder, and offers it.
export function collect() {
  const FS = window.Module.FS;
  for (const name of FS.readdir(FOLDER)) {
    if (name === '.' || name === '..' || document.getElementById('file-' + name)) continue;
    const bytes = FS.readFile(FOLDER + '/' + name);
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    const item = offer(name, analysisBlob(text), 'Analysis file ' + name);
    if (!store(STORE + name, text)) notKept(name, item);
    emit('analysis', {name, text});
  }
}

// The analysis files of earlier runs in this page session put back into the folder (an
// empty one for a name whose file could not be kept), so that the next file takes the next
// free number as on the desktop.
export function restore() {
  const FS = window.Module.FS;
  FS.mkdir(FOLDER);
  for (const f of files()) FS.writeFile(FOLDER + '/' + f.name, latin1Bytes(f.text));
  for (let i = 0; i < sessionStorage.length; ++i) {
    const key = sessionStorage.key(i);
    const name = key.slice(LOST.length);
    if (key.startsWith(LOST) && /^\d+$/.test(name)) FS.writeFile(FOLDER + '/' + name, new Uint8Array(0));
  }
  FS.chdir(FOLDER);
}
