// Design tokens, looks, theme, focus, icons, the switch style and loading a
// module on demand.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

const look_variables = [
  '--ov-fill', '--ov-solid', '--ov-border', '--ov-highlight', '--ov-text', '--ov-muted', '--ov-icon',
  '--ov-hover', '--ov-active', '--ov-active-icon', '--ov-divider', '--ov-key', '--ov-ring', '--ov-ring-outer',
];

test('apply_look sets the fourteen variables of the named look, light frosted for any other name', async () => {
  page = await pages.open('modules.html');
  const cases = [
    ['light-frosted', 'lightFrosted'],
    ['dark-frosted', 'darkFrosted'],
    ['dark', 'dark'],
    ['neon', 'lightFrosted'],
    ['darkFrosted', 'lightFrosted'],
  ];
  for (const [name, key] of cases) {
    const out = await page.evaluate(([name, key, variables]) => {
      const answer = tessarune.look.apply_look(name);
      const root = document.documentElement;
      return {
        same_set: answer === tessarune.src.toolbarLooks[key],
        look: root.dataset.look,
        variables: variables.map((v) => root.style.getPropertyValue(v)),
        expected: Object.values(tessarune.src.toolbarLooks[key]),
      };
    }, [name, key, look_variables]);
    assert.equal(out.same_set, true, name);
    assert.equal(out.look, name);
    assert.deepEqual(out.variables, out.expected, name);
  }
  const dark_frosted = await page.evaluate(() => {
    tessarune.look.apply_look('dark-frosted');
    const style = getComputedStyle(document.documentElement);
    return [style.getPropertyValue('--ov-active-icon'), style.getPropertyValue('--ov-ring')];
  });
  assert.deepEqual(dark_frosted, ['#D4FF3F', 'rgba(28, 28, 32, 0.9)']);
});

test('step_focus wraps around and answers -1 for nothing to focus', async () => {
  page = await pages.open('modules.html');
  const cases = [
    [[3, 3, false], 0],
    [[-1, 4, true], 3],
    [[0, 4, true], 3],
    [[2, 0, false], -1],
    [[0, -2, true], -1],
    [[0, 4, false], 1],
    [[3, 4, false], 0],
    [[2, 4, true], 1],
    [[-1, 4, false], 0],
    [[9, 4, true], 3],
    [[0, 1, false], 0],
    [[0, 1, true], 0],
  ];
  const got = await page.evaluate((args) => args.map((a) => tessarune.focus.step_focus(...a)), cases.map(([a]) => a));
  assert.deepEqual(got, cases.map(([, want]) => want));
});

test('the colour function and the style sheet carry the script tokens', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(() => {
    const { rgba, colorTokens, swatchColors, fontTokens } = tessarune.src;
    const style = getComputedStyle(document.documentElement);
    const css = (name) => style.getPropertyValue(name).trim();
    let refused;
    try {
      rgba('#FFF', 1);
    } catch (e) {
      refused = e.message;
    }
    return {
      colours: [rgba('#FF6B5B', 0.5), rgba('#15161a', 1), rgba('#000000', 0)],
      refused,
      swatches: Object.entries(swatchColors).map(([name, hex]) => [css(`--ts-${name}`), hex.toLowerCase()]),
      tokens: ['lime', 'ink', 'inkSoft', 'paper', 'line', 'onGlass'].map((name) => [
        css(`--ts-${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`),
        colorTokens[name].toLowerCase(),
      ]),
      font: [css('--ts-font').replaceAll('"', "'"), fontTokens.family],
    };
  });
  assert.deepEqual(out.colours, ['rgb(255 107 91 / 0.5)', 'rgb(21 22 26 / 1)', 'rgb(0 0 0 / 0)']);
  assert.match(out.refused, /# and six hex digits/);
  for (const [css, token] of [...out.swatches, ...out.tokens, out.font]) assert.equal(css, token);
});

test('the theme attribute picks the surfaces, light staying light under a dark system', async () => {
  const cases = [
    // system scheme, settings answer, data-theme, surface background
    ['dark', { theme: 'light' }, 'light', '#f4f4f5'],
    ['dark', { theme: 'system' }, 'system', '#111113'],
    ['dark', { theme: 'dark' }, 'dark', '#111113'],
    ['dark', null, 'system', '#111113'],
    ['light', { theme: 'dark' }, 'dark', '#111113'],
    ['light', { theme: 'system' }, 'system', '#f4f4f5'],
    ['light', null, 'system', '#f4f4f5'],
  ];
  for (const [scheme, answer, attribute, background] of cases) {
    page = await pages.open('modules.html', { color_scheme: scheme });
    const out = await page.evaluate(async (answer) => {
      fake_bridge.on('get_settings', () => {
        if (answer === null) throw 'Settings are not available.';
        return answer;
      });
      await tessarune.theme.apply_theme();
      const style = getComputedStyle(document.documentElement);
      return [document.documentElement.dataset.theme, style.getPropertyValue('--ts-surface-bg').trim()];
    }, answer);
    assert.deepEqual(out, [attribute, background], `${scheme} ${JSON.stringify(answer)}`);
    await page.close_all();
  }
  page = await pages.open('modules.html');
});

