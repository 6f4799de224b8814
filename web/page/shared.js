// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's modules share: the page's address, its elements, the page's face to other
// scripts (window.kirveth, filled in by kirveth.js) and its events.

export const params = new URLSearchParams(window.location.search);
export const $ = (id) => document.getElementById(id);

// window.kirveth: made here, before any other script of the page runs, so that the lesson
// finds it; its functions are added by kirveth.js.
export const kirveth = {state: 'loading'};
window.kirveth = kirveth;

export function emit(name, detail) {
  document.dispatchEvent(new CustomEvent('kirveth:' + name, {detail}));
}

export function setState(state) {
  kirveth.state = state;
  document.body.dataset.state = state;
}

// The program's working folder in its in-memory file system.
export const FOLDER = '/kirveth';
