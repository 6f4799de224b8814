// SPDX-License-Identifier: GPL-3.0-or-later
// The program's caption as the page's title.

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
