// The lesson's downloads beside the analysis file: the runs of the series, one CSV row each,
// and its settings and results as JSON.
import {$, lesson} from './shared.js';
import {runsCsv} from './program.js';

function offer(name, blob, text) {
  const list = $('downloads');
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.download = name;
  link.href = URL.createObjectURL(blob);
  link.textContent = text;
  link.className = 'lesson-download';
  item.appendChild(link);
  list.appendChild(item);
  list.hidden = false;
}

// Offers the files of the series whose analysis file is `number`, read from the program m
// while it still waits at its summary; presetId names the preset that typed the replies.
export function offerSeries(m, number, presetId) {
  offer(number + '-runs.csv', new Blob([runsCsv(m)], {type: 'text/csv'}),
        'Runs of ' + number + ', one row each (CSV)');
  const doc = {
    program: 'kirveth',
    analysis_file: number,
    replies_typed_by_preset: lesson.typedReplies,
    preset: lesson.typedReplies ? presetId : null,
    parameters: lesson.theory.parameters,
    theory: lesson.theory.theory,
    results: lesson.lastState,
  };
  offer(number + '-lesson.json',
        new Blob([JSON.stringify(doc, null, 2) + '\n'], {type: 'application/json'}),
        'Settings and results of ' + number + ' (JSON)');
}
