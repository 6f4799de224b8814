// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's address asks of the program: ?seed= and ?random= become its --seed and
// --random, and their refusals are said of what the address holds.
import {params} from './shared.js';
import {_, format, number} from './language.js';

// Each as --name=VALUE, so that a value that looks like an option (?seed=--help) is still the
// value.
export function programArguments() {
  const args = [];
  for (const name of ['seed', 'random']) if (params.has(name)) args.push(`--${name}=${params.get(name)}`);
  return args;
}

// A value as the page repeats it: a long one cut, with its length.
const MOST = 24;
function shown(value) {
  // TRANSLATORS: the start of a long value of the address, then its length in characters.
  return value.length <= MOST ? value
    : format(_('%1$s… (%2$s characters)'), value.slice(0, MOST - 4), number(value.length));
}

// A refusal the program wrote on its standard error (without its "kirveth: "), as the page
// says it: of the address, not of the program's options.
export function refusal(text) {
  const option = /^--(seed|random): (.*)$/.exec(text);
  if (!option) return text;
  const [, name, why] = option;
  const value = shown(params.get(name) || '');
  const bad = /^(expected .*), got '.*'$/.exec(why);
  // TRANSLATORS: the address's option and its value, then what the program expected of it
  // (the program's own words, in English).
  if (bad) {
    return format(name === 'seed' ? _('?seed=%1$s is not a seed: %2$s')
                                  : _('?random=%1$s is not a random source: %2$s'), value, bad[1]);
  }
  if (/^no value/.test(why)) {
    return name === 'seed' ? _('?seed= is not a seed: the address gives it no value')
                           : _('?random= is not a random source: the address gives it no value');
  }
  return `?${name}=${value}: ${why}`;
}
