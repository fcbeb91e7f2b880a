// The burst review page (burst.html) over the stand-in bridge: loading the
// burst with six thumbnail loaders, the picking rules (click, Shift ranges,
// Select all and Clear, Ctrl+A, Escape), saving and the GIF's one-frame rule,
// and the large view: stepping clamped at the ends and a late frame of one
// the user has left never shown.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { page_session, web_dir } from './support.mjs';

let page;
const pages = page_session(() => page);

const folder = '~/Pictures/Tessarune';
const info = (count) => ({
  count, width: 320, height: 200, times: Array.from({ length: count }, (_, i) => i * 500), folder,
});

// Opens the page over a burst of `count` frames. Thumbnails and frames are
// PNGs made in the page, frame i (i + 1) pixels wide, so the shown one can be
// told apart; `hold` keeps the answers of burst_thumb and burst_frame until
// the test lets them go (window.release(kind, index)).
async function open_burst({ count = 12, fail_info = null, language = 'en', hold = false } = {}) {
  const setup = async (p) => {
    await p.route('**/locales/*.json', (route) => route.fulfill({
      contentType: 'application/json',
      body: readFileSync(join(web_dir, 'public', 'locales', new URL(route.request().url()).pathname.split('/').pop())),
    }));
  };
  page = await pages.open('burst-page.html', { bridge: true, setup });
  await page.setViewportSize({ width: 920, height: 640 });
  await page.evaluate(async ({ info, fail_info, language, hold }) => {
    const png = async (w) => {
      const canvas = new OffscreenCanvas(w, 1);
      canvas.getContext('2d').fillRect(0, 0, w, 1);
      return (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer();
    };
    window.in_flight = { burst_thumb: 0 };
    window.most_in_flight = 0;
    window.held = [];
    window.release = (kind, index) => {
      const at = window.held.findIndex((h) => h.kind === kind && h.index === index);
      const [entry] = window.held.splice(at, 1);
      entry.go();
    };
    const answer = (kind) => async ({ index }) => {
      if (kind === 'burst_thumb') {
        window.most_in_flight = Math.max(window.most_in_flight, ++window.in_flight.burst_thumb);
      }
      try {
        if (hold) await new Promise((go) => window.held.push({ kind, index, go }));
        return await png(index + 1);
      } finally {
        if (kind === 'burst_thumb') window.in_flight.burst_thumb--;
      }
    };
    fake_bridge.on('language', () => language);
    fake_bridge.on('get_settings', () => ({ theme: 'dark' }));
    fake_bridge.on('burst_info', () => {
      if (fail_info) throw fail_info;
      return info;
    });
    fake_bridge.on('burst_thumb', answer('burst_thumb'));
    fake_bridge.on('burst_frame', answer('burst_frame'));
    fake_bridge.on('burst_copy', () => null);
    fake_bridge.on('burst_reveal', () => null);
    fake_bridge.on('close_burst', () => null);
    fake_bridge.on('burst_save', () => ({ path: '/home/u/Pictures/Tessarune/b', folder: '~/Pictures/Tessarune/b' }));
    fake_bridge.on('burst_save_gif', () => ({ path: '/home/u/Pictures/Tessarune/b.gif', folder: '~/Pictures/Tessarune' }));
    await tessarune.start();
  }, { info: info(count), fail_info, language, hold });
}

const state = () => page.evaluate(() => {
  const q = (s) => document.querySelector(s);
  return {
    meta: q('.meta').textContent,
    picked: [...document.querySelectorAll('.tile')].flatMap((t, i) => (t.getAttribute('aria-pressed') === 'true' ? [i] : [])),
    select_all: q('.select-all').textContent,
    copy: { disabled: q('.copy').disabled, title: q('.copy').title },
    save: { text: q('.save').textContent, title: q('.save').title },
    gif: q('.gif').title,
    status: q('.status').hidden ? null : q('.status-text').textContent,
    reveal: !q('.reveal').hidden,
  };
});

const calls = (cmd) => page.evaluate((cmd) => fake_bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args), cmd);
const tile = (i) => page.locator('.tile').nth(i);
const settle = () => page.evaluate(() => new Promise((r) => setTimeout(r, 0)));

