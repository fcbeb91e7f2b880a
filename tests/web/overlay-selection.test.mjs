// Selecting on the overlay page over a stand-in bridge: the pointer's state
// machine, window picking, snapping, modes, the size panel and the loupe,
// driven with the real mouse and keyboard of the browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// The page is 800 × 600 CSS pixels over a 1600 × 1200 frame (scale 2)
// unless a test says otherwise.
function capture(extra = {}) {
  return {
    width: 1600, height: 1200, captureMs: 4, generation: 1, mode: 'region', autoCopy: true,
    toolbarLook: 'dark', sound: false, colors: ['coral'], scrolling: true, topInset: 0,
    cursor: [0.9, 0.9], locked: false, ...extra,
  };
}

const answered = ['report_timing', 'show_overlay', 'hide_overlay', 'copy_region', 'copy_rgba',
  'overlay_claim', 'capture_again', 'copy_text', 'start_scrolling'];

// A frame whose pixel (x, y) is rgb(x mod 256, y mod 256, 0x5A), handed out
// in tiles; the whole frame is never answered (selecting never needs it).
async function open_overlay({ viewport = [800, 600], pending = capture(), windows = null, storage = null } = {}) {
  page = await pages.open('overlay-page.html', { bridge: true });
  await page.setViewportSize({ width: viewport[0], height: viewport[1] });
  await page.evaluate(async ({ pending, windows, answered, storage }) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(storage ?? {})) localStorage.setItem(k, v);
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => pending);
    fake_bridge.on('get_frame', () => new Promise(() => {}));
    fake_bridge.on('get_frame_tile', ({ x, y, width, height }) => {
      const bytes = new Uint8Array(width * height * 4);
      for (let row = 0; row < height; row++) {
        for (let col = 0; col < width; col++) {
          const i = (row * width + col) * 4;
          bytes[i] = (x + col) & 255;
          bytes[i + 1] = (y + row) & 255;
          bytes[i + 2] = 0x5a;
          bytes[i + 3] = 255;
        }
      }
      return bytes.buffer;
    });
    if (windows) fake_bridge.on('list_windows', () => windows);
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    window.overlay = await tessarune.start();
    await window.overlay.loaded;
  }, { pending, windows, answered, storage });
  await page.waitForFunction(() => overlay.state.frame !== null
    && fake_bridge.calls.some((c) => c.cmd === 'list_windows'));
  // The window list's answer has been applied.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
  return page;
}

const state = () => page.evaluate(() => ({
  phase: overlay.state.phase, mode: overlay.state.mode, selection: overlay.state.selection,
}));
const calls = (cmd) => page.evaluate((name) => fake_bridge.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);

async function drag(from, to, { steps = 5 } = {}) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
}

async function click(at) {
  await page.mouse.move(...at);
  await page.mouse.down();
  await page.mouse.up();
}

// Two windows (physical pixels of the 1600 px wide display): a front one
// inside a larger one behind it.
const two_windows = {
  displayWidth: 1600,
  displayHeight: 1200,
  windows: [
    { x: 200, y: 200, w: 400, h: 300, app: 'Files', title: 'Home' },
    { x: 100, y: 100, w: 1000, h: 800, app: '', title: 'A title that is far too long to be shown whole' },
  ],
};

test('a drag selects its rectangle in frame pixels; a click without moving selects nothing', async () => {
  await open_overlay({ viewport: [400, 300], pending: capture({ width: 600, height: 450, cursor: null }) });
  await click([150, 150]);
  assert.deepEqual(await state(), { phase: 'idle', mode: 'region', selection: null });

  // Scale 1.5: CSS 11..32 × 7..20 rounds to physical x 17 (16.5), w 31, y 11 (10.5), h 19.
  // The drag pauses half-way longer than the status line's settling time:
  // a size still changing under the pointer is never announced.
  await page.mouse.move(11, 7);
  await page.mouse.down();
  await page.mouse.move(20, 14, { steps: 2 });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 450)));
  assert.equal(await page.textContent('.status'), '');
  await page.mouse.move(32, 20, { steps: 2 });
  await page.mouse.up();
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 11, y: 7, w: 21, h: 13 } });
  await page.waitForFunction(() => fake_bridge.calls.some((c) => c.cmd === 'copy_region'));
  assert.deepEqual(await calls('copy_region'), [{ region: { x: 17, y: 11, w: 31, h: 19 } }]);
  await page.waitForFunction((text) => document.querySelector('.status').textContent === text, 'Selection 31 × 19');

  // A drag under 3 × 3 is no selection, and the status line says so.
  await drag([200, 200], [202, 240]);
  assert.deepEqual(await state(), { phase: 'idle', mode: 'region', selection: null });
  await page.waitForFunction(() => document.querySelector('.status').textContent === '');
});

