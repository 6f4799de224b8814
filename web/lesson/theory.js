// SPDX-License-Identifier: GPL-3.0-or-later
// The theory section: what theory predicts for a single new A1 with the parameters chosen or
// running, as computed in the program by kirveth-batch's code (web/lesson_exports.cpp). The
// page computes nothing of it; it only words and lays out what the program gives.
import {$, lesson} from './shared.js';
import {fixed, resetAxis, whole} from './charts.js';

const theoryBox = $('lesson-theory');

// A chance as a student reads it: 0.03921, or 1.1 × 10⁻⁴ below 0.001 (as nodes, the power a
// superscript), never 0.00000 for a small value.
function chanceNodes(x) {
  if (x === null || x === undefined) return [document.createTextNode('–')];
  if (x === 0 || x >= 0.001) return [document.createTextNode(x.toFixed(5))];
  const power = Math.floor(Math.log10(x));
  let mantissa = x / Math.pow(10, power);
  if (+mantissa.toFixed(1) >= 10) mantissa /= 10;
  const sup = document.createElement('sup');
  sup.textContent = String(power).replace('-', '−');
  return [document.createTextNode(mantissa.toFixed(1) + ' × 10'), sup];
}

// One term of the list: a name, its value in bold (or "does not apply", or a word given as
// text) and a note.
function row(name, value, note) {
  const dt = document.createElement('dt');
  dt.textContent = name;
  const dd = document.createElement('dd');
  const strong = document.createElement('strong');
  if (value === undefined) strong.textContent = 'does not apply';
  else if (typeof value === 'string') strong.textContent = value;
  else strong.append(...chanceNodes(value));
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
  meaning.textContent = th.meaning;

  const s12 = fixed(th.s, 4), s11 = fixed(th.s11, 4);
  const says = (p, what) => (p.value === null ? p.condition : p.meaning + '. ' + what);
  row('Branching process (a large colony)', pr.branching.value === null ? undefined
      : pr.branching.value,
      pr.branching.value === null ? pr.branching.condition
          : says(pr.branching, 'A rare A1 is in a heterozygote 12 whose mate is 22; such a ' +
                 'pair has on average λ × 2 = ' + fixed(2 * b.lambda, 3) + ' young, half of ' +
                 'them carrying A1 (λ = ' + fixed(b.lambda, 3) + ' copies), and a young one ' +
                 'finds a nest site to breed with the chance b = ' + fixed(b.b, 3) +
                 '. A line of copies can go on for ever when λ × b > 1; here λ × b = ' +
                 fixed(b.lambda * b.b, 4) + '.'));
  row('Kimura’s u (diffusion)', pr.kimura.value === null ? undefined : pr.kimura.value,
      pr.kimura.value === null ? pr.kimura.condition
          : says(pr.kimura, 'From the genotypes’ fitnesses 1 : 1 + s₁₂ : 1 + s₁₁ for 22 : ' +
                 '12 : 11 (s₁₂ = ' + s12 + ', s₁₁ = ' + s11 + '), an effective population of ' +
                 'Ne = 2 × sites = ' + whole(th.Ne) + ' breeders and the starting share of A1, ' +
                 'p = 1/(4 × sites); for weak selection only (s₁₂ and s₁₁ between −0.1 and 0.1).'));
  row('Haldane’s 2s₁₂', pr.haldane.value === null ? undefined : pr.haldane.value,
      pr.haldane.value === null ? pr.haldane.condition
          : says(pr.haldane, 'Twice the heterozygote’s advantage s₁₂ = ' + s12 + ': the ' +
                 'branching value’s first approximation, a chance only for a small advantage ' +
                 '(s₁₂ up to 0.05).'));
  if (th.few_sites)
    row('Few nesting sites', 'take care:', 'Below 100 sites the colony’s size swings and the ' +
        'runs take over less often than the branching process says (measured 2% less at 70 ' +
        'sites, 28% less at 20).');

  const par = t.parameters;
  const genotypes = (v, d) => [v['22'], v['12'], v['11']].map((f) => f.toFixed(d)).join(' : ');
  $('lesson-theory-for').textContent = source + ': ' + whole(par.sites) + ' nesting sites, ' +
      whole(par.generations) + ' generations. Fitness of 22 : 12 : 11 = ' +
      genotypes(par.fitness, 1) + ' (in percent of 22’s); the program turns it into ' +
      'fertility 22 : 12 : 11 = ' + genotypes(par.fertility, 3) + ' (fitness ÷ 100 × √2.5): a ' +
      'pair’s mean number of young is the product of the two parents’ fertilities.';
  resetAxis();
}
