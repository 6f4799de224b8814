// SPDX-License-Identifier: GPL-3.0-or-later
// The lesson's downloads beside the analysis file: the runs of the series, one CSV row each,
// and its settings and results as JSON. The page keeps them for the page session, as it
// keeps the analysis files (kirveth.newFile, kirveth.keep). The rows are taken from the
// program as the runs go, so that the file is built a piece at a time.
import {_, format} from '../page/language.js';
import {lesson} from './shared.js';
import {runsCsv, seriesNumber} from './program.js';

let runs = null;  // {series, file}: the rows taken so far, of the program's series

// Takes the rows of the runs that ended since the last call from the program m.
export function takeRuns(m) {
  const series = seriesNumber(m);
  if (series === 0) return;  // no series has begun
  if (!runs || runs.series !== series) {
    if (runs) runs.file.abort();
    runs = {series, file: window.kirveth.newFile('text/csv')};
  }
  runs.file.write(runsCsv(m));
}

// Offers the files of the series whose analysis file is `number`, read from the program m
// while it still waits at its summary; presetId names the preset that typed the replies.
export function offerSeries(m, number, presetId) {
  takeRuns(m);
  runs.file.finish(number + '-runs.csv',
                   // TRANSLATORS: the analysis file's name (1000, 1001, ...).
                   format(_('Runs of %s, one row each (CSV)'), number), 'lesson-download');
  runs = null;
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