test('physical regions round each edge and never collapse below one pixel', async () => {
  page = await pages.open('overlay-page.html', { bridge: true });
  const out = await page.evaluate(async () => {
    const { to_region } = await tessarune.geometry();
    return [
      to_region({ x: 0, y: 0, w: 400, h: 300 }, 2),
      to_region({ x: 10.3, y: 0.2, w: 5.5, h: 0.1 }, 1),
      to_region({ x: 1, y: 1, w: 1, h: 1 }, 1.25),
      to_region({ x: 0.5, y: 0.5, w: 10, h: 10 }, 1.5),
    ];
  });
  assert.deepEqual(out, [
    { x: 0, y: 0, w: 800, h: 600 },
    { x: 10, y: 0, w: 6, h: 1 },
    { x: 1, y: 1, w: 2, h: 2 },
    { x: 1, y: 1, w: 15, h: 15 },
  ]);
});

test('Shift drags a square, Alt drags from the centre, and Space moves the rectangle instead', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await page.mouse.move(100, 100);
  await page.mouse.down();
  await page.keyboard.down('Shift');
  await page.mouse.move(160, 130, { steps: 3 });
  assert.deepEqual((await state()).selection, { x: 100, y: 100, w: 60, h: 60 });
  await page.keyboard.up('Shift');
  await page.keyboard.down('Alt');
  await page.mouse.move(150, 120, { steps: 2 });
  assert.deepEqual((await state()).selection, { x: 50, y: 80, w: 100, h: 40 });
  await page.keyboard.up('Alt');
  await page.mouse.move(150, 150, { steps: 2 });
  assert.deepEqual((await state()).selection, { x: 100, y: 100, w: 50, h: 50 });

  // Held Space: the rectangle follows the pointer, and the start goes with it.
  await page.keyboard.down(' ');
  await page.mouse.move(170, 160, { steps: 2 });
  assert.deepEqual((await state()).selection, { x: 120, y: 110, w: 50, h: 50 });
  await page.keyboard.up(' ');
  await page.mouse.move(200, 200, { steps: 2 });
  assert.deepEqual((await state()).selection, { x: 120, y: 110, w: 80, h: 90 });
  await page.mouse.up();
  assert.equal((await state()).phase, 'selected');
  // Space on a settled selection switches the mode (region -> full without windows).
  await page.keyboard.press(' ');
  assert.equal((await state()).mode, 'full');
});

