#!/usr/bin/env node
// Checks the locale dictionaries: one compact JSON object per language, every
// file with the same keys in the same order, each value keeping the
// placeholders of its key, and plural blocks that name the language's plural
// categories.
//
//   node scripts/check-locales.mjs [folder]      (default: public/locales)
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const locale_codes = [
  'de', 'es', 'fr', 'hi', 'id', 'it', 'ja', 'ko', 'nl', 'pl', 'pt-BR', 'ru', 'tr', 'zh-CN', 'zh-TW',
];

const max_placeholders = 4;

// The keys and values of a flat JSON object of strings, in file order.
// Returns {pairs} or {error}.
function read_pairs(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    return { error: `is not JSON (${e.message})` };
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return { error: 'is not a JSON object' };
  // In a flat object of strings the string tokens alternate key, value.
  const tokens = [...text.matchAll(/"(?:[^"\\]|\\.)*"/g)].map((m) => JSON.parse(m[0]));
  const count = Object.keys(parsed).length;
  if (Object.values(parsed).some((v) => typeof v !== 'string') || tokens.length % 2 !== 0) {
    return { error: 'has a value that is not a string' };
  }
  const pairs = [];
  for (let i = 0; i < tokens.length; i += 2) pairs.push([tokens[i], tokens[i + 1]]);
  const seen = new Set();
  const duplicates = [];
  for (const [key] of pairs) {
    if (seen.has(key)) duplicates.push(key);
    seen.add(key);
  }
  if (pairs.length - duplicates.length !== count) return { error: 'cannot be read as a flat object of texts' };
  return { pairs, duplicates };
}

function compact(pairs) {
  return `{${pairs.map(([k, v]) => `${JSON.stringify(k)}:${JSON.stringify(v)}`).join(',')}}`;
}

export function key_problems(key) {
  const problems = [];
  if (key !== key.trim()) problems.push('has leading or trailing white space');
  if (/\s\s|[^\S ]/.test(key.trim())) problems.push('has white space other than single spaces');
  const numbers = [...key.matchAll(/\{(\d+)\}/g)].map((m) => Number(m[1]));
  if (numbers.length > max_placeholders) problems.push(`has more than ${max_placeholders} placeholders`);
  if (numbers.some((n, i) => n !== i)) problems.push('does not number its placeholders {0}, {1}, ... in order');
  return problems;
}

