// SPDX-License-Identifier: GPL-3.0-or-later
// The page's files: every analysis file the program writes, and the files other scripts
// offer (kirveth.keep, kirveth.newFile), are offered for download under the canvas and kept
// in the browser's storage (page/storage.js) for the page session, so that after a reload
// they are offered again and the next analysis file takes the next free number, as on the
// desktop. The numbers are given from one counter for all the site's tabs.
import {$, FOLDER, emit} from './shared.js';
import {_, format} from './language.js';
import * as storage from './storage.js';

const downloads = $('downloads');

// This tab's page session, and what it has of files: [{name, label, type, className,
// analysis, kept}] (kept: true, false, or null while it is being kept), and the number
// reserved for its next analysis file.
const SESSION = 'kirveth.session';
const LIST = 'kirveth.files';
const RESERVED = 'kirveth.reserved';

const session = sessionStorage.getItem(SESSION) || (() => {
  const id = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                        (b) => b.toString(16).padStart(2, '0')).join('');
  sessionStorage.setItem(SESSION, id);
  return id;
})();

function readList() {
  try {
    const list = JSON.parse(sessionStorage.getItem(LIST) || '[]');
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}
const list = readList();
function saveList() {
  try {
    sessionStorage.setItem(LIST, JSON.stringify(list));
  } catch {
    // A few hundred bytes that do not fit: the files are still offered in this page.
  }
}
const entry = (name) => list.find((f) => f.name === name);

const analysisTexts = [];   // this session's analysis files: [{name, text}]
const known = new Set();    // names in the program's folder that are not new files
let reserved = sessionStorage.getItem(RESERVED);
const pending = new Set();  // files being kept

const byName = (a, b) => a.name.localeCompare(b.name, 'en', {numeric: true});

// The analysis files of this page session: [{name, text}].
export function files() {
  return analysisTexts.slice().sort(byName);
}

// A download in the list, in the order of the names (1000, 1000-lesson.json,
// 1000-runs.csv, 1001, ...).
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

// Why a file could not be kept, as said beside it.
function notKeptReason(error) {
  if (!storage.available()) {
    // TRANSLATORS: why the browser keeps no files (its own words).
    return format(_('this browser keeps no files for this page (%s)'), storage.unavailableReason());
  }
  return storage.isFull(error) ? _('the browser’s storage for this page is full')
      // TRANSLATORS: the browser's own words on why its storage refused the file.
      : format(_('the browser’s storage refused it (%s)'), error && error.message || error);
}

// Told of every file that could not be kept: (name, why).
let onNotKept = () => {};
export function whenNotKept(callback) {
  onNotKept = callback;
}

// Says beside the file that it was not kept: it is there until the page is left or reloaded.
function notKept(name, item, error) {
  const why = notKeptReason(error);
  const span = document.createElement('span');
  span.className = 'not-kept';
  // TRANSLATORS: why the file was not kept (a reason of the ones above) follows the colon.
  span.textContent = format(_(' (not kept: %s; download it now)'), why);
  item.appendChild(span);
  onNotKept(name, why);
}

// Bytes of the files are compressed a quarter of a megabyte at a time, a turn of the page's
// event loop between two, so that a file of tens of megabytes never stalls the page.
const PIECE = 1 << 18;
const channel = new MessageChannel();
const turns = [];
channel.port1.onmessage = () => turns.shift()();
const nextTurn = () => new Promise((resolve) => {
  turns.push(resolve);
  channel.port2.postMessage(0);
});
const encoder = new TextEncoder();

// A file written a piece at a time: write(bytes or text) as often as needed, then
// finish(name, label, className) offers it and keeps it, or abort() drops it. The pieces go
// to the browser's blob store at once (not held in the page's memory) and, where the browser
// has CompressionStream, through gzip, which is what is kept where it is the smaller.
export function newFile(type, analysis = false) {
  const parts = [];
  let size = 0;
  let zip = null, zipped = null, queue = Promise.resolve();
  if (typeof CompressionStream === 'function') {
    const stream = new CompressionStream('gzip');
    zip = stream.writable.getWriter();
    zipped = new Response(stream.readable).blob();
    zipped.catch(() => {});
  }
  const compress = (bytes) => {
    queue = queue.then(async () => {
      for (let i = 0; i < bytes.length; i += PIECE) {
        await zip.write(bytes.subarray(i, i + PIECE));
        await nextTurn();
      }
    });
    queue.catch(() => {});
  };
  return {
    write(data) {
      const bytes = typeof data === 'string' ? encoder.encode(data) : data;
      if (!bytes.length) return;
      parts.push(new Blob([bytes]));
      size += bytes.length;
      if (zip) compress(bytes);
    },
    abort() {
      if (zip) zip.abort().catch(() => {});
    },
    // Offers the file under `name` at once, and keeps it (the Promise settles once it is
    // kept or could not be).
    finish(name, label, className) {
      const blob = new Blob(parts, {type});
      const item = offer(name, blob, label, className);
      if (!item) {
        this.abort();
        return Promise.resolve();
      }
      const record = {name, label, type, className, analysis, kept: null};
      list.push(record);
      saveList();
      const kept = (async () => {
        let data = blob, compressed = false;
        if (zip) {
          try {
            await queue;
            await zip.close();
            const small = await zipped;
            if (small.size < size) {
              data = small;
              compressed = true;
            }
          } catch {
            // Kept as it is.
          }
        }
        if (!storage.available()) throw new Error(storage.unavailableReason());
        await storage.putFile({name, session, time: Date.now(), type, data, compressed});
      })().then(() => {
        record.kept = true;
      }, (error) => {
        record.kept = false;
        record.full = storage.isFull(error);
        notKept(name, item, error);
      }).finally(() => {
        saveList();
        pending.delete(kept);
      });
      pending.add(kept);
      return kept;
    },
  };
}

// Offers a file for download, kept for the page session as the analysis files are.
export function keep(name, text, type, label, className) {
  const file = newFile(type);
  file.write(text);
  file.finish(name, label, className);
}

// Settles once every file offered so far is kept or could not be: before the page is
// reloaded.
export const settled = () => Promise.allSettled([...pending]);

function latin1Bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}
function latin1Text(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return text;
}

