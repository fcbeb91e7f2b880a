// Page translation against the small dictionaries of the test build
// (web/test-pages/public/locales).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
let locale_requests;
const pages = page_session(() => page);

async function open_translation_page() {
  locale_requests = [];
  page = await pages.open('translation.html', {
    setup: (p) => p.on('request', (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith('/locales/')) locale_requests.push(path);
    }),
  });
  // Lets the page set a text and read what the observer made of it.
  await page.evaluate(() => {
    window.shown = async (texts) => {
      const out = [];
      for (const text of texts) {
        const p = document.createElement('p');
        p.textContent = text;
        document.body.append(p);
        await new Promise((r) => setTimeout(r));
        out.push(p.textContent);
        p.remove();
      }
      return out;
    };
  });
}

const page_state = () => page.evaluate(() => ({
  lang: document.documentElement.lang,
  title: document.title,
  body: document.body.innerHTML,
  missing: [...window.__i18nMissing].sort(),
}));

test('English changes nothing, yet sources are remembered for a later language', async () => {
  await open_translation_page();
  const before_state = await page_state();
  await page.evaluate(() => tessarune.i18n.use('en'));
  assert.deepEqual(await page_state(), { ...before_state, lang: 'en' });
  assert.deepEqual(locale_requests, []);

  const out = await page.evaluate(async () => {
    document.querySelector('#heading').textContent = 'Copied';
    const p = document.createElement('p');
    p.id = 'added';
    p.innerHTML = '<span title="Close">Ready</span>';
    document.body.append(p);
    await new Promise((r) => setTimeout(r));
    const unchanged = [document.querySelector('#heading').textContent, p.innerHTML];
    await tessarune.i18n.use('de');
    return { unchanged, heading: document.querySelector('#heading').textContent, added: p.innerHTML };
  });
  assert.deepEqual(out, {
    unchanged: ['Copied', '<span title="Close">Ready</span>'],
    heading: 'Kopiert',
    added: '<span title="Schließen">Bereit</span>',
  });
});

test('German translates texts, listed attributes, patterns, parts and lists but not inputs or kept parts', async () => {
  await open_translation_page();
  await page.evaluate(() => tessarune.i18n.use('de'));
  const got = await page.evaluate(() => {
    const $ = (s) => document.querySelector(s);
    return {
      lang: document.documentElement.lang,
      title: document.title,
      heading: $('#heading').textContent,
      saved: $('#saved').textContent,
      parts: $('#parts').textContent,
      modes: $('#modes').textContent,
      frames: $('#frames').textContent,
      close: [$('#close').textContent, $('#close').title, $('#close').getAttribute('aria-label')],
      levels: [$('#levels').dataset.levels, $('#levels').dataset.notes],
      search: [$('#search').value, $('#search').getAttribute('value'), $('#search').placeholder,
        $('#search').getAttribute('aria-label')],
      notes: $('#notes').value,
      editable: [$('#editable').textContent, $('#editable').title],
      kept: $('#kept').outerHTML,
      unknown: $('#unknown').textContent,
      missing: [...window.__i18nMissing].sort(),
    };
  });
  assert.deepEqual(got, {
    lang: 'de',
    title: 'Einstellungen',
    heading: '\n      Bereich aufnehmen\n    ',
    saved: 'Gespeichert · Tessarune 2024-05-01 at 10.00.00.png',
    parts: 'Bereich · Fenster',
    modes: 'Modi: Bereich, Fenster und Vollbild',
    frames: '3 Bilder',
    close: ['Schließen', 'Schließen', 'Schließen'],
    levels: ['Niedrig|Mittel|Hoch', 'Niedrig|Hoch'],
    search: ['Search', 'Search', 'Suchen', 'Suchen'],
    notes: 'Search',
    editable: ['Search', 'Schließen'],
    kept: '<div id="kept" data-no-translate="" title="Close"><span>Search</span> <b title="Close">Close</b></div>',
    unknown: 'Nothing matches this',
    missing: ['Nothing matches this', 'Tessarune 2024-05-01 at 10.00.00.png'],
  });
  assert.deepEqual(locale_requests, ['/locales/de.json']);
});

