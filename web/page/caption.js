// SPDX-License-Identifier: GPL-3.0-or-later
// The program's caption as the page's title.
import {_, format, number} from './language.js';

// The caption "fd 2.0 4.0 ps400 p3.86 s0.09 g4999k" as a sentence for the title. In every
// language its six values come in this order after letters of its own (a translation's: "fa
// 2,0 4,0 pg400 ...").
const VALUE = '(-?\\d+(?:[.,]\\d+)?)';
const CAPTION = new RegExp(`^\\D*?${VALUE}\\s+${VALUE}\\D+(\\d+)\\D+${VALUE}\\D+${VALUE}\\D+(\\d+)\\D*$`);
function readable(caption) {
  const m = CAPTION.exec(caption);
  if (!m) return caption;
  // TRANSLATORS: the page's title during the runs: the takeovers' and the slow dieouts'
  // percentages, the generations so far in thousands, the two fitness deviations and the
  // population size.
  return format(_('%1$s%% takeovers, %2$s%% slow dieouts after %3$s thousand generations ' +
                  '(deviations %4$s and %5$s, population %6$s) – KIRVETH'),
                m[4], m[5], number(Number(m[6])), m[1], m[2], m[3]);
}

export function setCaption(text) {
  document.body.dataset.caption = text;
  document.title = readable(text);
}