test('the page loads every frame as a tile, six thumbnails at a time', async () => {
  await open_burst({ count: 12, hold: true });
  assert.equal(await page.locator('.tile').count(), 12);
  await page.waitForFunction(() => window.held.length === 6);
  assert.equal(await page.evaluate(() => window.most_in_flight), 6);
  for (let i = 0; i < 12; i++) {
    await page.waitForFunction((i) => window.held.some((h) => h.index === i), i);
    await page.evaluate((i) => window.release('burst_thumb', i), i);
  }
  await page.waitForFunction(() => [...document.querySelectorAll('.thumb')].every((img) => img.src.startsWith('blob:')));
  assert.equal(await page.evaluate(() => window.most_in_flight), 6);
  assert.deepEqual((await calls('burst_thumb')).map((a) => a.index), [...Array(12).keys()]);
  const first = await page.evaluate(() => {
    const t = document.querySelectorAll('.tile')[3];
    return {
      label: t.getAttribute('aria-label'), title: t.title, caption: t.querySelector('.caption').textContent,
      ratio: t.querySelector('.thumb').style.aspectRatio, theme: document.documentElement.dataset.theme,
      hint: document.querySelector('.hint').textContent,
      grid: document.querySelector('.grid').getAttribute('aria-label'),
    };
  });
  assert.deepEqual(first, {
    label: 'Frame 4, 1.5 s', title: 'Frame 4 · 1.5 s. Double-click to view', caption: '41.5 s',
    ratio: '320 / 200', theme: 'dark',
    hint: 'Click to pick · Shift-click for a range · Double-click or V to view · Ctrl+A all',
    grid: 'Frames. Click to pick; double-click or press V to view.',
  });
  assert.deepEqual(await state(), {
    meta: `12 frames · 320 × 200`, picked: [], select_all: 'Select all',
    copy: { disabled: true, title: 'Pick one frame to copy it' },
    save: { text: 'Save all', title: `Into a new folder in ${folder}` },
    gif: `Every frame, looping at the pace they were taken, into ${folder}`, status: null, reveal: false,
  });
});

test('a failing burst_info shows its text in the meta line and builds nothing', async () => {
  await open_burst({ fail_info: 'These frames are gone. Take the burst again.' });
  assert.equal((await state()).meta, 'These frames are gone. Take the burst again.');
  assert.equal(await page.locator('.tile').count(), 0);
  assert.deepEqual(await calls('burst_thumb'), []);
});

test('clicks toggle, Shift-clicks add ranges from the anchor and never remove', async () => {
  await open_burst({ count: 12 });
  // Each step: the tile clicked (1-based), with Shift or not, and the frames picked after it.
  const steps = [
    [1, false, [0]],
    [3, false, [0, 2]],
    [7, true, [0, 2, 3, 4, 5, 6]],
    [10, true, [0, 2, 3, 4, 5, 6, 7, 8, 9]],
    [4, false, [0, 2, 4, 5, 6, 7, 8, 9]],
    [2, true, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [12, false, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11]],
  ];
  for (const [n, shift, picked] of steps) {
    await tile(n - 1).click({ modifiers: shift ? ['Shift'] : [] });
    assert.deepEqual((await state()).picked, picked, `after ${shift ? 'Shift-' : ''}clicking ${n}`);
  }
  const s = await state();
  assert.equal(s.meta, '12 frames · 320 × 200 · 11 picked');
  assert.deepEqual(s.save, { text: 'Save 11 picked', title: `Into a new folder in ${folder}` });
  assert.equal(s.gif, `The 11 picked frames, looping at the pace they were taken, into ${folder}`);
  assert.equal(s.select_all, 'Select all');
});

test('Select all picks every frame and then reads Clear; Ctrl+A never clears; Escape clears', async () => {
  await open_burst({ count: 5 });
  await tile(1).click();
  await page.click('.select-all');
  assert.deepEqual((await state()).picked, [0, 1, 2, 3, 4]);
  assert.equal((await state()).select_all, 'Clear');
  await page.click('.select-all');
  assert.deepEqual((await state()).picked, []);
  assert.equal((await state()).select_all, 'Select all');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Control+A');
  assert.deepEqual((await state()).picked, [0, 1, 2, 3, 4]);
  assert.equal(await page.evaluate(() => getSelection().toString()), '', 'the default select-all was suppressed');
  await page.keyboard.press('Escape');
  assert.deepEqual((await state()).picked, []);
});

