// The locale files and their checker (web/scripts/check-locales.mjs).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { web_dir } from './support.mjs';

const checker = join(web_dir, 'scripts', 'check-locales.mjs');
const { check_locales, locale_codes } = await import(checker);
const product_locales = join(web_dir, 'public', 'locales');

const compact = (pairs) => `{${pairs.map(([k, v]) => `${JSON.stringify(k)}:${JSON.stringify(v)}`).join(',')}}`;

// A folder of fifteen good files; `change` may rewrite some of them.
function locale_folder(change = () => {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tessarune-locales-'));
  const plural = {
    de: '{0|one:{0} Bild|other:{0} Bilder}',
    pl: '{0|one:{0} klatka|few:{0} klatki|many:{0} klatek|other:{0} klatki}',
    ru: '{0} {0|one:кадр|few:кадра|many:кадров|other:кадра}',
  };
  for (const code of locale_codes) {
    const pairs = [
      ['Saved to {0}', `${code}: {0}`],
      ['{0} frames', plural[code] ?? `{0} ${code}`],
      ['{0} of {1}', `{1} ${code} {0}`],
      ["That key can't be part of a shortcut.", `${code}!`],
    ];
    writeFileSync(join(dir, `${code}.json`), compact(pairs));
  }
  change(dir);
  return dir;
}

function rewrite(dir, code, edit) {
  const path = join(dir, `${code}.json`);
  writeFileSync(path, edit(readFileSync(path, 'utf8')));
}

test('the product locale files pass the checker', () => {
  const run = spawnSync(process.execPath, [checker], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(check_locales(product_locales), []);
});

test('the product locale files translate every key', () => {
  const english = Object.keys(JSON.parse(readFileSync(join(product_locales, 'de.json'), 'utf8')));
  for (const code of locale_codes) {
    const dictionary = JSON.parse(readFileSync(join(product_locales, `${code}.json`), 'utf8'));
    for (const key of english) assert.notEqual(dictionary[key], key, `${code}: ${key}`);
  }
});

test('the checker finds each kind of fault', () => {
  const cases = [
    [() => {}, []],
    [(d) => rewrite(d, 'fr', (s) => s.replace('"fr: {0}"', '"fr: {0} {1}"')),
      ['fr.json: the value of "Saved to {0}" has the placeholder {1} that its key lacks']],
    [(d) => rewrite(d, 'es', (s) => s.replace('"{1} es {0}"', '"{1} es"')),
      ['es.json: the value of "{0} of {1}" drops the placeholder {0}']],
    [(d) => rewrite(d, 'it', (s) => s.replace('"it!"', '" "')),
      ['it.json: the value of "That key can\'t be part of a shortcut." is empty']],
    [(d) => rewrite(d, 'de', (s) => s.replace('one:{0} Bild|', 'one:{0} Bild|few:{0} Bilder|')),
      ['de.json: the value of "{0} frames" has the plural category "few", which de does not use (one, other)']],
    [(d) => rewrite(d, 'pl', (s) => s.replace('|other:{0} klatki}', '}')),
      ['pl.json: the value of "{0} frames" has a plural block on {0} without an "other" form']],
    [(d) => rewrite(d, 'pl', (s) => s.replace('few:{0} klatki', 'few:klatki')),
      ['pl.json: the value of "{0} frames" has the plural form "few" without the number {0}']],
    [(d) => rewrite(d, 'pl', (s) => s.replace('|other:{0} klatki}', '|other:{0} klatki')),
      ['pl.json: the value of "{0} frames" has a plural block that is not closed: {0|one:{0} klatka|few:{0} klatki|many:{0} klatek|other:{0} klatki']],
    [(d) => rewrite(d, 'ru', (s) => s.replace('one:кадр|', 'one:кадр|one:кадр|')),
      ['ru.json: the value of "{0} frames" repeats the plural category "one"']],
    [(d) => rewrite(d, 'ja', (s) => s.replace('"{0} ja"', '"{0|other}"')),
      ['ja.json: the value of "{0} frames" has a plural form without a category: "other"']],
    [(d) => rewrite(d, 'nl', (s) => {
      const [first, ...rest] = Object.entries(JSON.parse(s));
      return compact([...rest, first]);
    }),
      ['nl.json: the key "{0} frames" is out of order (de.json has "Saved to {0}" there)']],
    [(d) => rewrite(d, 'ko', (s) => s.replace(',"That key can\'t be part of a shortcut.":"ko!"', '')),
      ['ko.json: lacks the key "That key can\'t be part of a shortcut."']],
    [(d) => rewrite(d, 'tr', (s) => s.replace(/}$/, ',"Extra":"Ek"}')),
      ['tr.json: has the key "Extra" that de.json lacks']],
    [(d) => rewrite(d, 'hi', (s) => s.replace(',', ', ')), ['hi.json: is not written as compact JSON']],
    [(d) => rewrite(d, 'id', (s) => s.replace(/}$/, ',"Saved to {0}":"x {0}"}')),
      ['id.json: has the key "Saved to {0}" more than once']],
    [(d) => rewrite(d, 'zh-TW', (s) => s.slice(0, -1)), [/^zh-TW\.json: is not JSON/]],
    [(d) => rewrite(d, 'zh-CN', () => '["a"]'), ['zh-CN.json: is not a JSON object']],
    [(d) => rewrite(d, 'pt-BR', (s) => s.replace('"pt-BR!"', '7')), ['pt-BR.json: has a value that is not a string']],
    [(d) => unlinkSync(join(d, 'tr.json')), [/^tr\.json: cannot be read/]],
    [(d) => writeFileSync(join(d, 'en.json'), '{}'), ['en.json: not a locale file of a supported language']],
    [(d) => {
      for (const code of locale_codes) rewrite(d, code, (s) => s.replace('"{0} of {1}"', '"{1} of {0}"'));
    }, ['de.json: the key "{1} of {0}" does not number its placeholders {0}, {1}, ... in order']],
    [(d) => {
      for (const code of locale_codes) rewrite(d, code, (s) => s.replace('"Saved to {0}"', '"Saved  to {0}"'));
    }, ['de.json: the key "Saved  to {0}" has white space other than single spaces']],
  ];
  for (const [change, want] of cases) {
    const dir = locale_folder(change);
    try {
      const problems = check_locales(dir);
      assert.equal(problems.length, want.length, `${change}\n${problems.join('\n')}`);
      want.forEach((w, i) => (w instanceof RegExp ? assert.match(problems[i], w) : assert.equal(problems[i], w)));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});

test('the checker exits non-zero and names the problem', () => {
  const dir = locale_folder((d) => rewrite(d, 'fr', (s) => s.replace('"fr: {0}"', '"fr"')));
  try {
    const run = spawnSync(process.execPath, [checker, dir], { encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /fr\.json: the value of "Saved to \{0\}" drops the placeholder \{0\}/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