test('handles resize, Shift resizes evenly, the inside moves, and Escape puts the area back', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await page.evaluate(() => {
    overlay.state.selection = { x: 200, y: 200, w: 100, h: 80 };
    overlay.state.phase = 'selected';
    overlay.refresh();
  });
  // The south-east corner, then the west edge past the east one (kept 3 px).
  await drag([300, 280], [340, 300]);
  assert.deepEqual((await state()).selection, { x: 200, y: 200, w: 140, h: 100 });
  await drag([200, 250], [400, 250], { steps: 1 });
  assert.deepEqual((await state()).selection, { x: 200, y: 200, w: 140, h: 100 });

  // Shift on the corner: both sides grow by the mean travel (10 and 30 -> 20).
  await page.keyboard.down('Shift');
  await drag([340, 300], [350, 330]);
  await page.keyboard.up('Shift');
  assert.deepEqual((await state()).selection, { x: 200, y: 200, w: 160, h: 120 });
  // Shift on the east edge: the height grows about the centre.
  await page.keyboard.down('Shift');
  await drag([360, 260], [380, 260]);
  await page.keyboard.up('Shift');
  assert.deepEqual((await state()).selection, { x: 200, y: 190, w: 180, h: 140 });

  // Moving from inside, clamped to the display.
  await drag([250, 250], [-100, 250], { steps: 8 });
  assert.deepEqual((await state()).selection, { x: 0, y: 190, w: 180, h: 140 });

  // Escape during a move restores the area and leaves the selection shown.
  await page.mouse.move(50, 250);
  await page.mouse.down();
  await page.mouse.move(150, 300, { steps: 4 });
  assert.equal((await state()).phase, 'moving');
  // The toolbar stays away while the selection is dragged.
  assert.equal(await page.evaluate(() => overlay.features.toolbar_rect()), null);
  await page.keyboard.press('Escape');
  await page.mouse.up();
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 0, y: 190, w: 180, h: 140 } });
  assert.ok(!(await calls('hide_overlay')).length);
});

test('the pointer shape follows handles, the inside and the outside', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await page.evaluate(() => {
    overlay.state.selection = { x: 200, y: 200, w: 100, h: 80 };
    overlay.state.phase = 'selected';
    overlay.refresh();
  });
  const shapes = [];
  for (const at of [[200, 200], [300, 200], [250, 200], [300, 240], [250, 240], [500, 500], [303, 283]]) {
    await page.mouse.move(...at);
    shapes.push(await page.evaluate(() => overlay.canvas.style.cursor));
  }
  assert.deepEqual(shapes, ['nwse-resize', 'nesw-resize', 'ns-resize', 'ew-resize', 'move', 'crosshair', 'nwse-resize']);
});

test('window mode selects the window under the pointer; a click elsewhere selects the display', async () => {
  await open_overlay({ pending: capture({ mode: 'window', cursor: [0.1, 0.1] }), windows: two_windows });
  // The pointer (80, 60) lies only in the large window behind.
  assert.deepEqual(await state(), { phase: 'selected', mode: 'window', selection: { x: 50, y: 50, w: 500, h: 400 } });
  assert.equal(await page.evaluate(() => overlay.picked_window.label), 'A title that is far too long to…');

  // A click on the front window picks it; its label goes before the size.
  await click([150, 150]);
  assert.deepEqual(await state(), { phase: 'selected', mode: 'window', selection: { x: 100, y: 100, w: 200, h: 150 } });
  assert.equal(await page.evaluate(() => overlay.picked_window.label), 'Files');
  // Ctrl+A takes the display: the window's label no longer goes before the size.
  await page.keyboard.press('Control+a');
  assert.deepEqual(await page.evaluate(() => [overlay.state.selection, overlay.picked_window]),
    [{ x: 0, y: 0, w: 800, h: 600 }, null]);
  await click([150, 150]);
  assert.equal(await page.evaluate(() => overlay.picked_window.label), 'Files');
  // Where no window lies, a click takes the whole display.
  await click([700, 520]);
  assert.deepEqual(await state(), { phase: 'selected', mode: 'window', selection: { x: 0, y: 0, w: 800, h: 600 } });
  await page.waitForFunction(() => fake_bridge.calls.filter((c) => c.cmd === 'copy_region').at(-1)?.args.region.w === 1600);
  assert.deepEqual((await calls('copy_region')).at(-1), { region: { x: 0, y: 0, w: 1600, h: 1200 } });

  // A drag selects an area and switches the mode bar to Region.
  await drag([600, 80], [700, 160]);
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 600, y: 80, w: 100, h: 80 } });
  const pressed = await page.evaluate(() => [...document.querySelectorAll('.mode[aria-pressed="true"]')]
    .map((b) => b.dataset.mode));
  assert.deepEqual(pressed, ['region']);
});

