// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window on the page: the canvas, its size and scale, and the reply caret.
import {$, kirveth, params} from './shared.js';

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

// The width the canvas can take on the page, in CSS pixels: the page's less its margins.
function pageWidth() {
  const main = document.querySelector('main');
  const style = getComputedStyle(main);
  return main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
}

// Where the room is taller than wide (a phone or a tablet held upright), the lesson stands
// below and the window the program laid out is narrower than the page, the canvas fills the
// page's width: the program's windows come in a few sizes only, and the largest that fits
// is shown a little larger. Elsewhere it is shown at its size, its height in sight.
export function openScreen(width, height) {
  canvas.width = width;
  canvas.height = height;
  // The room as given to the program: the page's own where the lesson stands below.
  const [w, h] = kirveth.room();
  const fills = !params.has('screen') && w === startSize[0] && w < h && width / scale < pageWidth();
  document.body.classList.toggle('canvas-fills', fills);
  canvas.style.width = fills ? '100%' : width / scale + 'px';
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

// Shown a whole number of device pixels to each of its pixels, the canvas's pixels stay
// sharp; scaled by any other factor, it is smoothed, so that every line of its text keeps
// one weight.
export function setUpScreen() {
  new ResizeObserver(() => {
    const times = canvas.getBoundingClientRect().width * (window.devicePixelRatio || 1) /
        canvas.width;
    const whole = Math.round(times);
    canvas.style.imageRendering = whole >= 1 && Math.abs(times - whole) * canvas.width < 0.5
      ? 'pixelated' : 'auto';
  }).observe(canvas);
}