test('reduced motion shortens the motion tokens', async () => {
  page = await pages.open('modules.html');
  const read = () => page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return ['--ts-hover', '--ts-move'].map((p) => style.getPropertyValue(p).trim());
  });
  assert.deepEqual(await read(), ['.14s', '.34s']);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.deepEqual(await read(), ['1ms', '1ms']);
});

test('a switch is a 38 by 22 track whose knob slides 16 px when on', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(() => ['#off', '#on'].map((id) => {
    const el = document.querySelector(id);
    const s = getComputedStyle(el);
    const knob = getComputedStyle(el, '::before');
    return {
      box: [s.width, s.height, s.borderTopLeftRadius],
      background: s.backgroundColor,
      ring: s.boxShadow,
      knob: [knob.width, knob.height, knob.top, knob.left, knob.backgroundColor, knob.transform],
    };
  }));
  assert.deepEqual(out, [
    {
      box: ['38px', '22px', '11px'],
      background: 'rgb(212, 212, 216)',
      ring: 'rgb(113, 113, 122) 0px 0px 0px 1.5px inset',
      knob: ['16px', '16px', '3px', '3px', 'rgb(244, 244, 245)', 'none'],
    },
    {
      box: ['38px', '22px', '11px'],
      background: 'rgb(21, 22, 26)',
      ring: 'rgb(21, 22, 26) 0px 0px 0px 1.5px inset',
      knob: ['16px', '16px', '3px', '3px', 'rgb(244, 244, 245)', 'matrix(1, 0, 0, 1, 16, 0)'],
    },
  ]);
});

test('app icons are asked for once per id, failures included', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 2;
    const png = await new Promise((r) => canvas.toBlob(r, 'image/png')).then((b) => b.arrayBuffer());
    fake_bridge.on('app_icon', ({ id }) => {
      if (id !== 'claude') throw 'No icon for this app.';
      return png;
    });
    const { app_icon_url, show_app_icon } = tessarune.icons;
    const first = app_icon_url('claude');
    const same = first === app_icon_url('claude');
    const url = await first;
    const missing = [await app_icon_url('paint'), await app_icon_url('paint')];
    const fallback = document.createElement('span');
    fallback.textContent = 'P';
    const shown = [await show_app_icon(document.querySelector('#icon'), 'claude'), await show_app_icon(fallback, 'paint')];
    const icon = document.querySelector('#icon');
    const img = icon.firstElementChild;
    return {
      same,
      url: url.startsWith('blob:'),
      missing,
      shown,
      icon: [icon.childNodes.length, img.tagName, img.alt, img.decoding, img.src === url, icon.className],
      fallback: [fallback.innerHTML, fallback.className],
      asked: fake_bridge.calls.map((c) => [c.cmd, c.args.id]),
    };
  });
  assert.deepEqual(out, {
    same: true,
    url: true,
    missing: [null, null],
    shown: [true, false],
    icon: [1, 'IMG', '', 'async', true, 'has-icon'],
    fallback: ['P', ''],
    asked: [['app_icon', 'claude'], ['app_icon', 'paint']],
  });
});

test('a module loaded on demand brings its style sheet; a style sheet that fails stops the import', async () => {
  page = await pages.open('modules.html');
  const loaded = await page.evaluate(async () => {
    const module = await tessarune.load_lazy();
    const sheets = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname);
    return { loaded: module.loaded, lazy_sheets: sheets.filter((p) => /^\/assets\/lazy-[\w-]{8}\.css$/.test(p)).length };
  });
  assert.deepEqual(loaded, { loaded: true, lazy_sheets: 1 });
  await page.close_all();

  for (const cancel of [false, true]) {
    page = await pages.open('modules.html', {
      setup: (p) => p.route(/\/assets\/lazy-[\w-]{8}\.css$/, (route) => route.abort()),
    });
    const out = await page.evaluate(async (cancel) => {
      const events = [];
      window.addEventListener('vite:preloadError', (e) => {
        events.push([e.cancelable, e.payload.message]);
        if (cancel) e.preventDefault();
      });
      const result = await tessarune.load_lazy().then((m) => `loaded ${m.loaded}`, (e) => e.message);
      return { result, events };
    }, cancel);
    const css = /^Unable to preload CSS for \/assets\/lazy-[\w-]{8}\.css$/;
    assert.equal(out.events.length, 1);
    assert.equal(out.events[0][0], true);
    assert.match(out.events[0][1], css);
    if (cancel) assert.equal(out.result, 'loaded true');
    else assert.match(out.result, css);
    if (!cancel) await page.close_all();
  }
});
