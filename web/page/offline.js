// SPDX-License-Identifier: GPL-3.0-or-later
// The page offline: its service worker (service-worker.js, beside the page) keeps the page's
// files, so that once visited it starts and runs with the server gone. Registered once the
// program has been fetched, so that keeping the files takes nothing from the first start.
// A new version of the page waits until the page is started again by "Run again".
import {$} from './shared.js';
import {_} from './language.js';

let registration = null;

// Says under the help that a new version waits, and that "Run again" starts it.
function sayWaiting() {
  $('offline').textContent = _('A new version of this page has been fetched: “Run again” ' +
                               'starts it.');
}

function watch(r) {
  registration = r;
  $('offline').textContent = _('Once visited, this page starts and runs without the network: ' +
                               'the browser keeps a copy of it.');
  if (r.waiting && navigator.serviceWorker.controller) sayWaiting();
  r.addEventListener('updatefound', () => {
    const worker = r.installing;
    if (!worker) return;
    worker.addEventListener('statechange', () => {
      if (worker.state === 'installed' && navigator.serviceWorker.controller) sayWaiting();
    });
  });
}

export function setUpOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) {
    $('offline').textContent = window.isSecureContext
        ? _('This page needs the network at every start here: this browser keeps no copy of it.')
        : _('This page needs the network at every start here: a page on a plain http:// address ' +
            'of another computer keeps no copy of it.');
    return;
  }
  const register = () => navigator.serviceWorker.register('service-worker.js')
      .then((r) => {
        watch(r);
        return r.update();
      })
      .catch(() => {});  // without it the page runs as before, with the network
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, {once: true});
}

// Before the page is started again: a new version that waits takes over, so that the new
// page is the new version.
export function takeOver() {
  const waiting = registration && registration.waiting;
  if (!waiting || !navigator.serviceWorker.controller) return Promise.resolve();
  return new Promise((resolve) => {
    navigator.serviceWorker.addEventListener('controllerchange', resolve, {once: true});
    setTimeout(resolve, 3000);  // the old version, rather than no start
    waiting.postMessage('take over');
  });
}
