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
