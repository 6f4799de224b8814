// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson's downloads beside the analysis file: the runs of the series, one CSV row each,
// and its settings and results as JSON. The page keeps them for the page session, as it
// keeps the analysis files (kirveth.keep).
import {_, format} from '../page/language.js';
import {lesson} from './shared.js';
import {runsCsv} from './program.js';

// Offers the files of the series whose analysis file is `number`, read from the program m
// while it still waits at its summary; presetId names the preset that typed the replies.
export function offerSeries(m, number, presetId) {
  window.kirveth.keep(number + '-runs.csv', new TextDecoder().decode(runsCsv(m)), 'text/csv',
                      // TRANSLATORS: the analysis file's name (1000, 1001, ...).
                      format(_('Runs of %s, one row each (CSV)'), number), 'lesson-download');
  const doc = {
    program: 'kirveth',
    analysis_file: number,
    replies_typed_by_preset: lesson.typedReplies,
    preset: lesson.typedReplies ? presetId : null,
    parameters: lesson.theory.parameters,
    theory: lesson.theory.theory,
    results: lesson.lastState,
  };
  window.kirveth.keep(number + '-lesson.json', JSON.stringify(doc, null, 2) + '\n',
                      'application/json', format(_('Settings and results of %s (JSON)'), number),
                      'lesson-download');
}
