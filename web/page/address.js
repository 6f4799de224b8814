// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's address asks of the program: ?seed= and ?random= become its --seed and
// --random, and their refusals are said of what the address holds.
import {params} from './shared.js';

export function programArguments() {
  const args = [];
  if (params.has('seed')) args.push('--seed', params.get('seed'));
  if (params.has('random')) args.push('--random', params.get('random'));
  return args;
}

// A refusal the program wrote on its standard error (without its "kirveth: "), as the page
// says it.
export function refusal(text) {
  const bad = /^--(seed|random): (expected .*), got '(.*)'$/.exec(text);
  const what = {seed: 'a seed', random: 'a random source'};
  return bad ? `?${bad[1]}=${bad[3]} is not ${what[bad[1]]}: ${bad[2]}` : text;
}
