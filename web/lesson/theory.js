// The theory section: what theory predicts for a single new A1 with the parameters chosen or
// running, as computed in the program by kirveth-batch's code (web/lesson_exports.cpp).
import {$, lesson} from './shared.js';
import {fixed, resetAxis, whole} from './charts.js';

const theoryBox = $('lesson-theory');

// Shows the theory object t ({parameters, theory}); source says for what it holds.
export function showTheory(t, source) {
  if (!t) return;
  lesson.theory = t;
  const th = t.theory;
  const b = th.branching;
  theoryBox.dataset.branching = b.takeover === null ? '' : String(b.takeover);
  theoryBox.dataset.kimura = String(th.kimura_u);
  theoryBox.dataset.haldane = th.haldane_2s === null ? '' : String(th.haldane_2s);
  const rows = [
    ['Branching process',
     b.takeover === null ? 'no prediction' : fixed(b.takeover, 5),
     b.takeover === null ? b.condition : 'when ' + b.condition],
    ['Kimura u (textbook, for comparison)', fixed(th.kimura_u, 5),
     'Ne = 2 × sites = ' + whole(th.Ne) + ', p = 1/(4 × sites)'],
    ['Haldane 2s (textbook, for comparison)',
     th.haldane_2s === null ? 'not defined for s ≤ 0' : fixed(th.haldane_2s, 5),
     's = w12/w22 − 1 = ' + fixed(th.s, 4)],
  ];
  theoryBox.replaceChildren();
  for (const [name, value, note] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    const strong = document.createElement('strong');
    strong.textContent = value;
    const small = document.createElement('span');
    small.className = 'note';
    small.textContent = note;
    dd.append(strong, ' ', small);
    theoryBox.append(dt, dd);
  }
  const par = t.parameters;
  $('lesson-theory-for').textContent = source + ': ' + whole(par.sites) + ' nesting sites, ' +
      'fitness 22 12 11 = ' + [par.fitness['22'], par.fitness['12'], par.fitness['11']]
          .map((f) => f.toFixed(1)).join(' ') + ', ' + whole(par.generations) + ' generations.';
  resetAxis();
}

