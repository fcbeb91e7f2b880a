// Page translation. Pages are written in English; `use` loads the dictionary
// of a language from /locales/<code>.json and translates the document's text
// nodes and listed attributes in place, then keeps translating whatever the
// page changes. English sources are remembered per node and attribute, so
// any later language (English included) starts again from them.
import { dictionary, invoke, listen } from './bridge.js';

const translated_attributes = [
  'aria-label', 'title', 'placeholder', 'alt', 'data-tip', 'data-on', 'data-off',
  'data-locked', 'data-notes', 'data-levels', 'aria-valuetext',
];
const item_list_attributes = new Set(['data-notes', 'data-levels']);
const attribute_selector = translated_attributes.map((a) => `[${a}]`).join(',');
const untranslated_text = 'script, style, textarea, input, [contenteditable], [data-no-translate]';
const locale_code = /^[a-z]{2}(?:-[A-Z]{2})?$/;
const placeholder = /\{\d+\}/g;
const plural_block_start = /^\{(\d+)\|/;
const placeholder_at = /^\{(\d+)\}/;
const looks_symbolic = /^[\p{Lu}\d\s.+\-×/·:⌘⌥⇧⌃⏎↑↓←→]*$/u;

let language = 'en';
let exact = new Map();
let patterns = [];
let values = new Set();
let plural_rules = null;
let list_format = null;
let observer = null;
const text_sources = new WeakMap(); // Text -> {source, written}
const attribute_sources = new WeakMap(); // Element -> Map(name -> {source, written})

// Texts the current dictionary lacks, for inspection.
const missing = new Set();
globalThis.__i18nMissing = missing;

async function load_dictionary(code) {
  try {
    const response = await fetch(`/locales/${code}.json`);
    if (!response.ok) return null;
    const body = await response.json();
    if (!body || typeof body !== 'object' || Array.isArray(body)) return null;
    return body;
  } catch {
    return null;
  }
}

function escape_regexp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function build_patterns(entries) {
  const list = [];
  for (const [key, value] of entries) {
    if (!key.match(placeholder)) continue;
    const source = `^${key.split(placeholder).map(escape_regexp).join('([\\s\\S]+?)')}$`;
    list.push({ regexp: new RegExp(source), source, value });
  }
  // Longest first; Array.prototype.sort is stable, so ties keep file order.
  return list.sort((a, b) => b.source.length - a.source.length);
}

function lookup(text) {
  if (exact.has(text)) return exact.get(text);
  for (const p of patterns) {
    const match = p.regexp.exec(text);
    if (match) return fill(p.value, match.slice(1));
  }
  return null;
}

// The index just past the brace that closes the block opening at `start`.
function block_end(text, start) {
  let depth = 0;
  for (let i = start; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return i + 1;
  }
  return -1;
}

// Splits a plural block's body at the bars of its own level.
function split_forms(body) {
  const forms = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < body.length; i++) {
    if (body[i] === '{') depth++;
    else if (body[i] === '}') depth--;
    else if (body[i] === '|' && depth === 0) {
      forms.push(body.slice(from, i));
      from = i + 1;
    }
  }
  forms.push(body.slice(from));
  return forms;
}

function choose_form(body, captured) {
  const category = plural_rules.select(Number(captured.trim()));
  let other = null;
  for (const form of split_forms(body)) {
    const colon = form.indexOf(':');
    if (colon < 0) continue;
    const name = form.slice(0, colon);
    if (name === category) return form.slice(colon + 1);
    if (name === 'other' && other === null) other = form.slice(colon + 1);
  }
  return other ?? '';
}

// Replaces the placeholders and plural blocks of `value` with the captured
// texts; the key's n-th placeholder captured captures[n].
function fill(value, captures) {
  const pieces = new Map();
  const piece = (n) => {
    if (!pieces.has(n)) pieces.set(n, translate_piece(captures[n] ?? '', true));
    return pieces.get(n);
  };
  let out = '';
  for (let i = 0; i < value.length; ) {
    if (value[i] === '{') {
      const rest = value.slice(i);
      const simple = placeholder_at.exec(rest);
      if (simple) {
        out += piece(Number(simple[1]));
        i += simple[0].length;
        continue;
      }
      const block = plural_block_start.exec(rest);
      const end = block ? block_end(value, i) : -1;
      if (end > 0) {
        const body = value.slice(i + block[0].length, end - 1);
        out += fill(choose_form(body, captures[Number(block[1])] ?? ''), captures);
        i = end;
        continue;
      }
    }
    out += value[i++];
  }
  return out;
}

function looks_translatable(text) {
  return /\p{L}{2}/u.test(text) && !looks_symbolic.test(text);
}