test('one picked frame enables Copy; Ctrl+C copies it', async () => {
  await open_burst({ count: 4 });
  await tile(2).click();
  assert.deepEqual((await state()).copy, { disabled: false, title: 'Copy · Ctrl+C' });
  await page.keyboard.press('Control+C');
  await page.waitForFunction(() => document.querySelector('.status-text').textContent !== '');
  assert.deepEqual(await calls('burst_copy'), [{ index: 2 }]);
  assert.equal((await state()).status, 'Frame 3 copied to clipboard');
  await tile(3).click();
  assert.equal((await state()).copy.disabled, true);
  await page.keyboard.press('Control+C');
  await settle();
  assert.equal((await calls('burst_copy')).length, 1, 'two picked: Ctrl+C copies nothing');
});

test('saving sends the sorted picks or none, and a GIF needs two frames or none', async () => {
  await open_burst({ count: 12 });
  await page.keyboard.press('Control+S');
  await page.waitForFunction(() => !document.querySelector('.status').hidden);
  assert.deepEqual(await calls('burst_save'), [{ indices: [] }]);
  assert.deepEqual(await state().then((s) => [s.status, s.reveal]), ['12 frames saved to ~/Pictures/Tessarune/b', true]);

  await tile(5).click();
  await page.click('.gif');
  assert.deepEqual(await state().then((s) => [s.status, s.reveal]),
    ['Pick two or more frames for a GIF, or none for all of them.', false]);
  assert.deepEqual(await calls('burst_save_gif'), []);

  await page.click('.save');
  await page.waitForFunction(() => document.querySelector('.status-text').textContent.startsWith('1 frame'));
  assert.equal((await state()).status, '1 frame saved to ~/Pictures/Tessarune/b');

  await tile(1).click();
  await page.click('.gif');
  await page.waitForFunction(() => document.querySelector('.status-text').textContent.startsWith('GIF'));
  assert.deepEqual(await calls('burst_save_gif'), [{ indices: [1, 5] }]);
  assert.equal((await state()).status, `GIF saved to ${folder}`);
  await page.click('.reveal');
  await settle();
  assert.equal((await calls('burst_reveal')).length, 1);

  await page.click('.select-all');
  await page.click('.select-all');
  await page.click('.gif');
  await page.waitForFunction(() => fake_bridge.calls.filter((c) => c.cmd === 'burst_save_gif').length === 2);
  assert.deepEqual((await calls('burst_save_gif'))[1], { indices: [] });
});

const view = () => page.evaluate(() => {
  const v = document.querySelector('.view');
  const image = v.querySelector('.view-image');
  return {
    open: !v.hidden, meta: v.querySelector('.view-meta').textContent, pick: v.querySelector('.view-pick').textContent,
    shown_width: image.hidden ? null : image.naturalWidth, grid_inert: document.querySelector('.grid').inert,
    focus: document.activeElement?.className ?? null,
  };
});