test('German, then French, then English gives back the exact English page', async () => {
  await open_translation_page();
  const english = await page_state();
  await page.evaluate(() => tessarune.i18n.use('de'));
  await page.evaluate(() => tessarune.i18n.use('fr'));
  const french = await page.evaluate(() => ({
    heading: document.querySelector('#heading').textContent.trim(),
    close: document.querySelector('#close').title,
    modes: document.querySelector('#modes').textContent,
    frames: document.querySelector('#frames').textContent,
    levels: document.querySelector('#levels').dataset.levels,
    missing: [...window.__i18nMissing].sort(),
  }));
  assert.deepEqual(french, {
    heading: 'Capturer une zone',
    close: 'Fermer',
    modes: 'Modes : Zone, Fenêtre et Plein écran',
    frames: '3 images',
    levels: 'Faible|Moyen|Élevé',
    // The title keeps no English source: it is read from the German page.
    missing: ['Einstellungen', 'Nothing matches this', 'Tessarune 2024-05-01 at 10.00.00.png'],
  });
  await page.evaluate(() => tessarune.i18n.use('en'));
  const back = await page_state();
  assert.equal(back.lang, 'en');
  assert.equal(back.body, english.body);
  assert.deepEqual(back.missing, []);
});

test('a text the page sets after translation is translated from its new English source', async () => {
  await open_translation_page();
  await page.evaluate(() => tessarune.i18n.use('de'));
  const out = await page.evaluate(async () => {
    const tick = () => new Promise((r) => setTimeout(r));
    const heading = document.querySelector('#heading');
    const close = document.querySelector('#close');
    heading.firstChild.data = 'Full screen';
    close.textContent = 'Copied';
    close.title = 'Search';
    await tick();
    const german = [heading.textContent, close.textContent, close.title];
    await tessarune.i18n.use('fr');
    const french = [heading.textContent, close.textContent, close.title];
    await tessarune.i18n.use('en');
    return { german, french, english: [heading.textContent, close.textContent, close.title] };
  });
  assert.deepEqual(out, {
    german: ['Vollbild', 'Kopiert', 'Suchen'],
    french: ['Plein écran', 'Copié', 'Rechercher'],
    english: ['Full screen', 'Copied', 'Search'],
  });
});

test('placeholders, parts and lists in German', async () => {
  await open_translation_page();
  await page.evaluate(() => tessarune.i18n.use('de'));
  const cases = [
    ['Saved · report.png', 'Gespeichert · report.png'],
    ['Saved · 2024', 'Gespeichert · 2024'],
    ['5 frames saved to Desktop', 'Schreibtisch: 5 Bilder gespeichert'],
    ['5 frames saved to Desktop and more', 'Desktop and more: 5 Bilder gespeichert'],
    ['Frames 3 saved', 'Bilder 3 gespeichert'],
    ['Region saved', 'Bereich gespeichert'],
    ['Copy a to b to c', 'a nach b to c kopieren'],
    ['Copied · Region and Window', 'Kopiert · Bereich und Fenster'],
    ['Copied Window', 'Kopiert Fenster'],
    ['Kopiert', 'Kopiert'],
    ['Region · Window · Full screen', 'Bereich · Fenster · Vollbild'],
    ['Region · Somewhere else', 'Bereich · Somewhere else'],
    ['Modes: Region and Window', 'Modi: Bereich und Fenster'],
    ['Modes: Region, Window, and Full screen', 'Modi: Bereich, Fenster und Vollbild'],
    ['Modes: Region and Sky', 'Modi: Region and Sky'],
    ['  Capture   region ', '  Bereich aufnehmen '],
    ['Region and Window', 'Region and Window'],
  ];
  const shown = await page.evaluate((texts) => window.shown(texts), cases.map(([text]) => text));
  assert.deepEqual(shown, cases.map(([, want]) => want));
  const missing = await page.evaluate(() => [...window.__i18nMissing].sort());
  assert.deepEqual(missing, [
    'Desktop and more', 'Nothing matches this', 'Region and Sky', 'Region and Window', 'Somewhere else',
    'Tessarune 2024-05-01 at 10.00.00.png', 'b to c', 'report.png',
  ]);
});

