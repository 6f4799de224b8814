// SPDX-License-Identifier: GPL-3.0-or-later
// The presets and the form: the presets answer the dialogue as a student would, typed into
// the program through the page (window.kirveth) a key at a time; with the program past its
// first question, or another seed, the page starts afresh with the choices in its address.
import {$, lesson, params} from './shared.js';
import {_, format, number} from '../page/language.js';
import {rules, seedOk, shortReply, theoryFor} from './program.js';
import {showTheory} from './theory.js';

// What a student may watch for with each preset.
export const PRESETS = [
  {id: 'neutral', name: _('Neutral'), sites: 200, deviations: '0 0',
   watch: _('No genotype is fitter: a new A1 takes over only by chance, about once in ' +
            '4 × 200 = 800 introductions (Kimura’s value), and a takeover then takes about ' +
            '1,600 generations.')},
  {id: 'additive', name: _('Additive advantage (the defaults)'), sites: 200, deviations: '2 4',
   watch: _('Each copy of A1 adds 2% to fitness. Still, most new A1 genes are lost within a ' +
            'few generations: only about 4 in 100 take over, close to Haldane’s 2s.')},
  {id: 'dominant', name: _('Dominant advantage'), sites: 200, deviations: '4 4',
   watch: _('One copy of A1 already gives the whole 4% advantage. A rare A1 is always in a ' +
            'heterozygote, so it gets all of it and takes over about twice as often as with ' +
            'the defaults.')},
  {id: 'recessive', name: _('Recessive advantage'), sites: 200, deviations: '0 4',
   watch: _('The advantage shows only in 11, which a rare A1 almost never forms: it starts ' +
            'out as if neutral, and the branching process (which sees only heterozygotes) ' +
            'predicts no takeover. Yet the few that drift up are carried through: several ' +
            'times as many takeovers as a neutral A1.')},
  {id: 'overdominance', name: _('Heterozygote advantage (overdominance)'), sites: 200,
   deviations: '4 0',
   watch: _('12 is the fittest genotype. A new A1 escapes early loss about as often as the ' +
            'branching process says (once in some 13 introductions), but then selection keeps ' +
            'both alleles: A1 neither takes over nor dies out, its dots stay in a band across ' +
            'the middle of the panel, and that run uses up the rest of the budget (the long ' +
            'source, ?random=xoshiro, lets it go on past the budget, up to 1000 generations ' +
            'per nesting site). Here the branching value is the chance of escaping early ' +
            'loss; no takeover is counted.')},
  {id: 'underdominance', name: _('Heterozygote disadvantage (underdominance)'), sites: 200,
   deviations: '-2 4',
   watch: _('12 is the least fit, though 11 is the fittest. A single new A1 sits in a ' +
            'heterozygote and is pushed out: it almost never succeeds, about once in ten ' +
            'thousand introductions.')},
  {id: 'harmful', name: _('Harmful allele'), sites: 200, deviations: '-2 -4',
   watch: _('A1 lowers fitness. It is lost, nearly always within a few generations; a ' +
            'takeover is so unlikely that you will not see one.')},
  {id: 'tiny', name: _('Tiny colony'), sites: 5, deviations: '2 4',
   watch: _('Only 5 nesting sites: chance rules. About one run in ten ends with the whole ' +
            'colony gone (a crash: a line across the panel), and A1 takes over only about ' +
            'half as often as the branching process predicts for a large colony.')},
];


const form = $('lesson-setup');
const presetBox = $('lesson-presets');
const watch = $('lesson-watch');
const seedField = $('lesson-seed');
const budgetField = $('lesson-budget');
const delayField = $('lesson-delay');
const typeButton = $('lesson-type');
const startButton = $('lesson-start');
const repliesNote = $('lesson-replies');

// The preset chosen on the form.
export function preset() {
  const id = (form.querySelector('input[name=preset]:checked') || {}).value;
  return PRESETS.find((p) => p.id === id) || PRESETS[1];
}

// The program's short budget comes with a site count typed in a way of its own (201 gives
// 200 sites): the program says which, where there is one.
function shortPossible(p) { return shortReply(p.sites) > 0; }

function replies(p) {
  const short = budgetField.value === 'short' && shortPossible(p);
  const delay = delayField.value.trim();
  return [String(short ? shortReply(p.sites) : p.sites), p.deviations, delay === '' ? '0' : delay];
}

// The seed in the field, '' for none or one the program does not take.
function seedValue() {
  const text = seedField.value.trim();
  return text !== '' && seedOk(text) ? text : '';
}