test('window labels, entries in page pixels, and the window under a point', async () => {
  page = await pages.open('overlay-page.html', { bridge: true });
  const out = await page.evaluate(async () => {
    const { window_label, window_entries, window_at } = await tessarune.windows();
    const entries = window_entries({
      displayWidth: 1600,
      windows: [{ x: 200, y: 200, w: 400, h: 300, app: 'Files', title: 'Home' }, { x: 'bad' },
        { x: 0, y: 0, w: 1600, h: 1200, app: '', title: '' }],
    }, { x: 0, y: 0, w: 800, h: 600 });
    return {
      labels: [window_label('Files', 'Home'), window_label('', 'Home'), window_label('', ''),
        window_label('x'.repeat(32), ''), window_label('y'.repeat(33), '')],
      entries: entries.map((e) => [e.rect, e.label]),
      at: [window_at(entries, { x: 150, y: 150 })?.label, window_at(entries, { x: 10, y: 10 })?.label,
        window_at(entries, { x: 900, y: 10 })],
      none: window_entries({ displayWidth: 0, windows: [] }, { x: 0, y: 0, w: 800, h: 600 }),
    };
  });
  assert.deepEqual(out, {
    labels: ['Files', 'Home', 'Window', 'x'.repeat(32), `${'y'.repeat(31)}…`],
    entries: [[{ x: 100, y: 100, w: 200, h: 150 }, 'Files'], [{ x: 0, y: 0, w: 800, h: 600 }, 'Window']],
    at: ['Files', 'Window', null],
    none: [],
  });
});

test('without windows window mode falls back to region and shows as unavailable', async () => {
  await open_overlay({ pending: capture({ mode: 'window' }) });
  assert.deepEqual(await state(), { phase: 'idle', mode: 'region', selection: null });
  const window_button = await page.evaluate(() => {
    const b = document.querySelector('.mode[data-mode="window"]');
    return [b.getAttribute('aria-disabled'), b.dataset.tip];
  });
  assert.deepEqual(window_button, ['true', 'Window capture isn’t available on this system']);
  // Space skips the unavailable mode.
  await page.keyboard.press(' ');
  assert.equal((await state()).mode, 'full');
  await page.keyboard.press(' ');
  assert.equal((await state()).mode, 'scrolling');
});

test('Space cycles the modes the layout shows; area modes hand the area over and get it back', async () => {
  await open_overlay({ pending: capture({ modebar: { preset: 'minimal', items: [] }, autoCopy: false }), windows: two_windows });
  await drag([600, 80], [700, 160]);
  const area = { x: 600, y: 80, w: 100, h: 80 };
  const seen = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press(' ');
    seen.push(await state());
  }
  // No window under the pointer or the last pointer: the one at the centre.
  assert.deepEqual(seen, [
    { phase: 'selected', mode: 'window', selection: { x: 50, y: 50, w: 500, h: 400 } },
    { phase: 'selected', mode: 'full', selection: { x: 0, y: 0, w: 800, h: 600 } },
    { phase: 'selected', mode: 'region', selection: area },
  ]);
  const shown = await page.evaluate(() => [...document.querySelectorAll('.mode')].filter((b) => !b.hidden)
    .map((b) => b.dataset.mode));
  assert.deepEqual(shown, ['region', 'window', 'full']);
  assert.equal(await page.evaluate(() => document.querySelector('.mode-tab').getAttribute('aria-label')), 'Modes, Region');
});

