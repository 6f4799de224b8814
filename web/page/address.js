// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's address asks of the program: ?seed= and ?random= become its --seed and
// --random, and their refusals are said of what the address holds.
import {params} from './shared.js';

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
  return value.length <= MOST ? value
    : value.slice(0, MOST - 4) + `… (${value.length.toLocaleString('en')} characters)`;
}

const WHAT = {seed: 'a seed', random: 'a random source'};

// A refusal the program wrote on its standard error (without its "kirveth: "), as the page
// says it: of the address, not of the program's options.
export function refusal(text) {
  const option = /^--(seed|random): (.*)$/.exec(text);
  if (!option) return text;
  const [, name, why] = option;
  const value = params.get(name) || '';
  const bad = /^(expected .*), got '.*'$/.exec(why);
  if (bad) return `?${name}=${shown(value)} is not ${WHAT[name]}: ${bad[1]}`;
  if (/^no value/.test(why)) return `?${name}= is not ${WHAT[name]}: the address gives it no value`;
  return `?${name}=${shown(value)}: ${why}`;
}