// Says what the chosen preset shows and types, and, before the runs, its theory.
// Before the program has started, its rules are not known: the budgets, the replies and the
// seed are then left as they are, and the form cannot type yet.
export function describe() {
  const p = preset();
  // TRANSLATORS: what the chosen preset shows follows.
  watch.textContent = format(_('What to watch for: %s'), p.watch);
  const known = rules();
  typeButton.disabled = !known || (lessonTyped && !seriesDone);
  if (!known) {
    repliesNote.textContent = _('The replies to type are shown once the program has loaded.');
    return;
  }
  const whole = (n) => number(n);
  // TRANSLATORS: the budget of a series, in generations (5,000,000).
  budgetField.querySelector('option[value=full]').textContent =
      format(_('%s generations'), whole(known.full_budget));
  const shortOption = budgetField.querySelector('option[value=short]');
  shortOption.disabled = !shortPossible(p);
  // TRANSLATORS: the short budget (20,000 generations), then the site count to type for it
  // (201), or the site count that has none.
  shortOption.textContent = shortPossible(p)
      ? format(_('%1$s generations (short: the site count typed as %2$s)'),
               whole(known.short_budget), shortReply(p.sites))
      : format(_('%1$s generations (not for %2$s sites)'), whole(known.short_budget),
               whole(p.sites));
  if (!shortPossible(p) && budgetField.value === 'short') budgetField.value = 'full';
  const r = replies(p);
  // TRANSLATORS: the replies that the preset types, each in quotation marks.
  repliesNote.textContent = format(_('Replies to type: %s, then Return under the curve to ' +
                                     'start the runs.'),
                                   r.map((t) => format(_('“%s”'), t)).join(', '));
  seedField.setCustomValidity(seedField.value.trim() === '' || seedValue() !== ''
      ? '' : format(_('A seed is %s.'), known.seed_expected));
  if (!lesson.seriesBegun) showTheory(theoryFor(r), _('For the replies above'));
}

// --- Typing into the program --------------------------------------------------------------

let userTyped = false;     // keys typed into the program by the student
let lessonTyped = false;   // replies typed by a preset
let seriesDone = false;    // the series is complete: the form starts another
let typedUpTo = 0;         // the prompt count after a preset's last reply

// The page says which keys reached the program (page/keys.js decides, once for the page).
document.addEventListener('kirveth:key', () => { userTyped = true; });

const prompts = () => Number(document.body.dataset.prompts || 0);
const fresh = () => window.kirveth && !userTyped && !lessonTyped && prompts() <= 1 &&
    window.kirveth.state !== 'ended';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Types each reply when the program asks for it, a key at a time, as a person would.
async function typeReplies(texts) {
  lessonTyped = true;
  lesson.typedReplies = texts;
  typeButton.disabled = true;
  for (const text of texts) {
    for (const c of text) {
      await window.kirveth.type(c, false);
      await pause(40);
    }
    await window.kirveth.type('', true);
  }
  typedUpTo = prompts() + 1;
  updateStart();
}

// The start button: there once a preset has typed its replies and the program waits under
// the curve, until the runs begin.
export function updateStart() {
  const k = window.kirveth;
  startButton.disabled = !(k && k.state === 'reply' && typedUpTo > 0 &&
                           prompts() === typedUpTo && !lesson.seriesBegun);
}

// Once the series is complete, the form starts another.
export function formAgain() {
  seriesDone = true;
  typeButton.disabled = false;
}

// Builds the form from the presets and the page's address, and wires it.
export function setUpForm() {
  for (const p of PRESETS) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'preset';
    input.value = p.id;
    input.id = 'lesson-preset-' + p.id;
    label.append(input, ' ' + p.name);
    label.className = 'preset';
    presetBox.appendChild(label);
  }
  const chosen = PRESETS.find((p) => p.id === params.get('preset')) || PRESETS[1];
  $('lesson-preset-' + chosen.id).checked = true;
  if (params.has('seed')) seedField.value = params.get('seed');
  if (params.get('budget') === 'short') budgetField.value = 'short';
  typeButton.disabled = true;  // until the program has started
  if (params.has('delay')) delayField.value = params.get('delay');

  // A preset answers the first question of a fresh program; otherwise the page starts again
  // with the choices in its address (which a class can share), and types them then.
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const p = preset();
    const seed = seedValue();
    const sameSeed = seed === (params.get('seed') || '');
    if (fresh() && sameSeed) {
      typeReplies(replies(p));
      return;
    }
    const next = new URLSearchParams(params);
    next.set('preset', p.id);
    if (seed) next.set('seed', seed); else next.delete('seed');
    next.set('budget', budgetField.value === 'short' && shortPossible(p) ? 'short' : 'full');
    next.set('delay', replies(p)[2]);
    next.set('type', '1');
    window.location.search = next.toString();
  });

  startButton.addEventListener('click', () => {
    startButton.disabled = true;
    window.kirveth.type('', true);
  });
  document.addEventListener('kirveth:prompt', updateStart);

  for (const field of [budgetField, delayField, seedField]) field.addEventListener('input', describe);
  presetBox.addEventListener('change', describe);

  describe();
  // The program's exports are there once it has started; the theory for the chosen replies
  // can then be shown, and a preset from the address typed.
  document.addEventListener('kirveth:prompt', function first() {
    document.removeEventListener('kirveth:prompt', first);
    describe();
    if (params.get('type') === '1' && fresh()) typeReplies(replies(preset()));
  });
}