test('choosing a mode with drawings asks first; Clear and switch can be undone', async () => {
  // Window mode clears the drawings again on its way in; the undo must still work.
  const cases = [
    { to: 'full', after: { phase: 'selected', mode: 'full', selection: { x: 0, y: 0, w: 800, h: 600 } } },
    { to: 'window', after: { phase: 'selected', mode: 'window', selection: { x: 100, y: 100, w: 200, h: 150 } } },
  ];
  for (const { to, after } of cases) {
    await open_overlay({ pending: capture({ autoCopy: false }), windows: two_windows });
    await drag([100, 100], [300, 250]);
    await page.keyboard.press('r');
    await drag([150, 150], [250, 220]);
    assert.equal(await page.evaluate(() => overlay.state.history.present.length), 1);
    await page.keyboard.press('r');
    await page.click(`.mode[data-mode="${to}"]`);
    assert.equal(await page.textContent('.notice-text'), 'Switching mode clears your drawings.');
    assert.equal((await state()).mode, 'region');
    await page.click('.notice-action');
    assert.deepEqual(await state(), after, to);
    assert.equal(await page.textContent('.notice-text'), 'Drawings cleared.');
    assert.equal(await page.evaluate(() => overlay.features.has_drawings()), false);
    await page.click('.notice-action');
    const back = await page.evaluate(() => ({
      mode: overlay.state.mode, phase: overlay.state.phase, selection: overlay.state.selection,
      drawings: overlay.state.history.present.map((d) => [d.tool, d.rect]),
    }));
    assert.deepEqual(back, {
      mode: 'region', phase: 'selected', selection: { x: 100, y: 100, w: 200, h: 150 },
      drawings: [['rect', { x: 150, y: 150, w: 100, h: 70 }]],
    }, to);
    if (to !== cases.at(-1).to) {
      assert.deepEqual(page.problems, []);
      await page.close_all();
    }
  }
});

test('with drawings, a press outside the selection offers Clear and select again once', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await drag([100, 100], [300, 250]);
  await page.evaluate(() => {
    window.cleared = 0;
    overlay.features.has_drawings = () => true;
    overlay.features.clear_all_drawings = () => { window.cleared += 1; };
  });
  await click([500, 400]);
  assert.equal(await page.textContent('.notice-text'), 'Your drawings stay with this area.');
  assert.equal(await page.textContent('.notice-action'), 'Clear and select again');
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 100, y: 100, w: 200, h: 150 } });
  await page.click('.notice-close');
  await click([500, 400]);
  assert.equal(await page.isHidden('.notice'), true);
  assert.deepEqual((await state()).selection, { x: 100, y: 100, w: 200, h: 150 });

  // The offer's action clears the drawings (with the drawing tools' undo offer).
  await page.evaluate(() => overlay.notices.hide());
  await page.evaluate(() => overlay.reset());
  await page.evaluate(() => overlay.start_capture({ width: 1600, height: 1200, generation: 2, mode: 'region', autoCopy: false }));
  await page.waitForFunction(() => overlay.state.frame !== null);
  await page.evaluate(() => {
    overlay.state.selection = { x: 100, y: 100, w: 200, h: 150 };
    overlay.state.phase = 'selected';
    overlay.refresh();
  });
  await click([500, 400]);
  await page.click('.notice-action');
  assert.equal(await page.evaluate(() => window.cleared), 1);
});

test('the size panel refuses bad sizes, caps at the display and notes it, and remembers the size', async () => {
  await open_overlay({ viewport: [960, 540], pending: capture({ width: 1920, height: 1080, autoCopy: false }) });
  await page.keyboard.press('s');
  // Nothing stored: half the display, centred.
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 240, y: 135, w: 480, h: 270 } });
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.size-field input')].map((i) => i.value)),
    ['960', '540']);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.size-field input')), true);
  assert.match(await page.textContent('.hints'), /Next field/);
  // The panel opens under the size button, which lies over the size label above the area.
  const spot = await page.evaluate(() => {
    const b = document.querySelector('.size-button').getBoundingClientRect();
    const p = document.querySelector('.size-panel').getBoundingClientRect();
    return { button: [b.left, b.bottom], panel: [p.left, p.top] };
  });
  assert.deepEqual(spot, { button: [240, 127], panel: [240, 135] });

  const width = page.locator('.size-field input').first();
  const height = page.locator('.size-field input').last();
  for (const bad of ['0', '-5', '1.5', 'abc']) {
    await width.fill(bad);
    assert.equal(await width.getAttribute('aria-invalid'), 'true', bad);
    assert.deepEqual((await state()).selection, { x: 240, y: 135, w: 480, h: 270 }, bad);
  }
  await width.fill('2000');
  await height.fill('2000');
  assert.deepEqual((await state()).selection, { x: 0, y: 0, w: 960, h: 540 });
  assert.equal(await page.textContent('.size-note'), 'The most this screen fits is 1920 × 1080.');
  await height.fill('1');
  assert.equal(await page.textContent('.size-note'), 'The smallest is 1920 × 6 pixels.');

  // Presets: bigger than the screen are disabled; Full HD fits exactly.
  const presets = await page.evaluate(() => [...document.querySelectorAll('.size-preset')]
    .map((b) => [b.textContent, b.disabled, b.dataset.tip ?? null]));
  assert.deepEqual(presets, [
    ['Full HD1920 × 1080', false, null],
    ['HD1280 × 720', false, null],
    ['Square1080 × 1080', false, null],
    ['Link preview1200 × 630', false, null],
  ]);
  await page.click('.size-preset >> text=HD1280');
  assert.equal(await page.evaluate(() => document.querySelector('.size-preset[aria-pressed="true"]').textContent), 'HD1280 × 720');
  await width.focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.isHidden('.size-panel'), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('tessarune.overlay.lastSize')), '[1280,720]');
  assert.deepEqual((await state()).selection, { x: 0, y: 0, w: 640, h: 360 });
});

