// SPDX-License-Identifier: GPL-3.0-or-later
// The theory section: what theory predicts for a single new A1 with the parameters chosen or
// running, as computed in the program by kirveth-batch's code (web/lesson_exports.cpp). The
// page computes nothing of it, nor writes its numbers its own way: it words, typesets and lays
// out what the program gives.
import {$, lesson} from './shared.js';
import {fixed, numberNodes, numberText, resetAxis, whole} from './charts.js';

const theoryBox = $('lesson-theory');

// One term of the list: a name, its value in bold (the program's own text of it, its power of
// ten a superscript; or "does not apply", or a word given as text) and a note.
function row(name, value, note) {
  const dt = document.createElement('dt');
  dt.textContent = name;
  const dd = document.createElement('dd');
  const strong = document.createElement('strong');
  if (value === undefined || value === null) strong.textContent = 'does not apply';
  else if (value.word) strong.textContent = value.word;
  else strong.append(...numberNodes(value));
  const small = document.createElement('span');
  small.className = 'note';
  small.textContent = note;
  dd.append(strong, ' ', small);
  theoryBox.append(dt, dd);
}

// Shows the theory object t ({parameters, theory}); source says for what it holds.
export function showTheory(t, source) {
  if (!t) return;
  lesson.theory = t;
  const th = t.theory;
  const b = th.branching;
  const pr = th.predictions;
  theoryBox.dataset.branching = b.takeover === null ? '' : String(b.takeover);
  theoryBox.dataset.kimura = th.kimura_u === null ? '' : String(th.kimura_u);
  theoryBox.dataset.haldane = th.haldane_2s === null ? '' : String(th.haldane_2s);
  theoryBox.dataset.regime = th.regime;
  theoryBox.replaceChildren();

  // What the numbers mean for these fitnesses, above the list, in view while the runs go on.
  let meaning = $('lesson-theory-meaning');
  if (!meaning) {
    meaning = document.createElement('p');
    meaning.id = 'lesson-theory-meaning';
    theoryBox.before(meaning);
  }
  meaning.textContent = numberText(th.meaning_typeset);

  // Every text from the program in its typeset form, in the notation of the list of symbols
  // below: s₁₂, λ·b, Nₑ, ≤, −.
  const minus = (x, d) => fixed(x, d).replace('-', '−');
  const s12 = minus(th.s, 4), s11 = minus(th.s11, 4);
  const note = (p, what) => numberText(p.value === null ? p.condition_typeset
      : p.meaning_typeset + '. ' + what + ' Condition: ' + p.condition_typeset + '.');
  row('Branching process', pr.branching.value_text,
      note(pr.branching, 'A rare A1 is in a heterozygote 12 whose mate is 22; such a pair has ' +
           'on average 2λ = ' + fixed(2 * b.lambda, 3) + ' young, half of them carrying A1 ' +
           '(λ = ' + fixed(b.lambda, 3) + ' copies), and a young one finds a nest site to breed ' +
           'with the chance b = ' + fixed(b.b, 4) + '. A line of copies can go on for ever ' +
           'when λ·b > 1; here λ·b = ' + fixed(b.lambda * b.b, 4) + '.'));
  row('Kimura’s u (diffusion)', pr.kimura.value_text,
      note(pr.kimura, 'From the genotypes’ fitnesses 1 : 1 + s₁₂ : 1 + s₁₁ for 22 : 12 : 11 ' +
           '(s₁₂ = ' + s12 + ', s₁₁ = ' + s11 + '), an effective population of Nₑ = 2 × sites ' +
           '= ' + whole(th.Ne) + ' breeders and the starting share of A1, p = 1/(4 × sites).'));
  row('Haldane’s 2s₁₂', pr.haldane.value_text,
      note(pr.haldane, 'Twice the heterozygote’s advantage s₁₂ = ' + s12 + ': the branching ' +
           'value’s first approximation.'));
  const times = th.times;
  const timeNote = (t) => numberText(t.value === null ? t.condition_typeset
      : t.meaning_typeset + '. Condition: ' + t.condition_typeset + '.');
  row('Mean takeover time', times.takeover.value_text, timeNote(times.takeover));
  row('Mean dieout time', times.dieout.value_text, timeNote(times.dieout));
  if (th.few_sites)
    row('Few nesting sites', {word: 'take care:'}, 'Below 100 sites the colony’s size swings ' +
        'and drift decides a line’s fate as much as selection does: the values above lie ' +
        'further from the runs than their interval, by as much as each one’s note says was ' +
        'measured.');

  const par = t.parameters;
  const genotypes = (v, d) => [v['22'], v['12'], v['11']].map((f) => f.toFixed(d)).join(' : ');
  $('lesson-theory-for').textContent = source + ': ' + whole(par.sites) + ' nesting sites, ' +
      whole(par.generations) + ' generations. Fitness of 22 : 12 : 11 = ' +
      genotypes(par.fitness, 1) + ' (in percent of 22’s); the program turns it into ' +
      'fertility 22 : 12 : 11 = ' + genotypes(par.fertility, 3) + ' (fitness ÷ 100 × √2.5): a ' +
      'pair’s mean number of young is the product of the two parents’ fertilities.';
  resetAxis();
}
