// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window on the page: the canvas, its size and scale, and the reply caret.
import {$, params} from './shared.js';

const canvas = $('screen');
const context = canvas.getContext('2d', {alpha: false});
const caretBox = $('caret');

// White, the window's background, until the program draws (an opaque canvas starts black).
context.fillStyle = '#fff';
context.fillRect(0, 0, canvas.width, canvas.height);

const startSize = [window.innerWidth, window.innerHeight];
// The page's room for the program, in CSS pixels (the lesson narrows it).
export const room = () => startSize;
// Laid out for the page, the program is given the page's size in device pixels and its
// canvas is shown one pixel per device pixel, sharp at any devicePixelRatio; a ?screen=
// is shown one pixel per CSS pixel. Either is scaled down to fit the page's width.
export const scale = params.has('screen') ? 1 : (window.devicePixelRatio || 1);

export function openScreen(width, height) {
  canvas.width = width;
  canvas.height = height;
  canvas.style.width = width / scale + 'px';
}

export function present(pixels, width, height) {
  context.putImageData(new ImageData(pixels, width, height), 0, 0);
}

// In per cent of the canvas, which the page may show scaled.
export function caret(visible, x, y, width, height) {
  caretBox.hidden = !visible;
  if (!visible) return;
  const w = canvas.width, h = canvas.height;
  caretBox.style.left = 100 * x / w + '%';
  caretBox.style.top = 100 * y / h + '%';
  caretBox.style.width = 100 * width / w + '%';
  caretBox.style.height = 100 * height / h + '%';
}

export function hideCaret() {
  caretBox.hidden = true;
}

// Scaled down below its size, the canvas is smoothed; at its size or above, its pixels
// stay sharp.
export function setUpScreen() {
  new ResizeObserver(() => {
    const shown = canvas.getBoundingClientRect().width * (window.devicePixelRatio || 1);
    canvas.style.imageRendering = shown + 0.5 >= canvas.width ? 'pixelated' : 'auto';
  }).observe(canvas);
}