test('Keep proportions keeps the ratio; leaving a field shows the size reached', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await drag([100, 100], [300, 200]);
  await page.keyboard.press('s');
  await page.check('.size-keep input');
  const width = page.locator('.size-field input').first();
  const height = page.locator('.size-field input').last();
  await width.fill('300');
  assert.equal(await height.inputValue(), '150');
  assert.deepEqual((await state()).selection, { x: 100, y: 100, w: 150, h: 75 });
  await height.fill('99');
  assert.equal(await width.inputValue(), '198');
  await width.fill('99999');
  await height.focus();
  assert.deepEqual([await width.inputValue(), await height.inputValue()], ['1600', '1200']);
  assert.equal(await page.textContent('.size-note'), 'The most this screen fits is 1600 × 1200.');
  // On this 1600 × 1200 display Full HD does not fit.
  const disabled = await page.evaluate(() => [...document.querySelectorAll('.size-preset:disabled')]
    .map((b) => [b.querySelector('.size-preset-name').textContent, b.dataset.tip]));
  assert.deepEqual(disabled, [['Full HD', 'Bigger than this screen']]);
});

test('Enter without a change keeps the last size; Escape puts back the selection and mode', async () => {
  await open_overlay({
    pending: capture({ mode: 'window', autoCopy: false }),
    windows: two_windows,
    storage: { 'tessarune.overlay.lastSize': '[640,480]' },
  });
  await page.keyboard.press('s');
  assert.equal(await page.isVisible('.size-panel'), true);
  const presets = await page.evaluate(() => [...document.querySelectorAll('.size-preset-name')].map((n) => n.textContent));
  assert.deepEqual(presets, ['Last used', 'Full HD', 'HD', 'Square', 'Link preview']);
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => localStorage.getItem('tessarune.overlay.lastSize')), '[640,480]');
  assert.equal((await state()).mode, 'window');

  await page.keyboard.press('s');
  // As wide as the display: the area moves to the left edge and its label inside it.
  await page.locator('.size-field input').first().fill('1600');
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 0, y: 50, w: 800, h: 400 } });
  await page.keyboard.press('Escape');
  assert.deepEqual(await state(), { phase: 'selected', mode: 'window', selection: { x: 50, y: 50, w: 500, h: 400 } });
  assert.equal(await page.evaluate(() => document.activeElement.className), 'size-button');
  // The button (and the tip its focus shows) stands over the label of the window put back.
  const placed = await page.evaluate(() => {
    const b = document.querySelector('.size-button').getBoundingClientRect();
    const tip = document.querySelector('.tip');
    const t = tip.getBoundingClientRect();
    return { button: [b.left, b.top], tip_centred: !tip.hidden && Math.abs((t.left + t.right) / 2 - (b.left + b.right) / 2) < 1 };
  });
  assert.deepEqual(placed, { button: [50, 18], tip_centred: true });
  assert.equal(await page.evaluate(() => localStorage.getItem('tessarune.overlay.lastSize')), '[640,480]');

  // From idle the panel starts with the stored size, centred.
  await page.evaluate(() => {
    overlay.state.mode = 'region';
    overlay.state.selection = null;
    overlay.state.phase = 'idle';
  });
  await page.keyboard.press('s');
  assert.deepEqual((await state()).selection, { x: 240, y: 180, w: 320, h: 240 });
  // A stored value that is not two positive whole numbers counts as none.
  await page.keyboard.press('Escape');
  assert.deepEqual(await state(), { phase: 'idle', mode: 'region', selection: null });
  await page.evaluate(() => localStorage.setItem('tessarune.overlay.lastSize', '[640,0]'));
  await page.keyboard.press('s');
  assert.deepEqual((await state()).selection, { x: 200, y: 150, w: 400, h: 300 });
});