function translate_piece(text, captured) {
  let prefix = '';
  let rest = text;
  if (captured) {
    prefix = /^(?:\s+(?:·\s+)?)?/.exec(text)[0];
    rest = text.slice(prefix.length);
  }
  const found = lookup(rest);
  if (found !== null) return prefix + found;
  if (rest.includes(' · ')) {
    return prefix + rest.split(' · ').map((part) => translate_piece(part, false)).join(' · ');
  }
  if (captured) {
    // English joins lists as "a, b, and c"; each item must be known.
    const items = rest.split(/, and |, | and /);
    if (items.length >= 2) {
      const found_items = items.map(lookup);
      if (found_items.every((t) => t !== null)) return prefix + list_format.format(found_items);
    }
  }
  if (looks_translatable(rest) && !values.has(rest)) missing.add(rest);
  return prefix + rest;
}

function translate_text(text, attribute) {
  if (language === 'en') return text;
  const folded = text.replace(/\s+/g, ' ').trim();
  if (!folded) return text;
  const result = item_list_attributes.has(attribute) && folded.includes('|')
    ? folded.split('|').map((item) => translate_piece(item.trim(), false)).join('|')
    : translate_piece(folded, false);
  return /^\s*/.exec(text)[0] + result + /\s*$/.exec(text)[0];
}

function translate_node(node) {
  const parent = node.parentElement;
  if (!parent || parent.closest(untranslated_text)) return;
  const known = text_sources.get(node);
  const source = known && node.data === known.written ? known.source : node.data;
  const result = translate_text(source, null);
  text_sources.set(node, { source, written: result });
  if (result !== node.data) node.data = result;
}

function translate_attribute(element, name) {
  const current = element.getAttribute(name);
  if (!current || element.closest('[data-no-translate]')) return;
  let sources = attribute_sources.get(element);
  if (!sources) attribute_sources.set(element, (sources = new Map()));
  const known = sources.get(name);
  const source = known && current === known.written ? known.source : current;
  const result = translate_text(source, name);
  sources.set(name, { source, written: result });
  if (result !== current) element.setAttribute(name, result);
}

function translate_tree(root) {
  if (root.nodeType === Node.TEXT_NODE) {
    translate_node(root);
    return;
  }
  if (root.nodeType !== Node.ELEMENT_NODE) return;
  const elements = [root, ...root.querySelectorAll(attribute_selector)];
  for (const element of elements) {
    for (const name of translated_attributes) {
      if (element.hasAttribute(name)) translate_attribute(element, name);
    }
  }
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) translate_node(node);
}

function on_mutations(records) {
  for (const record of records) {
    if (record.type === 'characterData') translate_node(record.target);
    else if (record.type === 'attributes') translate_attribute(record.target, record.attributeName);
    else for (const node of record.addedNodes) translate_tree(node);
  }
}

function watch_document() {
  if (observer) return;
  observer = new MutationObserver(on_mutations);
  observer.observe(document.documentElement, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
    attributeFilter: translated_attributes,
  });
}

// Switches the page to `code` ("en", "de", "pt-BR" ...). A language without a
// readable dictionary leaves the page in English. Resolves once the document
// has been translated.
export async function use(code) {
  let entries = {};
  let next = 'en';
  if (code !== 'en' && typeof code === 'string' && locale_code.test(code)) {
    const loaded = await load_dictionary(code);
    if (loaded) {
      entries = loaded;
      next = code;
    }
  }
  const pairs = Object.entries(entries).filter(([, v]) => typeof v === 'string');
  language = next;
  exact = new Map(pairs);
  patterns = build_patterns(pairs);
  values = new Set(pairs.map(([, v]) => v));
  plural_rules = new Intl.PluralRules(language);
  list_format = new Intl.ListFormat(language, { type: 'conjunction' });
  for (const key of Object.keys(dictionary)) delete dictionary[key];
  for (const [key, value] of pairs) {
    Object.defineProperty(dictionary, key, { value, writable: true, enumerable: true, configurable: true });
  }
  missing.clear();

  const root = document.documentElement;
  root.setAttribute('lang', language);
  const title = translate_text(document.title, null);
  if (title !== document.title) document.title = title;
  if (document.body) translate_tree(document.body);
  watch_document();
}

// Start-up of every page but the overlay: the back end's language now, and
// again whenever the settings change.
export async function init_i18n() {
  let first;
  try {
    first = await invoke('language');
  } catch {
    return;
  }
  await use(first);
  await listen('settings:changed', async () => {
    let code;
    try {
      code = await invoke('language');
    } catch {
      return;
    }
    if (code !== language) await use(code);
  });
}
