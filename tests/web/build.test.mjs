// The page builds as the program embeds them: pages at the root, scripts and
// styles as assets/<module>-<hash>, the locale files, no inline code, and the
// product page running under the content security policy.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { files_under, launch_browser, open_page, serve, web_dir } from './support.mjs';

const locale_codes = ['de', 'es', 'fr', 'hi', 'id', 'it', 'ja', 'ko', 'nl', 'pl', 'pt-BR', 'ru', 'tr', 'zh-CN', 'zh-TW'];
const asset_name = /^assets\/(.+)-[A-Za-z0-9_-]{8}\.(js|css)$/;

let out_dir;
let product;
let test_pages;

function build(script, dir) {
  const run = spawnSync('npm', ['run', script, '--', '--outDir', dir, '--emptyOutDir'], {
    cwd: web_dir,
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, `npm run ${script} failed:\n${run.stdout}\n${run.stderr}`);
  return dir;
}

// Module names of the asset files, e.g. ["t.js", "t.css", ...].
function modules_of(files) {
  return files.filter((f) => f.startsWith('assets/')).map((f) => {
    const m = asset_name.exec(f);
    assert.ok(m, `asset name ${f}`);
    return `${m[1]}.${m[2]}`;
  }).sort();
}

// What a built page loads, in its head's order.
function page_loads(html) {
  const tags = [...html.matchAll(/<(script|link|style)\b([^>]*)>/g)];
  return tags.map(([, tag, attrs]) => {
    const attr = (name) => new RegExp(`\\b${name}="([^"]*)"`).exec(attrs)?.[1];
    if (tag === 'script') return `script ${attr('type')} ${attr('src')}`;
    if (tag === 'link') return `${attr('rel')} ${attr('href')}`;
    return 'style';
  });
}

function module_of(address) {
  return asset_name.exec(address.replace(/^\//, ''))?.[1];
}

before(() => {
  out_dir = mkdtempSync(join(tmpdir(), 'tessarune-pages-'));
  product = build('build', join(out_dir, 'product'));
  test_pages = build('build:test', join(out_dir, 'test-pages'));
});
after(() => rmSync(out_dir, { recursive: true, force: true }));

test('the product build holds the pages, their modules and the fifteen locale files', () => {
  const files = files_under(product);
  assert.deepEqual(files.filter((f) => !f.startsWith('assets/')), [
    ...locale_codes.map((c) => `locales/${c}.json`).sort(),
    'burst.html',
    'overlay.html',
    'scroll.html',
    'settings.html',
    'toast.html',
    'welcome.html',
  ].sort());
  assert.deepEqual(modules_of(files), [
    'about-section.css', 'about-section.js', 'burst.css', 'burst.js', 'close-key.css', 'close-key.js', 'color-picker.js', 'edit-chip.js', 'file-size.js',
    'focus.js', 'i18n.js', 'icons.js', 'keys-card.js', 'look.js', 'max-size.js', 'overlay.css', 'overlay.js',
    'preload-helper.js', 'scroll.css', 'scroll.js', 'send-menu.css', 'send-menu.js', 'send-section.css',
    'send-section.js', 'settings.css', 'settings.js', 'sound.js', 'src.js', 't.css', 't.js', 'theme.js', 'toast.css', 'toast.js', 'toolbar-section.js', 'welcome.css',
    'welcome.js',
  ]);
  for (const code of locale_codes) {
    assert.equal(
      readFileSync(join(product, 'locales', `${code}.json`), 'utf8'),
      readFileSync(join(web_dir, 'public', 'locales', `${code}.json`), 'utf8'),
    );
  }
});

test('the overlay page names its entry, preloads and style sheets and holds no inline code', () => {
  const html = readFileSync(join(product, 'overlay.html'), 'utf8');
  assert.match(html, /<title>Tessarune capture<\/title>/);
  const loads = page_loads(html).map((l) => l.replace(/\/assets\/\S+/, (a) => module_of(a)));
  assert.deepEqual(loads, [
    'script module overlay',
    'modulepreload preload-helper',
    'modulepreload t',
    'modulepreload src',
    'modulepreload look',
    'modulepreload focus',
    'modulepreload sound',
    'modulepreload file-size',
    'stylesheet t',
    'stylesheet overlay',
  ]);
});

test('no built page holds an inline script, style element, style attribute or handler', () => {
  for (const dir of [product, test_pages]) {
    for (const page of files_under(dir).filter((f) => f.endsWith('.html'))) {
      const html = readFileSync(join(dir, page), 'utf8');
      for (const [, attrs, body] of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)) {
        assert.match(attrs, /\btype="module"/, page);
        assert.match(attrs, /\bsrc="\/assets\/[^"]+\.js"/, page);
        assert.equal(body.trim(), '', page);
      }
      assert.doesNotMatch(html, /<style\b/, page);
      assert.doesNotMatch(html, /\sstyle=|\son[a-z]+=/, page);
    }
  }
});

test('every shared module is a chunk of its own, named after it', () => {
  const files = files_under(test_pages);
  const modules = modules_of(files);
  const shared = ['t', 'i18n', 'src', 'look', 'theme', 'focus', 'icons', 'close-key', 'preload-helper'];
  for (const name of shared) assert.equal(modules.filter((m) => m === `${name}.js`).length, 1, name);
  for (const name of ['t.css', 'close-key.css']) assert.equal(modules.filter((m) => m === name).length, 1, name);

  const loads = page_loads(readFileSync(join(test_pages, 'modules.html'), 'utf8'))
    .map((l) => l.replace(/\/assets\/\S+/, (a) => module_of(a)));
  assert.equal(loads[0], 'script module modules');
  assert.deepEqual(
    loads.filter((l) => l.startsWith('modulepreload')).map((l) => l.split(' ')[1]).sort(),
    [...shared, 'harness'].sort(),
  );
  assert.deepEqual(loads.filter((l) => l.startsWith('stylesheet')), ['stylesheet t', 'stylesheet close-key']);

  // The framework's runtime sits in close-key and nowhere else.
  const code = (name) => readFileSync(join(test_pages, files.find((f) => module_of(f) === name && f.endsWith('.js'))), 'utf8');
  assert.match(code('close-key'), /attachShadow/);
  for (const name of shared.filter((n) => n !== 'close-key')) assert.doesNotMatch(code(name), /attachShadow/, name);
});

test('the overlay page runs under the policy and loads its language on demand', async (t) => {
  const server = await serve(product);
  const chromium = await launch_browser();
  t.after(async () => {
    await chromium.close();
    await server.close();
  });
  const bridge_answering = (language) => (p) => p.addInitScript((language) => {
    window.__TESSARUNE_BRIDGE__ = {
      invoke: async (cmd) => {
        if (cmd === 'language' && language !== null) return language;
        throw `No command ${cmd} here.`;
      },
      transformCallback: () => 1,
      unregisterCallback: () => {},
    };
  }, language);

  for (const language of ['de', 'en', null]) {
    const requests = [];
    const page = await open_page(chromium.browser, server, 'overlay.html', {
      ready: false,
      setup: async (p) => {
        p.on('request', (r) => requests.push(new URL(r.url()).pathname));
        await bridge_answering(language)(p);
      },
    });
    await page.waitForLoadState('load');
    if (language === 'de') await page.waitForFunction(() => document.documentElement.lang === 'de');
    const state = await page.evaluate(async () => {
      await new Promise((r) => setTimeout(r, 0));
      const style = getComputedStyle(document.documentElement);
      return {
        lang: document.documentElement.lang,
        lime: style.getPropertyValue('--ts-lime').trim(),
        background: getComputedStyle(document.body).backgroundColor,
        hints: document.querySelector('.hints')?.textContent ?? null,
        violations: window.__violations,
      };
    });
    assert.deepEqual(state, {
      lang: language === 'de' ? 'de' : 'en',
      lime: '#d4ff3f',
      background: 'rgba(0, 0, 0, 0)',
      hints: language === 'de'
        ? 'ZiehenBereich auswählenSGröße eingebenLeertasteNächster Modus⏎Ganzen Bildschirm kopieren?Alle TastenkürzelEscAbbrechen'
        : 'DragSelect an areaSType a sizeSpaceNext mode⏎Copy whole screen?All shortcutsEscCancel',
      violations: [],
    }, String(language));
    const on_demand = requests.filter((p) => p.startsWith('/locales/') || module_of(p) === 'i18n');
    assert.deepEqual(on_demand.map((p) => module_of(p) ?? p),
      language === 'de' ? ['i18n', '/locales/de.json'] : [], String(language));
    assert.deepEqual(page.problems, [], String(language));
    await page.close_all();
  }
});

// The built overlay page, served and loaded in a browser that goes with the test.
async function policy_page(t) {
  const server = await serve(product);
  const chromium = await launch_browser();
  t.after(async () => {
    await chromium.close();
    await server.close();
  });
  const page = await open_page(chromium.browser, server, 'overlay.html', { ready: false });
  await page.waitForLoadState('load');
  return page;
}

test('the policy refuses a script the page did not ship', async (t) => {
  const page = await policy_page(t);
  const out = await page.evaluate(async () => {
    const s = document.createElement('script');
    s.textContent = 'window.inline_ran = true;';
    document.head.append(s);
    await new Promise((r) => setTimeout(r, 0));
    return { ran: window.inline_ran === true, violations: window.__violations };
  });
  assert.equal(out.ran, false);
  assert.deepEqual(out.violations.map((v) => v.split(' ')[0]), ['script-src-elem']);
  page.problems.length = 0;
  await page.close_all();
});

test('the policy refuses plug-in content, a base address and a form submission', async (t) => {
  const page = await policy_page(t);
  const address = page.url();
  const out = await page.evaluate(async () => {
    const base = document.createElement('base');
    base.href = 'https://example.invalid/';
    document.head.append(base);
    const object = document.createElement('object');
    object.data = '/overlay.html';
    document.body.append(object);
    const form = document.createElement('form');
    form.action = '/overlay.html';
    form.method = 'post';
    document.body.append(form);
    form.submit();
    // The reports come as the engine gets to each element: wait for all three, or give up.
    for (let waited = 0; (window.__violations?.length ?? 0) < 3 && waited < 5000; waited += 50) {
      await new Promise((r) => setTimeout(r, 50));
    }
    return { base: document.baseURI, violations: window.__violations };
  });
  assert.equal(out.base, address);
  assert.deepEqual(out.violations.map((v) => v.split(' ')[0]).sort(), ['base-uri', 'form-action', 'object-src']);
  assert.equal(page.url(), address);
  page.problems.length = 0;
  await page.close_all();
});