test('another overlay taking the capture closes the size panel along with the selection', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await drag([100, 100], [300, 250]);
  await page.keyboard.press('s');
  assert.equal(await page.isVisible('.size-panel'), true);
  await page.evaluate(() => fake_bridge.emit('overlay:released', { locked: false }));
  assert.deepEqual(await state(), { phase: 'idle', mode: 'region', selection: null });
  assert.equal(await page.isHidden('.size-panel'), true);
  assert.equal(await page.textContent('.hints .hint:first-child span:last-child'), 'Select an area');

  // The back end closing the overlay closes an open panel too (without a page error).
  await drag([100, 100], [300, 250]);
  await page.keyboard.press('s');
  assert.equal(await page.isVisible('.size-panel'), true);
  await page.evaluate(() => fake_bridge.emit('overlay:closed', null));
  assert.equal(await page.isHidden('.size-panel'), true);
  assert.deepEqual(await state(), { phase: 'idle', mode: 'region', selection: null });
});

test('snapping: the latest answer after the pointer rests is shown and a click selects it', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await page.evaluate(() => {
    window.snap_answers = [];
    fake_bridge.on('snap_at', ({ x, y }) => new Promise((resolve) => window.snap_answers.push({ x, y, resolve })));
  });
  await page.mouse.move(100, 100);
  await page.waitForFunction(() => window.snap_answers.length === 1);
  await page.mouse.move(300, 300);
  await page.waitForFunction(() => window.snap_answers.length === 2);
  assert.deepEqual(await page.evaluate(() => window.snap_answers.map(({ x, y }) => [x, y])), [[200, 200], [600, 600]]);
  // The older answer comes last and is dropped.
  await page.evaluate(() => {
    window.snap_answers[1].resolve({ x: 500, y: 500, w: 300, h: 200 });
    window.snap_answers[0].resolve({ x: 0, y: 0, w: 400, h: 400 });
  });
  await page.waitForFunction(() => overlay.state.snap !== null);
  assert.deepEqual(await page.evaluate(() => overlay.state.snap), { x: 250, y: 250, w: 150, h: 100 });
  assert.equal(await page.evaluate(() => overlay.features.loupe_shown()), false);
  await click([300, 300]);
  assert.deepEqual(await state(), { phase: 'selected', mode: 'region', selection: { x: 250, y: 250, w: 150, h: 100 } });

  // A failed question counts as nothing there.
  await page.evaluate(() => {
    overlay.state.selection = null;
    overlay.state.phase = 'idle';
    window.failed_snaps = 0;
    fake_bridge.on('snap_at', () => {
      window.failed_snaps += 1;
      throw 'No element.';
    });
  });
  await page.mouse.move(600, 100);
  await page.waitForFunction(() => window.failed_snaps === 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  assert.equal(await page.evaluate(() => overlay.state.snap), null);
  assert.deepEqual(page.problems, []);
});

test('the loupe shows the colour under the pointer and C copies it', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await page.mouse.move(100.5, 60.5);
  assert.equal(await page.evaluate(() => overlay.features.loupe_shown()), true);
  await page.keyboard.press('c');
  await page.waitForFunction(() => fake_bridge.calls.some((c) => c.cmd === 'copy_text'));
  // Physical (201, 121): rgb(201, 121, 0x5A).
  assert.deepEqual(await calls('copy_text'), [{ text: '#C9795A' }]);
  assert.ok(await page.evaluate(() => overlay.state.loupeCopiedUntil > performance.now()));

  await page.evaluate(() => fake_bridge.on('copy_text', () => { throw 'The clipboard is busy.'; }));
  await page.keyboard.press('c');
  await page.waitForFunction(() => !document.querySelector('.notice').hidden);
  assert.equal(await page.textContent('.notice-text'), 'The clipboard is busy.');
});

