// SPDX-License-Identifier: GPL-3.0-or-later
// The theory section: what theory predicts for a single new A1 with the parameters chosen or
// running, as computed in the program by kirveth-batch's code (web/lesson_exports.cpp). The
// page computes nothing of it, nor writes its numbers its own way: the program gives every
// value, meaning and condition in the page's language (t.shown: its messages through the
// page's catalog, its numbers in the language's convention), and the page lays them out with
// its own explanations of them.
import {$, lesson} from './shared.js';
import {fixed, resetAxis, whole} from './charts.js';
import {_, format} from '../page/language.js';

const theoryBox = $('lesson-theory');

// One term of the list: a name, its value in bold (the program's text of it, or "does not
// apply") and a note.
function row(name, value, note) {
  const dt = document.createElement('dt');
  dt.textContent = name;
  const dd = document.createElement('dd');
  const strong = document.createElement('strong');
  strong.textContent = value === undefined || value === null ? _('does not apply') : value;
  const small = document.createElement('span');
  small.className = 'note';
  small.textContent = note;
  dd.append(strong, ' ', small);
  theoryBox.append(dt, dd);
}

// Shows the theory object t ({parameters, theory, shown}); source says for what it holds.
export function showTheory(t, source) {
  if (!t) return;
  lesson.theory = t;
  const th = t.theory;
  const b = th.branching;
  const pr = t.shown.predictions;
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
  meaning.textContent = t.shown.meaning;

  // Every text in the notation of the list of symbols below: s₁₂, λ·b, Nₑ, ≤, −.
  const minus = (x, d) => fixed(x, d).replace('-', '−');
  const s12 = minus(th.s, 4), s11 = minus(th.s11, 4);
  // TRANSLATORS: a value's meaning, the page's explanation of it, and its condition.
  const note = (p, what) => (p.value === null ? p.condition
      : format(_('%1$s. %2$s Condition: %3$s.'), p.meaning, what, p.condition));
  row(_('Branching process'), pr.branching.value,
      // TRANSLATORS: 2λ, λ, b and λ·b, in this order.
      note(pr.branching, format(_('A rare A1 is in a heterozygote 12 whose mate is 22; such a ' +
           'pair has on average 2λ = %1$s young, half of them carrying A1 (λ = %2$s copies), and ' +
           'a young one finds a nest site to breed with the chance b = %3$s. A line of copies can ' +
           'go on for ever when λ·b > 1; here λ·b = %4$s.'), fixed(2 * b.lambda, 3),
           fixed(b.lambda, 3), fixed(b.b, 4), fixed(b.lambda * b.b, 4))));
  row(_('Kimura’s u (diffusion)'), pr.kimura.value,
      // TRANSLATORS: s₁₂, s₁₁ and the effective population, in this order.
      note(pr.kimura, format(_('From the genotypes’ fitnesses 1 : 1 + s₁₂ : 1 + s₁₁ for 22 : ' +
           '12 : 11 (s₁₂ = %1$s, s₁₁ = %2$s), an effective population of Nₑ = 2 × sites = %3$s ' +
           'breeders and the starting share of A1, p = 1/(4 × sites).'), s12, s11, whole(th.Ne))));
  row(_('Haldane’s 2s₁₂'), pr.haldane.value,
      note(pr.haldane, format(_('Twice the heterozygote’s advantage s₁₂ = %s: the branching ' +
                                'value’s first approximation.'), s12)));
  const times = t.shown.times;
  // TRANSLATORS: a time's meaning and its condition.
  const timeNote = (p) => (p.value === null ? p.condition
      : format(_('%1$s. Condition: %2$s.'), p.meaning, p.condition));
  row(_('Mean takeover time'), times.takeover.value, timeNote(times.takeover));
  row(_('Mean dieout time'), times.dieout.value, timeNote(times.dieout));
  if (th.few_sites)
    row(_('Few nesting sites'), _('take care:'), _('Below 100 sites the colony’s size ' +
        'swings and drift decides a line’s fate as much as selection does: the values above lie ' +
        'further from the runs than their interval, by as much as each one’s note says was ' +
        'measured.'));

  const par = t.parameters;
  const genotypes = (v, d) => [v['22'], v['12'], v['11']].map((f) => fixed(f, d)).join(' : ');
  // TRANSLATORS: for what the theory holds ("For the replies above"), the sites, the
  // generations, then the fitnesses and the fertilities of 22, 12 and 11.
  $('lesson-theory-for').textContent = format(_('%1$s: %2$s nesting sites, %3$s generations. ' +
      'Fitness of 22 : 12 : 11 = %4$s (in percent of 22’s); the program turns it into ' +
      'fertility 22 : 12 : 11 = %5$s (fitness ÷ 100 × √2.5): a pair’s mean number of young is ' +
      'the product of the two parents’ fertilities.'), source, whole(par.sites),
      whole(par.generations), genotypes(par.fitness, 1), genotypes(par.fertility, 3));
  resetAxis();
}
