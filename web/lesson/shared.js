// SPDX-License-Identifier: GPL-3.0-or-later
// What the lesson's modules share: the page's address and elements, and the state of the
// series as the lesson has seen it.

export const params = new URLSearchParams(window.location.search);
export const $ = (id) => document.getElementById(id);

export const lesson = {
  theory: null,          // the theory object shown: {parameters, theory}
  seriesBegun: false,    // the program's runs have begun
  lastState: null,       // the program's tally as last read
  typedReplies: null,    // the replies a preset typed, if one did
};

// A theory's value where it is the chance that a run ends in takeover (as the runs' proportion
// counts it), null where it does not apply or means something else (escape under
// overdominance). `which` is 'branching', 'kimura' or 'haldane'.
export function takeoverChance(th, which) {
  const p = th && th.predictions && th.predictions[which];
  return p && p.takeover && p.value !== null ? p.value : null;
}