test('pointer moves draw again only while something drawn follows the pointer', async () => {
  await open_overlay({ pending: capture({ autoCopy: false, cursor: null }) });
  await page.evaluate(() => {
    const draw = overlay.draw_now.bind(overlay);
    window.draws = 0;
    overlay.draw_now = () => {
      window.draws += 1;
      draw();
    };
  });
  const settled = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const draws_for = async (points) => {
    await settled();
    await page.evaluate(() => { window.draws = 0; });
    for (const p of points) {
      await page.mouse.move(...p);
      await settled();
    }
    return page.evaluate(() => window.draws);
  };
  // Idle: the crosshair and the loupe follow the pointer (their tiles draw too).
  assert.ok(await draws_for([[100, 100], [120, 110], [140, 120]]) >= 3);
  // A selection at rest: nothing drawn follows the pointer, outside it or over it.
  await drag([100, 100], [300, 250]);
  assert.equal(await page.evaluate(() => overlay.state.phase), 'selected');
  assert.equal(await draws_for([[50, 50], [60, 60], [200, 200], [210, 190]]), 0);
  // Picking a colour: the loupe follows it again until Escape ends the picking.
  await page.evaluate(() => {
    overlay.state.pickingColor = true;
    overlay.refresh();
  });
  assert.ok(await draws_for([[220, 200], [230, 210]]) >= 2);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => overlay.state.pickingColor), false);
  assert.equal(await draws_for([[240, 200], [250, 210]]), 0);
});

test('scrolling mode shows its card under the selection and Start hands the region over', async () => {
  await open_overlay({ pending: capture({ mode: 'scrolling', autoCopy: false }) });
  await drag([100, 100], [300, 200]);
  const card = await page.evaluate(() => {
    const c = document.querySelector('.scroll-card');
    const r = c.getBoundingClientRect();
    return { hidden: c.hidden, top: r.top, text: c.textContent };
  });
  assert.deepEqual(card, {
    hidden: false, top: 212,
    text: 'Select the part that scrollsThen press Start and scroll at your own pace.Start⏎',
  });
  assert.equal(await page.evaluate(() => overlay.features.toolbar_rect()), null);
  await page.evaluate(() => fake_bridge.on('start_scrolling', () => { throw 'Scrolling capture is busy.'; }));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.notice').hidden);
  assert.equal(await page.textContent('.notice-text'), 'Scrolling capture is busy.');
  await page.evaluate(() => fake_bridge.on('start_scrolling', () => null));
  await page.click('.mode-card-start');
  await page.waitForFunction(() => overlay.state.phase === 'idle');
  assert.deepEqual((await calls('start_scrolling')).map((a) => a.region), [
    { x: 200, y: 200, w: 400, h: 200 }, { x: 200, y: 200, w: 400, h: 200 },
  ]);
  assert.equal(await page.evaluate(() => overlay.state.frame), null);
});

test('with a tool over the mode bar the bar tucks away to its tab, which M opens', async () => {
  await open_overlay({ pending: capture({ autoCopy: false }) });
  await page.evaluate(() => {
    overlay.state.selection = { x: 300, y: 0, w: 400, h: 300 };
    overlay.state.phase = 'selected';
    overlay.features.tool_of = () => 'arrow';
    overlay.refresh();
  });
  const look = () => page.evaluate(() => {
    const bar = document.querySelector('.modebar');
    return [...bar.classList].sort().join(' ');
  });
  assert.equal(await look(), 'left modebar tucked');
  await page.keyboard.press('m');
  assert.equal(await look(), 'left modebar open tucked');
  await page.keyboard.press('Escape');
  assert.equal(await look(), 'left modebar tucked');
  assert.ok(!(await calls('hide_overlay')).length);
});