test('Polish and Russian plural blocks choose the form by the number', async () => {
  await open_translation_page();
  await page.evaluate(() => tessarune.i18n.use('pl'));
  const polish = [
    ['1 frames', '1 klatka'],
    ['3 frames', '3 klatki'],
    ['5 frames', '5 klatek'],
    ['22 frames', '22 klatki'],
    ['1.5 frames', '1.5 klatki'],
    ['Saved · 12 frames', 'Zapisano · 12 klatek'],
  ];
  assert.deepEqual(
    await page.evaluate((texts) => window.shown(texts), polish.map(([text]) => text)),
    polish.map(([, want]) => want),
  );
  await page.evaluate(() => tessarune.i18n.use('ru'));
  const russian = [
    ['1 days', '1 день'],
    ['3 days', '3 дня'],
    ['5 days', '5 дней'],
    ['11 days', '11 дней'],
    ['21 days', '21 день'],
  ];
  assert.deepEqual(
    await page.evaluate((texts) => window.shown(texts), russian.map(([text]) => text)),
    russian.map(([, want]) => want),
  );
});

test('codes without a readable dictionary leave the page English', async () => {
  await open_translation_page();
  const english = await page_state();
  await page.evaluate(() => tessarune.i18n.use('de'));
  for (const code of ['pt-br', 'english', 'DE', 'de-de', 'xx', 'yy']) {
    await page.evaluate((c) => tessarune.i18n.use(c), code);
    const state = await page_state();
    assert.equal(state.lang, 'en', code);
    assert.equal(state.body, english.body, code);
    await page.evaluate(() => tessarune.i18n.use('de'));
  }
  // Only well-formed codes are asked for; xx.json is not JSON and yy has no file.
  assert.deepEqual(locale_requests.filter((p) => p !== '/locales/de.json'), ['/locales/xx.json', '/locales/yy.json']);
  assert.deepEqual(page.problems, ['404 /locales/yy.json']);
  page.problems.length = 0;
});

test('init_i18n follows the language of the back end', async () => {
  await open_translation_page();
  const out = await page.evaluate(async () => {
    const tick = () => new Promise((r) => setTimeout(r, 0));
    let language = 'de';
    fake_bridge.on('language', () => language);
    await tessarune.i18n.init_i18n();
    const first = [document.documentElement.lang, document.querySelector('#close').textContent];
    const listened = fake_bridge.calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event);
    language = 'fr';
    fake_bridge.emit('settings:changed', { theme: 'dark' });
    for (let i = 0; i < 1000 && document.documentElement.lang !== 'fr'; i++) await tick();
    fake_bridge.emit('settings:changed', { theme: 'light' });
    await tick();
    await tick();
    return {
      first,
      listened,
      second: [document.documentElement.lang, document.querySelector('#close').textContent],
      language_calls: fake_bridge.calls.filter((c) => c.cmd === 'language').length,
    };
  });
  assert.deepEqual(out, {
    first: ['de', 'Schließen'],
    listened: ['settings:changed'],
    second: ['fr', 'Fermer'],
    language_calls: 3,
  });
  assert.deepEqual(locale_requests, ['/locales/de.json', '/locales/fr.json']);
});

test('init_i18n stops when the first language call fails', async () => {
  await open_translation_page();
  const out = await page.evaluate(async () => {
    fake_bridge.on('language', () => {
      throw 'Settings are not available.';
    });
    await tessarune.i18n.init_i18n();
    return {
      lang: document.documentElement.lang,
      commands: fake_bridge.calls.map((c) => c.cmd),
    };
  });
  assert.deepEqual(out, { lang: 'en', commands: ['language'] });
  assert.deepEqual(locale_requests, []);
});
