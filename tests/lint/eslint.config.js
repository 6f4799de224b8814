// SPDX-License-Identifier: GPL-3.0-or-later
// The JavaScript linter of the style stage: ESLint's recommended rules (the ones that find
// faults: undefined names, unused variables, unreachable code, duplicate keys, and the like)
// over the page, its tests and the benchmarks, each file with the globals it runs with.
// Run from the repository's top folder: npx eslint --config tests/lint/eslint.config.js
'use strict';
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  {ignores: ['**/node_modules/**', 'build*/**']},
  js.configs.recommended,
  {
    // The page: ES modules in the browser.
    files: ['web/**/*.js'],
    languageOptions: {sourceType: 'module', globals: globals.browser},
  },
  {
    // The one classic script of the page, loaded before the modules.
    files: ['web/page/unloaded.js'],
    languageOptions: {sourceType: 'script'},
  },
  {
    // The tests, the benchmarks and the page's server: CommonJS under node, with functions
    // that run inside the page (page.evaluate) seeing the browser's globals and the page's
    // own, window.kirveth and the program's window.Module.
    files: ['tests/web/**/*.js', 'bench/**/*.js', 'scripts/**/*.js', 'tests/lint/**/*.js'],
    languageOptions: {
      sourceType: 'commonjs',
      globals: {...globals.node, ...globals.browser, kirveth: 'readonly', Module: 'readonly'},
    },
  },
  {
    rules: {
      // An argument unused is often the signature a caller gives; a variable unused is not.
      'no-unused-vars': ['error', {args: 'none', caughtErrors: 'none'}],
    },
  },
];
