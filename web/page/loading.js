// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the program: its WebAssembly SIMD build where the browser validates SIMD (a
// function of one SIMD instruction), the scalar build otherwise, or with ?simd=off, or where
// the SIMD build cannot be loaded. Both give the same series draw for draw.
import {$, kirveth, params, setState} from './shared.js';
import {loaded, say} from './status.js';
import {_, format, number} from './language.js';

const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2,
                                   1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
const simd = params.get('simd') !== 'off' && typeof WebAssembly === 'object' &&
    WebAssembly.validate(SIMD_PROBE);

// A program that cannot be fetched is said, not left loading.
export function notLoaded(what) {
  if (kirveth.state !== 'loading') return;
  setState('ended');
  loaded();
  // TRANSLATORS: why follows, a sentence of the page's own.
  say(format(_('The program could not be loaded: %s'), what));
}

function sayBuild() {
  $('build').textContent = kirveth.build === 'simd'
      ? _('This page runs the program’s WebAssembly SIMD build.')
      : simd ? _('This page runs the program’s scalar build.')
        : _('This page runs the program’s scalar build (this browser has no WebAssembly SIMD, or ' +
            '?simd=off asked for it).');
}

// How much of the program's WebAssembly has come, on the line under the canvas (only there:
// the live region says "Loading the program…" once, not every step), at most every
// PROGRESS_MS and at the end.
const PROGRESS_MS = 100;
let progressAt = -Infinity;
function progress(loaded, total) {
  const now = performance.now();
  if (now - progressAt < PROGRESS_MS && loaded !== total) return;
  progressAt = now;
  const kb = (n) => number(Math.round(n / 1024));
  // TRANSLATORS: kilobytes of the program's WebAssembly come so far, of all of it.
  $('status-line').textContent = total
    ? format(_('Loading the program… %1$s of %2$s KB'), kb(loaded), kb(total))
    : format(_('Loading the program… %s KB'), kb(loaded));
}

// The program's WebAssembly as the page fetches it, counted as it comes and compiled as it
// comes (Module.instantiateWasm). Where the server compresses it, its size is not known
// before it has come.
function instantiate(url) {
  return (imports, receive) => {
    fetch(url, {credentials: 'same-origin'}).then((response) => {
      if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
      const total = response.headers.get('Content-Encoding') ? 0
          : Number(response.headers.get('Content-Length')) || 0;
      let loaded = 0;
      progress(0, total);
      const counted = response.body.pipeThrough(new TransformStream({
        transform(chunk, controller) {
          loaded += chunk.byteLength;
          progress(loaded, total);
          controller.enqueue(chunk);
        },
      }));
      const wasm = new Response(counted, {headers: {'Content-Type': 'application/wasm'}});
      return typeof WebAssembly.instantiateStreaming === 'function'
        ? WebAssembly.instantiateStreaming(wasm, imports)
        : wasm.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports));
    }).then((result) => receive(result.instance, result.module),
            (error) => notLoaded(error && error.message ? error.message : String(error)));
    return {};
  };
}

function startProgram(build) {
  kirveth.build = build;
  sayBuild();
  window.Module.instantiateWasm =
      instantiate(build === 'simd' ? 'kirveth-program-simd.wasm' : 'kirveth-program.wasm');
  const name = build === 'simd' ? 'kirveth-program-simd.js' : 'kirveth-program.js';
  const program = document.createElement('script');
  program.src = name;
  program.onerror = () => {
    if (build === 'simd') startProgram('scalar');
    // TRANSLATORS: the name of the program's file that the server does not have.
    else notLoaded(format(_('%s is missing.'), name));
  };
  document.body.appendChild(program);
}

export function setUpLoading() {
  window.addEventListener('unhandledrejection', (event) => notLoaded(String(event.reason)));
  // Opened from the disk, the page loads its scripts, but browsers refuse it the .wasm; the
  // program's own failure is not told to the page then (each file is an origin of its own),
  // so the page asks for the file itself.
  if (window.location.protocol === 'file:') {
    fetch(simd ? 'kirveth-program-simd.wasm' : 'kirveth-program.wasm', {method: 'HEAD'}).catch(() => notLoaded(
        _('a page opened from the disk cannot load its WebAssembly in most browsers. Put this ' +
          'folder on a web server (any static one will do).')));
  }
}

// The program starts once the page's other scripts have run (the lesson is a module, run
// after this one and before DOMContentLoaded), so that what they ask of it is asked before
// it starts, and once `ready` (the page's files) has settled.
export function startWhenReady(ready) {
  let parsed = false;
  const domReady = new Promise((resolve) => {
    const go = () => {
      if (parsed) return;
      parsed = true;
      resolve();
    };
    if (document.readyState === 'complete') go();
    document.addEventListener('DOMContentLoaded', go);
    window.addEventListener('load', go);
  });
  Promise.all([domReady, ready.catch(() => {})]).then(() => startProgram(simd ? 'simd' : 'scalar'));
}
