// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's address asks of the program: ?seed= and ?random= become its --seed and
// --random, and their refusals are said of what the address holds.
import {params} from './shared.js';
import {_, format} from './language.js';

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
  if (!bad) return text;
  // TRANSLATORS: the address's option and its value, then what the program expected of it
  // (the program's own words, in English).
  return format(bad[1] === 'seed' ? _('?seed=%1$s is not a seed: %2$s')
                                  : _('?random=%1$s is not a random source: %2$s'), bad[3], bad[2]);
}
