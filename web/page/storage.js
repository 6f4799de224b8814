// SPDX-License-Identifier: GPL-3.0-or-later
// Where the page keeps its files: the browser's IndexedDB for this site, shared by all its
// tabs. Two stores:
//   names  every analysis file's number ever given on this site, {name, session, time}: one
//          counter for all the tabs, so that files downloaded from two tabs into one folder
//          never share a name
//   files  the files' contents, {name, session, time, type, data, compressed}: data is a
//          Blob, gzip-compressed where that made it smaller
// A tab's page session (kept across its reloads, as sessionStorage is) names its own files
// in sessionStorage; other sessions' contents are removed once they are a week old, their
// names never.

const DATABASE = 'kirveth';
const OPEN_MS = 3000;  // a database that does not open by then is done without
const KEEP_OTHERS_MS = 7 * 24 * 3600 * 1000;

let db = null;
let why = '';  // why there is no database, when there is none

// The outcome of a request or a transaction as a Promise.
const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
const finished = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve();
  tx.onerror = () => reject(tx.error);
  tx.onabort = () => reject(tx.error || new DOMException('The storage refused it.', 'AbortError'));
});

// Opens the database; false (and why() says why) where the browser gives the page none.
export async function open() {
  try {
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => {
      request.result.createObjectStore('names', {keyPath: 'name'});
      request.result.createObjectStore('files', {keyPath: 'name'});
    };
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('it did not open')), OPEN_MS);
    });
    db = await Promise.race([done(request), late]).finally(() => clearTimeout(timer));
    db.onversionchange = () => db.close();
    return true;
  } catch (e) {
    db = null;
    why = e && e.message ? e.message : String(e);
    return false;
  }
}

export const available = () => db !== null;
export const unavailableReason = () => why;

// Whether an error is the storage being full.
export const isFull = (e) => !!e && (e.name === 'QuotaExceededError' ||
                                     (e.inner && e.inner.name === 'QuotaExceededError'));

// Every name given on this site.
export async function names() {
  if (!db) return [];
  return done(db.transaction('names').objectStore('names').getAllKeys());
}

// Gives this session the lowest number from 1000 up that no tab has been given and that is
// not in `also`: one transaction, so that two tabs asking at once get two numbers. Returns
// {name, taken}: the number, and every name given before it.
export async function reserve(session, also) {
  const tx = db.transaction('names', 'readwrite');
  const store = tx.objectStore('names');
  const taken = await done(store.getAllKeys());
  const used = new Set([...taken, ...also]);
  let n = 1000;
  while (used.has(String(n))) ++n;
  const name = String(n);
  store.add({name, session, time: Date.now()});
  await finished(tx);
  return {name, taken};
}

// Marks a name as given (a file whose number was not reserved first); false where another
// tab has it.
export async function claim(name, session) {
  const tx = db.transaction('names', 'readwrite');
  const store = tx.objectStore('names');
  const had = await done(store.get(name));
  if (had && had.session !== session) return false;
  if (!had) store.add({name, session, time: Date.now()});
  await finished(tx);
  return true;
}

export async function putFile(record) {
  const tx = db.transaction('files', 'readwrite');
  tx.objectStore('files').put(record);
  await finished(tx);
}

export async function getFile(name) {
  if (!db) return undefined;
  return done(db.transaction('files').objectStore('files').get(name));
}

// Removes the contents of other sessions' files older than a week.
export async function removeOld(session) {
  if (!db) return;
  const tx = db.transaction('files', 'readwrite');
  const request = tx.objectStore('files').openCursor();
  const before = Date.now() - KEEP_OTHERS_MS;
  request.onsuccess = () => {
    const cursor = request.result;
    if (!cursor) return;
    if (cursor.value.session !== session && cursor.value.time < before) cursor.delete();
    cursor.continue();
  };
  await finished(tx);
}