// A kept file's contents as its Blob, uncompressed.
async function contents(record) {
  const data = record.compressed
    ? await new Response(record.data.stream().pipeThrough(new DecompressionStream('gzip'))).blob()
    : record.data;
  return new Blob([data], {type: record.type});
}

// Files kept by an earlier version of the page, in sessionStorage itself: into the storage.
function moveEarlierFiles() {
  for (const key of Object.keys(sessionStorage)) {
    const m = /^kirveth\.(analysis|file|lost)\.(.+)$/.exec(key);
    if (!m || entry(m[2])) continue;
    const name = m[2];
    if (m[1] === 'lost') {
      list.push({name, label: name, analysis: /^\d+$/.test(name), kept: false, full: true});
      known.add(name);
      offerKept(list[list.length - 1]);
    } else {
      let f;
      try {
        f = m[1] === 'analysis'
          ? {text: sessionStorage.getItem(key), type: 'application/octet-stream', label: format(_('Analysis file %s'), name)}
          : JSON.parse(sessionStorage.getItem(key));
      } catch {
        continue;
      }
      const file = newFile(f.type, m[1] === 'analysis');
      file.write(m[1] === 'analysis' ? latin1Bytes(f.text) : f.text);
      file.finish(name, f.label, f.className);
      known.add(name);
      if (m[1] === 'analysis') analysisTexts.push({name, text: f.text});
      if (storage.available()) storage.claim(name, session).catch(() => {});
    }
    sessionStorage.removeItem(key);
  }
  saveList();
}

// Opens the storage and reads what the program needs before it starts: every name given on
// the site, the number of its next analysis file, and this session's analysis files. The session's other files are offered as they
// are read. Old files of other sessions are removed.
export async function load() {
  await storage.open();
  let taken = [];
  try {
    taken = await storage.names();
    storage.removeOld(session).catch(() => {});
  } catch {
    // Names from this session only.
  }
  for (const name of taken) if (name !== reserved) known.add(name);
  for (const f of list) if (f.analysis) known.add(f.name);
  if (reserved && (entry(reserved) || !taken.includes(reserved))) forget();
  const reads = list.map((f) => offerKept(f).catch(() =>
    offer(f.name, null, format(_('%s (no longer here)'), f.name))));
  moveEarlierFiles();
  await reserve();
  // The analysis files' texts are there before the program starts; the rest follow.
  await Promise.all(reads.filter((r, i) => list[i].analysis));
}

// A file of this session kept earlier, offered again.
async function offerKept(f) {
  if (f.kept === false || (!f.kept && !storage.available())) {
    const item = offer(f.name, null, f.full
      ? format(_('%s (no longer here: the browser’s storage was full)'), f.name)
      : format(_('%s (no longer here: it could not be kept)'), f.name));
    if (item) item.firstChild.removeAttribute('href');
    return;
  }
  const record = await storage.getFile(f.name);
  if (!record) throw new Error('not found');
  const blob = await contents(record);
  if (f.analysis) analysisTexts.push({name: f.name, text: latin1Text(new Uint8Array(await blob.arrayBuffer()))});
  offer(f.name, blob, f.label, f.className);
}

// The program's folder, with an empty file for every name given on the site, so that the
// next analysis file takes the next free number (the reserved one, where there is one).
export function restore() {
  const FS = window.Module.FS;
  FS.mkdir(FOLDER);
  for (const name of known) if (/^\d+$/.test(name)) FS.writeFile(FOLDER + '/' + name, new Uint8Array(0));
  FS.chdir(FOLDER);
}

function forget() {
  reserved = null;
  sessionStorage.removeItem(RESERVED);
}

// Reserves the number of this session's next analysis file, where none is reserved: the
// lowest that no tab has been given. The names given before it are in the program's folder,
// so that it takes the reserved one.
async function reserve() {
  if (reserved || !storage.available()) return;
  const mine = list.filter((f) => f.analysis).map((f) => f.name);
  try {
    const {name, taken} = await storage.reserve(session, [...known, ...mine]);
    for (const t of taken) if (t !== name) known.add(t);
    reserved = name;
    sessionStorage.setItem(RESERVED, name);
  } catch {
    // The program names the file from its folder alone.
  }
}

// Keeps every file the program wrote into its folder, and offers it; returns their names.
export function collect() {
  const FS = window.Module.FS;
  const names = [];
  for (const name of FS.readdir(FOLDER)) {
    if (name === '.' || name === '..' || known.has(name)) continue;
    known.add(name);
    const bytes = FS.readFile(FOLDER + '/' + name);
    const text = latin1Text(bytes);
    if (name === reserved) forget();
    else if (storage.available()) storage.claim(name, session).catch(() => {});
    // Octet-stream, so that the browser keeps the name as it is (no .txt added).
    const file = newFile('application/octet-stream', true);
    file.write(bytes);
    // TRANSLATORS: the analysis file's name (1000, 1001, ...).
    file.finish(name, format(_('Analysis file %s'), name));
    analysisTexts.push({name, text});
    names.push(name);
    emit('analysis', {name, text});
  }
  return names;
}
