// SPDX-License-Identifier: GPL-3.0-or-later
// The program's results in words: its caption as the page's title, and the analysis file's
// counts at the summary.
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

// The counts of an analysis file's report, as a sentence: "321 takeovers (4.05%) and 7,612
// dieouts in 7,933 runs"; '' where the report does not have them.
export function resultOf(report) {
  const counts = /numbers of A1 takeovers, dieouts, and slow \[> \d+\] dieouts\s+=\s+(\d+)\s+(\d+)/.exec(report);
  const runs = /total numbers of runs and generations\s+=\s+(\d+)/.exec(report);
  if (!counts || !runs) return '';
  const percent = /percentages of A1 takeovers and slow dieouts\s+=\s+([\d.]+)%/.exec(report);
  const n = (text) => number(Number(text));
  // TRANSLATORS: the numbers of takeovers and of dieouts of a series and of its runs (with the
  // takeovers' percentage in the first form).
  return percent
      ? format(_('%1$s takeovers (%2$s%%) and %3$s dieouts in %4$s runs'), n(counts[1]),
               number(Number(percent[1]), 2), n(counts[2]), n(runs[1]))
      : format(_('%1$s takeovers and %2$s dieouts in %3$s runs'), n(counts[1]), n(counts[2]),
               n(runs[1]));
}
