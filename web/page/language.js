// SPDX-License-Identifier: GPL-3.0-or-later
// The page's language: ?lang=xx where the site has a catalog for it, else the first of the
// browser's languages that it has, else English (the messages themselves). The catalogs are
// the desktop's own, compiled by msgfmt from po/LANGUAGE.po into locale/LANGUAGE.mo beside
// the page (locale/LINGUAS names them), and read here: the page's text, the lesson's and,
// through Module.page.translation, the program's lines all come from the one file. Numbers
// that the page and the program show take the language's decimal mark.
import {params} from './shared.js';

const catalog = new Map();  // msgid -> translation
let chosen = 'en';          // the language shown, as a BCP 47 tag (pt-BR)
let decimal = '.';

// The messages of a .mo file (the GNU format: a header, then the tables of the original
// strings and of their translations, each entry a length and an offset).
function readMo(buffer) {
  const view = new DataView(buffer);
  const magic = view.getUint32(0, true);
  const little = magic === 0x950412de;
  if (!little && magic !== 0xde120495) throw new Error('not a catalog');
  const word = (at) => view.getUint32(at, little);
  const count = word(8), originals = word(12), translations = word(16);
  const utf8 = new TextDecoder('utf-8');
  const string = (table, i) => {
    const length = word(table + 8 * i), offset = word(table + 8 * i + 4);
    return utf8.decode(new Uint8Array(buffer, offset, length));
  };
  const messages = new Map();
  for (let i = 0; i < count; ++i) {
    const msgid = string(originals, i);
    if (msgid !== '') messages.set(msgid, string(translations, i));
  }
  return messages;
}

// The catalog's name for a BCP 47 tag among `names` (pt-BR -> pt_BR, de-AT -> de, pt -> pt_BR).
function catalogFor(tag, names) {
  const [language, region] = tag.replace('_', '-').split('-');
  const exact = region ? `${language.toLowerCase()}_${region.toUpperCase()}` : language.toLowerCase();
  return names.find((n) => n === exact) ||
      names.find((n) => n === language.toLowerCase()) ||
      names.find((n) => n.split('_')[0] === language.toLowerCase()) || null;
}

// Reads the catalog of the page's language; English where none fits or none can be read.
async function loadLanguage() {
  try {
    const list = await fetch('locale/LINGUAS');
    const names = !list.ok ? [] : (await list.text()).split('\n')
        .filter((l) => l.trim() && !l.startsWith('#')).flatMap((l) => l.trim().split(/\s+/));
    const wanted = params.has('lang') ? [params.get('lang')]
        : (navigator.languages || [navigator.language]);
    let name = null;
    for (const tag of wanted) {
      if (!tag) continue;
      if (/^en\b/i.test(tag)) break;  // English is the messages themselves
      if ((name = catalogFor(tag, names))) break;
    }
    if (name) {
      const file = await fetch(`locale/${name}.mo`);
      if (file.ok) {
        for (const [msgid, text] of readMo(await file.arrayBuffer())) catalog.set(msgid, text);
        chosen = name.replace('_', '-');
      }
    }
  } catch (error) {
    catalog.clear();
    chosen = 'en';
  }
  decimal = new Intl.NumberFormat(chosen).formatToParts(1.5).find((p) => p.type === 'decimal').value;
  document.documentElement.lang = chosen;
}

// The translation of a message, or the message itself.
export const _ = (msgid) => catalog.get(msgid) || msgid;
// The translation, null where the catalog has none: for the program.
export const translation = (msgid) => (catalog.has(msgid) ? catalog.get(msgid) : null);
export const language = () => chosen;
export const decimalMark = () => decimal;

// A message's %s, %d and %1$s ... filled in with `values`, in order or by their numbers.
export function format(message, ...values) {
  let next = 0;
  return message.replace(/%(?:(\d+)\$)?([sd%])/g, (all, n, kind) =>
    kind === '%' ? '%' : String(values[n ? Number(n) - 1 : next++]));
}

// Whether `line` is the program's message `msgid` (a line of its, as drawn: a format's "%%"
// shows as "%") in the page's language.
export const said = (line, msgid) => line.trim() === _(msgid).replace(/%%/g, '%').trim();

// Numbers as the language writes them: `digits` decimals (or whole, with thousands grouped).
const formats = new Map();
export function number(value, digits = 0, grouping = true) {
  const key = `${digits} ${grouping}`;
  if (!formats.has(key)) {
    formats.set(key, new Intl.NumberFormat(chosen, {minimumFractionDigits: digits,
      maximumFractionDigits: digits, useGrouping: grouping}));
  }
  return formats.get(key).format(value);
}

// The page's own text in the language: each element marked data-i18n has its text (or, with
// data-i18n="html", its few inline elements kept: kbd, code, em, strong) translated, and each
// attribute named in data-i18n-attrs its value. The messages are the text as the page holds
// it, its runs of white space made one blank.
const KEPT = new Set(['KBD', 'CODE', 'EM', 'STRONG']);
const plain = (text) => text.replace(/\s+/g, ' ').trim();
export function translatePage(root = document) {
  if (chosen === 'en') return;
  for (const el of root.querySelectorAll('[data-i18n]')) {
    if (el.dataset.i18n === 'html') {
      const text = _(plain(el.innerHTML));
      const parsed = new DOMParser().parseFromString(`<body>${text}</body>`, 'text/html').body;
      // Only the inline elements that the page's text uses, and none of their attributes.
      const safe = [...parsed.childNodes].every((n) => n.nodeType === Node.TEXT_NODE ||
          (KEPT.has(n.nodeName) && n.attributes.length === 0 && n.children.length === 0));
      if (safe) el.replaceChildren(...parsed.childNodes);
    } else {
      el.textContent = _(plain(el.textContent));
    }
  }
  for (const el of root.querySelectorAll('[data-i18n-attrs]'))
    for (const name of el.dataset.i18nAttrs.split(/\s+/))
      if (el.hasAttribute(name)) el.setAttribute(name, _(plain(el.getAttribute(name))));
}

// Every module that shows text imports this one, and so runs once the catalog is read: the
// page's text is in its language before any of them changes it, or the program starts.
await loadLanguage();
translatePage();
