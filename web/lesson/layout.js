// SPDX-License-Identifier: GPL-3.0-or-later
// Where the lesson stands: beside the canvas when the page is wide enough, below it otherwise,
// and which of its drawings can be seen.
import {lesson} from './shared.js';
import {drawSeen} from './charts.js';

// The lesson's column beside the canvas, in rem.
const LESSON_REM = 30;
// The least room, in CSS pixels, that the lesson leaves the program beside it: with less
// (a tablet held upright, a small laptop) the canvas takes the page's width and the lesson
// follows below, where it had squeezed the program to its smallest layout.
const BESIDE_MIN = 640;

const section = document.getElementById('lesson');
const canvas = document.getElementById('screen');

const rem = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;

// Room beside the canvas: where the page is wide enough, the program is given the page less
// the lesson's column as its display, so that it lays its window out for a smaller screen (as
// ?screen= would) and the two stand side by side. ?screen= still wins.
function shareTheDisplay() {
  if (!window.kirveth) return;
  const pageRoom = window.kirveth.room;
  window.kirveth.room = () => {
    const [width, height] = pageRoom();
    const left = width - LESSON_REM * rem();
    // The narrowest display the program lays its window out for, as the program says, in
    // the device pixels that the page gives the program.
    return left >= BESIDE_MIN &&
        left * window.kirveth.scale >= window.Module._kirveth_screen_min_width()
        ? [Math.floor(left), height] : [width, height];
  };
}

function place() {
  const room = document.querySelector('main').clientWidth;
  document.body.classList.toggle('lesson-beside', room >= canvas.offsetWidth + (LESSON_REM - 3) * rem());
}

// Whether a drawing can be seen: in the window and, beside the canvas, in the lesson's own
// scrolled view. Asked once a redraw, not watched on every frame.
export function inSight(element) {
  const r = element.getBoundingClientRect();
  const view = document.body.classList.contains('lesson-beside')
      ? section.getBoundingClientRect() : {top: 0, bottom: window.innerHeight};
  return r.bottom > Math.max(0, view.top) && r.top < Math.min(window.innerHeight, view.bottom);
}

// What came into sight since the last redraw is drawn at once.
function drawComingIntoSight() {
  if (lesson.lastState) drawSeen(lesson.lastState, inSight);
}

export function setUpLayout() {
  shareTheDisplay();
  new ResizeObserver(place).observe(canvas);
  window.addEventListener('resize', place);
  place();
  section.addEventListener('scroll', drawComingIntoSight, {passive: true});
  window.addEventListener('scroll', drawComingIntoSight, {passive: true});
}