test('the large view steps between frames and stays at either end', async () => {
  await open_burst({ count: 3 });
  await tile(1).dblclick();
  await page.waitForFunction(() => !document.querySelector('.view-image').hidden);
  const opened = await view();
  assert.equal(opened.open, true);
  assert.equal(opened.meta, 'Frame 2 of 3 · 0.5 s');
  assert.equal(opened.shown_width, 2);
  assert.equal(opened.grid_inert, true);
  assert.equal(opened.focus, 'view-close');
  // Each key and the frame (1-based) the view shows after it.
  for (const [key, n] of [['ArrowRight', 3], ['ArrowRight', 3], ['ArrowLeft', 2], ['ArrowLeft', 1], ['ArrowLeft', 1]]) {
    await page.keyboard.press(key);
    await page.waitForFunction((n) => document.querySelector('.view-image').naturalWidth === n
      && !document.querySelector('.view-image').hidden, n);
    assert.match((await view()).meta, new RegExp(`^Frame ${n} of 3 · `), `${key} to ${n}`);
  }
  // Space picks the viewed frame while no button has the focus; on a button it presses it.
  await page.locator('.view-image').click();
  await page.keyboard.press('Space');
  assert.deepEqual([(await view()).pick, (await state()).picked], ['Picked ✓', [0]]);
  await page.focus('.view-pick');
  await page.keyboard.press('Space');
  assert.deepEqual([(await view()).pick, (await state()).picked], ['Pick', []]);
  await page.keyboard.press('Space');
  assert.deepEqual([(await view()).pick, (await state()).picked], ['Picked ✓', [0]]);
  await page.keyboard.press('Escape');
  const closed = await view();
  assert.deepEqual([closed.open, closed.grid_inert, closed.focus], [false, false, 'tile']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), '0');
  // V on the focused tile opens the view again on it.
  await page.keyboard.press('v');
  await page.waitForFunction(() => !document.querySelector('.view').hidden);
  assert.match((await view()).meta, /^Frame 1 of 3/);
});

test('Tab in the large view moves between its buttons and wraps', async () => {
  await open_burst({ count: 3 });
  await tile(0).dblclick();
  await page.waitForFunction(() => !document.querySelector('.view').hidden);
  const order = [];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.className));
  }
  assert.deepEqual(order, ['view-prev', 'view-next', 'view-pick', 'view-copy', 'view-close', 'view-prev']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'view-close');
});

test('a late frame of one the user has stepped away from is never shown', async () => {
  await open_burst({ count: 6, hold: true });
  await tile(2).dblclick();
  await page.waitForFunction(() => window.held.some((h) => h.kind === 'burst_frame' && h.index === 2));
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => window.held.some((h) => h.kind === 'burst_frame' && h.index === 3));
  await page.evaluate(() => window.release('burst_frame', 3));
  await page.waitForFunction(() => document.querySelector('.view-image').naturalWidth === 4
    && !document.querySelector('.view-image').hidden);
  await page.evaluate(() => window.release('burst_frame', 2));
  await settle();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const v = await view();
  assert.equal(v.shown_width, 4);
  assert.match(v.meta, /^Frame 4 of 6/);
  // Thumbnails still held are let go so that the page ends clean.
  while (await page.evaluate(() => window.held.length)) {
    await page.evaluate(() => { const h = window.held.shift(); h.go(); });
  }
});

test('Ctrl+W asks the back end to close the window', async () => {
  await open_burst({ count: 2 });
  await page.keyboard.press('Control+W');
  await settle();
  assert.equal((await calls('close_burst')).length, 1);
});

test('the texts come in the interface language', async () => {
  await open_burst({ count: 12, language: 'de' });
  await tile(0).click();
  await tile(4).click({ modifiers: ['Shift'] });
  const s = await state();
  assert.equal(s.meta, '12 Bilder · 320 × 200 · 5 ausgewählt');
  assert.equal(s.save.text, '5 ausgewählte speichern');
  assert.equal(s.select_all, 'Alle auswählen');
  assert.equal(await page.evaluate(() => document.querySelector('.hint').textContent),
    'Klicken zum Auswählen · Umschalt-Klick für einen Bereich · Doppelklick oder V zum Ansehen · Ctrl+A alle');
  // Every text the page shows, the large view's and the status line's included, has its entry.
  await tile(1).click();
  await page.keyboard.press('Control+C');
  await page.click('.gif');
  await page.click('.save');
  await page.waitForFunction(() => document.querySelector('.status-text').textContent.includes('gespeichert'));
  await tile(2).dblclick();
  await page.waitForFunction(() => !document.querySelector('.view-image').hidden);
  assert.match(await page.evaluate(() => document.querySelector('.view-meta').textContent), /^Bild 3 von 12 · 1.0 s$/);
  // Key names and folders stay as they are.
  const untranslated = new Set(['Esc', 'Ctrl+', folder, '~/Pictures/Tessarune/b']);
  assert.deepEqual(await page.evaluate(() => [...globalThis.__i18nMissing]).then((m) => m.filter((t) => !untranslated.has(t))), []);
});