// Splits a value into text, placeholders and plural blocks.
// Returns {parts} or {error}; a block is {block: n, forms: [{category, parts}]}.
function parse_value(value) {
  const parts = [];
  let i = 0;
  while (i < value.length) {
    const rest = value.slice(i);
    const simple = /^\{(\d+)\}/.exec(rest);
    if (simple) {
      parts.push({ placeholder: Number(simple[1]) });
      i += simple[0].length;
      continue;
    }
    const block = /^\{(\d+)\|/.exec(rest);
    if (block) {
      let depth = 0;
      let end = -1;
      for (let j = i; j < value.length; j++) {
        if (value[j] === '{') depth++;
        else if (value[j] === '}' && --depth === 0) {
          end = j;
          break;
        }
      }
      if (end < 0) return { error: `has a plural block that is not closed: ${rest}` };
      const body = value.slice(i + block[0].length, end);
      const forms = [];
      let level = 0;
      let from = 0;
      const bodies = [];
      for (let j = 0; j < body.length; j++) {
        if (body[j] === '{') level++;
        else if (body[j] === '}') level--;
        else if (body[j] === '|' && level === 0) {
          bodies.push(body.slice(from, j));
          from = j + 1;
        }
      }
      bodies.push(body.slice(from));
      for (const form of bodies) {
        const colon = form.indexOf(':');
        if (colon < 0) return { error: `has a plural form without a category: "${form}"` };
        const inner = parse_value(form.slice(colon + 1));
        if (inner.error) return inner;
        forms.push({ category: form.slice(0, colon), parts: inner.parts });
      }
      parts.push({ block: Number(block[1]), forms });
      i = end + 1;
      continue;
    }
    parts.push({ text: value[i] });
    i++;
  }
  return { parts };
}

function placeholders_in(parts, into = new Set()) {
  for (const part of parts) {
    if ('placeholder' in part) into.add(part.placeholder);
    if ('block' in part) for (const form of part.forms) placeholders_in(form.parts, into);
  }
  return into;
}

function blocks_in(parts, into = []) {
  for (const part of parts) {
    if ('block' in part) {
      into.push(part);
      for (const form of part.forms) blocks_in(form.parts, into);
    }
  }
  return into;
}

export function value_problems(key, value, code) {
  if (value.trim() === '') return ['is empty'];
  const parsed = parse_value(value);
  if (parsed.error) return [parsed.error];
  const problems = [];
  const wanted = new Set([...key.matchAll(/\{(\d+)\}/g)].map((m) => Number(m[1])));
  const used = placeholders_in(parsed.parts);
  for (const n of wanted) if (!used.has(n)) problems.push(`drops the placeholder {${n}}`);
  for (const n of used) if (!wanted.has(n)) problems.push(`has the placeholder {${n}} that its key lacks`);
  const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
  const outside = new Set(parsed.parts.filter((p) => 'placeholder' in p).map((p) => p.placeholder));
  for (const block of blocks_in(parsed.parts)) {
    if (!wanted.has(block.block)) problems.push(`has a plural block on {${block.block}} that its key lacks`);
    const seen = new Set();
    for (const form of block.forms) {
      if (!categories.includes(form.category)) {
        problems.push(`has the plural category "${form.category}", which ${code} does not use (${categories.join(', ')})`);
      }
      if (seen.has(form.category)) problems.push(`repeats the plural category "${form.category}"`);
      seen.add(form.category);
      if (!outside.has(block.block) && !placeholders_in(form.parts).has(block.block)) {
        problems.push(`has the plural form "${form.category}" without the number {${block.block}}`);
      }
    }
    if (!seen.has('other')) problems.push(`has a plural block on {${block.block}} without an "other" form`);
  }
  return problems;
}

// Every problem of the locale folder, one sentence each; empty when all is well.
export function check_locales(dir) {
  const problems = [];
  const expected = new Set(locale_codes.map((c) => `${c}.json`));
  for (const name of readdirSync(dir).sort()) {
    if (!expected.has(name)) problems.push(`${name}: not a locale file of a supported language`);
  }
  let reference = null;
  let reference_name = '';
  for (const code of locale_codes) {
    const name = `${code}.json`;
    let text;
    try {
      text = readFileSync(join(dir, name), 'utf8');
    } catch (e) {
      problems.push(`${name}: cannot be read (${e.code ?? e.message})`);
      continue;
    }
    const read = read_pairs(text);
    if (read.error) {
      problems.push(`${name}: ${read.error}`);
      continue;
    }
    const { pairs } = read;
    for (const key of read.duplicates) problems.push(`${name}: has the key "${key}" more than once`);
    if (text.replace(/\n$/, '') !== compact(pairs)) problems.push(`${name}: is not written as compact JSON`);
    for (const [key, value] of pairs) {
      if (!reference) for (const p of key_problems(key)) problems.push(`${name}: the key "${key}" ${p}`);
      for (const p of value_problems(key, value, code)) problems.push(`${name}: the value of "${key}" ${p}`);
    }
    const keys = [...new Set(pairs.map(([k]) => k))];
    if (!reference) {
      reference = keys;
      reference_name = name;
      continue;
    }
    const have = new Set(keys);
    const want = new Set(reference);
    for (const k of reference) if (!have.has(k)) problems.push(`${name}: lacks the key "${k}"`);
    for (const k of keys) if (!want.has(k)) problems.push(`${name}: has the key "${k}" that ${reference_name} lacks`);
    const common = keys.filter((k) => want.has(k));
    const order = reference.filter((k) => have.has(k));
    const at = common.findIndex((k, i) => k !== order[i]);
    if (at >= 0) problems.push(`${name}: the key "${common[at]}" is out of order (${reference_name} has "${order[at]}" there)`);
  }
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const dir = resolve(process.argv[2] ?? fileURLToPath(new URL('../public/locales', import.meta.url)));
  const problems = check_locales(dir);
  for (const p of problems) console.error(p);
  if (problems.length > 0) {
    console.error(`${problems.length} problem(s) in ${dir}`);
    process.exit(1);
  }
  console.log(`${locale_codes.length} locale files in ${dir}: same keys, placeholders and plural blocks`);
}
