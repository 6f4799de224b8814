// SPDX-License-Identifier: GPL-3.0-or-later
// The program's results in words: its caption as the page's title, and the analysis file's
// counts at the summary.

// The caption "fd 2.0 4.0 ps400 p3.86 s0.09 g4999k" as a sentence for the title (a
// formatter made once: toLocaleString makes one at every call, some milliseconds each).
const thousands = new Intl.NumberFormat('en');
function readable(caption) {
  const m = /^fd\s*(-?[\d.]+)\s+(-?[\d.]+) ps(\d+) p([\d.]+) s([\d.]+) g(\d+)k$/.exec(caption);
  if (!m) return caption;
  return `${m[4]}% takeovers, ${m[5]}% slow dieouts after ${thousands.format(Number(m[6]))} ` +
      `thousand generations (deviations ${m[1]} and ${m[2]}, population ${m[3]}) – KIRVETH`;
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
  const percent = /percentages of A1 takeovers and slow dieouts\s+=\s+([\d.]+%)/.exec(report);
  const n = (text) => thousands.format(Number(text));
  return `${n(counts[1])} takeovers${percent ? ' (' + percent[1] + ')' : ''} and ` +
      `${n(counts[2])} dieouts in ${n(runs[1])} runs`;
}
