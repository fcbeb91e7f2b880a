// The overlay's toolbar over a stand-in bridge: what it shows for a layout
// and a window width, its colours, the shortcuts card, the colour field and
// exactly what saving sends to the back end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// A PendingCapture for an 800 × 600 frame behind a page of half that size.
function capture(extra = {}) {
  return {
    width: 800, height: 600, captureMs: 4, generation: 1, mode: 'region', autoCopy: false,
    toolbarLook: 'dark', sendPaste: false, shareLinkExpiry: '1d', sound: false, saveFormat: 'png',
    compression: 'medium', maxFileSize: 500, colors: ['coral', 'amber', 'sky', 'mint', 'lavender'],
    customColor: null, scrolling: true, ai: null, topInset: 0, cursor: [0.5, 0.5], locked: false,
    toolbar: { preset: 'power', items: [] }, modebar: { preset: 'power', items: [] }, ...extra,
  };
}

const answered = ['report_timing', 'show_overlay', 'hide_overlay', 'copy_region', 'copy_rgba', 'overlay_claim',
  'save_region', 'save_rgba', 'set_save_defaults', 'set_custom_color', 'list_windows', 'snap_at'];

// Opens the overlay at `size` with the capture, its frame shown and the
// area `selection` selected (CSS pixels).
async function open_overlay(p = capture(), { size = [400, 300], selection = { x: 40, y: 30, w: 200, h: 120 } } = {}) {
  page = await pages.open('overlay-page.html', { bridge: true });
  await page.setViewportSize({ width: size[0], height: size[1] });
  await page.evaluate(async ({ p, answered, selection }) => {
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => p);
    fake_bridge.on('get_frame', () => new Uint8Array(p.width * p.height * 4).buffer);
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    fake_bridge.on('list_windows', () => ({ windows: [], displayWidth: p.width }));
    window.overlay = await tessarune.start();
    await window.overlay.loaded;
    // The toolbar as it is with text recognition there.
    overlay.features.text_recognition = () => true;
    if (selection) {
      overlay.state.selection = selection;
      overlay.state.phase = 'selected';
    }
  }, { p, answered, selection });
  await page.waitForFunction(() => overlay.state.frame !== null);
  await page.evaluate(() => overlay.refresh());
  return page;
}

const sent = () => page.evaluate(() => fake_bridge.calls
  .filter((c) => !c.cmd.startsWith('plugin:') && !['language', 'report_timing', 'get_frame', 'pending_capture',
    'overlay_claim', 'list_windows', 'snap_at', 'show_overlay'].includes(c.cmd))
  .map((c) => [c.cmd, c.args, c.options?.headers ?? null]));
const wait_for_command = (cmd) => page.waitForFunction(
  (name) => fake_bridge.calls.some((c) => c.cmd === name), cmd);

// What the toolbar shows: the visible items of the bar, of the More panel,
// and whether it has the compact look.
const toolbar_view = () => page.evaluate(() => {
  const shown = (el) => !el.hidden && !el.closest('[hidden]') && el.getClientRects().length > 0;
  const names = (root) => [...root.querySelectorAll('[data-item], .tb-swatch')]
    .filter((el) => el.closest('.more-panel') ? !el.hidden : shown(el))
    .map((el) => el.dataset.item);
  const bar = document.querySelector('.toolbar');
  return {
    bar: shown(bar) ? names(bar) : null,
    panel: names(document.querySelector('.more-panel')),
    more: shown(document.querySelector('.tb-more')),
    compact: bar.classList.contains('compact'),
    fits: bar.offsetWidth <= innerWidth - 24,
  };
});

const toolbar_order = ['arrow', 'line', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step', 'copy-text', 'redact',
  'ask', 'colors', 'width', 'undo', 'redo', 'save', 'link', 'send'];
const overflow_order = [['copy-text', 'redact', 'ask'], ['colors'], ['width', 'undo', 'redo'], ['step'], ['blur'],
  ['highlighter'], ['text'], ['pen'], ['line'], ['rect'], ['arrow']];

test('a narrowing window moves the tool groups into the More panel in order, turning compact before the last two', async () => {
  await open_overlay(capture({ ai: 'claude' }), { size: [1400, 500] });
  const wide = await toolbar_view();
  assert.equal(wide.more, false);
  assert.ok(wide.bar.includes('link') && wide.bar.includes('ask'));
  let moved_before = 0;
  for (const width of [1000, 800, 640, 560, 480, 420, 380, 340, 300, 260, 220]) {
    await page.setViewportSize({ width, height: 500 });
    await page.evaluate(() => overlay.refresh());
    const view = await toolbar_view();
    const in_panel = new Set(view.panel);
    // The panel holds whole groups, the first ones of the order.
    const moved = overflow_order.findIndex((g) => !g.some((id) => in_panel.has(id)));
    const count = moved === -1 ? overflow_order.length : moved;
    assert.deepEqual([...in_panel].sort(), [...new Set(overflow_order.slice(0, count).flat())].sort(), String(width));
    // ... listed in toolbar order.
    assert.deepEqual([...in_panel], toolbar_order.filter((id) => in_panel.has(id)), String(width));
    assert.ok(count >= moved_before, `${width}: groups come back`);
    moved_before = count;
    assert.equal(view.more, count > 0, String(width));
    if (count > 0) assert.ok(!view.bar.includes('link'), `${width}: the link button goes first`);
    if (in_panel.has('rect')) assert.equal(view.compact, true, String(width));
    if (view.compact) assert.ok(count >= overflow_order.length - 2, `${width}: compact too early`);
    if (count < overflow_order.length) assert.ok(view.fits, `${width}: the toolbar is wider than the window`);
  }
  assert.equal(moved_before, overflow_order.length);
  // The More button names the chosen colour that sits in its panel.
  assert.equal(await page.evaluate(() => document.querySelector('.tb-more').getAttribute('aria-label')),
    'More tools, Coral');
});

test('a layout of only Copy and Close needs no More button, however narrow the window', async () => {
  await open_overlay(capture({ toolbar: { preset: 'custom', items: [] } }), { size: [150, 300],
    selection: { x: 10, y: 10, w: 100, h: 60 } });
  const view = await toolbar_view();
  assert.deepEqual(view.bar, ['grip', 'copy', 'close']);
  assert.deepEqual(view.panel, []);
  assert.equal(view.more, false);
  // No divider shows with nothing before it.
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.tb-divider')]
    .filter((d) => !d.hidden).length), 0);
});

test('Copy text and Auto-redact show only while text recognition is there', async () => {
  await open_overlay(capture(), { size: [1400, 500] });
  assert.ok((await toolbar_view()).bar.includes('copy-text'));
  await page.evaluate(() => {
    overlay.features.text_recognition = () => false;
    overlay.refresh();
  });
  const bar = (await toolbar_view()).bar;
  assert.ok(!bar.includes('copy-text') && !bar.includes('redact') && bar.includes('arrow'));
});

test('the minimal preset shows its set of tools, and Ask only shows with an AI provider', async () => {
  await open_overlay(capture({ toolbar: { preset: 'minimal', items: [] }, ai: 'claude' }), { size: [1400, 500] });
  const view = await toolbar_view();
  assert.deepEqual([...new Set(view.bar)], ['grip', 'arrow', 'rect', 'pen', 'text', 'highlighter', 'blur', 'colors',
    'undo', 'save', 'link', 'copy', 'close']);
  await page.close_all();
  await open_overlay(capture({ toolbar: { preset: 'custom', items: ['ask', 'send', 'arrow'] } }), { size: [1400, 500] });
  assert.deepEqual((await toolbar_view()).bar, ['grip', 'arrow', 'send', 'copy', 'close']);
});

test('the toolbar sits under the selection, else above it, else inside it, and never over the mode bar', async () => {
  await open_overlay(capture({ toolbar: { preset: 'custom', items: ['arrow', 'undo'] } }));
  const place = (selection, mode = 'region') => page.evaluate(([selection, mode]) => {
    overlay.features.modebar_rect = () => ({ x: 100, y: 16, w: 200, h: 40 });
    overlay.state.mode = mode;
    overlay.state.selection = selection;
    overlay.refresh();
    const r = overlay.features.toolbar_rect();
    return { x: r.x, y: r.y, w: r.w, h: r.h };
  }, [selection, mode]);
  const below = await place({ x: 40, y: 30, w: 200, h: 120 });
  const h = below.h;
  assert.deepEqual({ x: below.x, y: below.y }, { x: 140 - below.w / 2, y: 162 });
  assert.equal((await place({ x: 40, y: 150, w: 200, h: 120 })).y, 150 - 12 - h);
  // Above would cover the mode bar, so it goes inside at the bottom.
  assert.equal((await place({ x: 40, y: 80, w: 200, h: 200 })).y, 280 - 12 - h);
  // Kept 12 px from the window's sides.
  assert.equal((await place({ x: 0, y: 30, w: 10, h: 120 })).x, 12);
  // Full screen mode measures from the display: inside at its bottom.
  assert.equal((await place({ x: 0, y: 0, w: 400, h: 300 }, 'full')).y, 300 - 12 - h);

  // The grip moves it by keys, and a double-click puts it back.
  await place({ x: 40, y: 30, w: 200, h: 120 }, 'region');
  await page.focus('.tb-grip');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+ArrowLeft');
  const moved = await page.evaluate(() => overlay.features.toolbar_rect());
  assert.deepEqual({ x: moved.x, y: moved.y }, { x: Math.max(12, below.x - 50), y: 172 });
  assert.deepEqual(await page.evaluate(() => overlay.state.selection), { x: 40, y: 30, w: 200, h: 120 });
  await page.dblclick('.tb-grip');
  const back = await page.evaluate(() => overlay.features.toolbar_rect());
  assert.deepEqual({ x: back.x, y: back.y }, { x: below.x, y: below.y });
});

// The colours the swatches show, the custom swatch's label when it shows,
// and the current colour.
const colours = () => page.evaluate(() => ({
  swatches: [...document.querySelectorAll('.tb-swatch:not(.tb-custom)')].filter((b) => !b.hidden)
    .map((b) => b.getAttribute('aria-label')),
  custom: document.querySelector('.tb-custom').hidden ? null : document.querySelector('.tb-custom').getAttribute('aria-label'),
  current: overlay.state.color,
}));

test('the capture\'s colour list makes the swatches, and a list without the current colour starts with its first', async () => {
  const cases = [
    [['coral', 'amber', 'sky', 'mint', 'lavender'], ['Coral', 'Amber', 'Sky', 'Mint', 'Lavender'], 'coral'],
    [['sky', '#00FF00', 'mint'], ['Sky', '#00FF00', 'Mint'], 'sky'],
    [['nope', '#12345', 'mint', 'CORAL', '#a1b2c3'], ['Mint', '#a1b2c3'], 'mint'],
    [['amber', 'coral'], ['Amber', 'Coral'], 'coral'],
  ];
  for (const [list, labels, current] of cases) {
    await open_overlay(capture({ colors: list }), { size: [1400, 500] });
    assert.deepEqual(await colours(), { swatches: labels, custom: null, current }, JSON.stringify(list));
    await page.close_all();
  }
  page = null;
});

test('the custom swatch shows only with a colour of the user\'s, and key 6 then chooses it', async () => {
  await open_overlay(capture(), { size: [1400, 500] });
  await page.keyboard.press('6');
  assert.equal((await colours()).current, 'coral');
  await page.keyboard.press('3');
  assert.deepEqual(await colours(), {
    swatches: ['Coral', 'Amber', 'Sky', 'Mint', 'Lavender'], custom: null, current: 'sky',
  });
  // A colour picked from the picture becomes the user's colour.
  await page.evaluate(() => overlay.features.use_picked_colour('#336699'));
  assert.deepEqual(await colours(), {
    swatches: ['Coral', 'Amber', 'Sky', 'Mint', 'Lavender'], custom: 'Your colour #336699', current: '#336699',
  });
  assert.deepEqual((await sent()).filter(([c]) => c === 'set_custom_color'), [['set_custom_color', { color: '#336699' }, null]]);
  await page.keyboard.press('1');
  assert.equal((await colours()).current, 'coral');
  await page.keyboard.press('6');
  assert.equal((await colours()).current, '#336699');
  await page.close_all();

  // One from the settings shows from the start.
  await open_overlay(capture({ customColor: '#0A84FF' }), { size: [1400, 500] });
  assert.equal((await colours()).custom, 'Your colour #0A84FF');
  await page.keyboard.press('6');
  assert.equal((await colours()).current, '#0A84FF');
});

test('keys 1 to 6 choose nothing when the layout hides the colours', async () => {
  await open_overlay(capture({ toolbar: { preset: 'custom', items: ['arrow', 'width'] }, customColor: '#0A84FF' }),
    { size: [1400, 500] });
  assert.deepEqual((await colours()).swatches, []);
  for (const key of ['3', '6']) {
    await page.keyboard.press(key);
    assert.equal((await colours()).current, 'coral', key);
  }
});

test('"?" opens the shortcuts card and "?" or Escape closes it, giving the focus back', async () => {
  await open_overlay(capture(), { size: [1400, 700] });
  for (const closer of ['?', 'Escape']) {
    await page.focus('.toolbar [data-item="save"]');
    await page.keyboard.press('?');
    await page.waitForSelector('.keys-backdrop:not([hidden])');
    const opened = await page.evaluate(() => ({
      focus: document.activeElement.className,
      title: document.getElementById(document.querySelector('.keys-card').getAttribute('aria-labelledby')).textContent,
      ask_row: [...document.querySelectorAll('.keys-card-row')].find((r) => r.textContent.includes('Ask')).hidden,
      columns: [...document.querySelectorAll('.keys-card h3')].map((h) => h.textContent),
    }));
    assert.deepEqual(opened, {
      focus: 'keys-card-close', title: 'Keyboard shortcuts', ask_row: true, columns: ['Select', 'Draw', 'Finish'],
    });
    // Tab stays on the close button; keys inside the card do not reach the page.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+s');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'keys-card-close');
    await page.keyboard.press(closer);
    const closed = await page.evaluate(() => ({
      hidden: document.querySelector('.keys-backdrop').hidden,
      focus: document.activeElement.getAttribute('aria-label'),
      still_open: !overlay.state.frame ? 'closed' : 'open',
    }));
    assert.deepEqual(closed, { hidden: true, focus: 'Save', still_open: 'open' }, closer);
  }
  assert.ok(!(await sent()).some(([c]) => ['hide_overlay', 'copy_region', 'save_region'].includes(c)));
});

test('the colour field takes #rgb, #rrggbb, rrggbb and rgb()/rgba(), and marks anything else', async () => {
  await open_overlay(capture(), { size: [1400, 700] });
  const cases = [
    ['#0a84ff', '#0a84ff'], ['#ABC', '#aabbcc'], ['12ab3F', '#12ab3f'], ['  #fff  ', '#ffffff'],
    ['rgb(10, 132, 255)', '#0a84ff'], ['rgba(255,0,1,0.5)', '#ff0001'], ['rgb(1 2 3 / 50%)', '#010203'],
    // Whatever follows the third component is not looked at.
    ['rgb(10, 20, 30', '#0a141e'], ['rgba(1, 2, 3) and more', '#010203'],
    ['rgb(0, 0, 0, 9, 9)', '#000000'],
    ['#12', null], ['#1234', null], ['12345', null], ['#ggg', null], ['rgb(256, 0, 0)', null],
    ['rgb(1, 2)', null], ['rgb(10%, 0, 0)', null], ['hsl(0, 50%, 50%)', null], ['coral', null],
    ['rgb(1.5, 2, 3)', null], ['rgb(1, 2, 3.5)', null], ['rgb(1, 2, 3000)', null],
  ];
  const results = [];
  for (const [text, expected] of cases) {
    await page.evaluate(() => fake_bridge.calls.splice(0));
    if (await page.evaluate(() => document.querySelector('.colour-popover').hidden)) {
      await page.click('.tb-picker');
    }
    await page.waitForSelector('.colour-popover:not([hidden]) .picker-hex');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'picker-hex');
    await page.fill('.picker-hex', text);
    const invalid = await page.getAttribute('.picker-hex', 'aria-invalid');
    await page.keyboard.press('Enter');
    const used = (await sent()).filter(([c]) => c === 'set_custom_color').map(([, a]) => a.color);
    const open = await page.evaluate(() => !document.querySelector('.colour-popover').hidden);
    results.push([text, invalid, used[0] ?? null, open]);
  }
  assert.deepEqual(results, cases.map(([text, expected]) => [text, String(expected === null), expected, expected === null]));
  // The picker opens with the current colour, which is the last one used.
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.querySelector('.colour-popover').hidden), true);
  await page.click('.tb-picker');
  assert.equal(await page.inputValue('.picker-hex'), '#000000');
});

// Sets a range slider by keyboard: Home, then `steps` presses of ArrowRight.
async function slide(selector, steps) {
  await page.focus(selector);
  await page.keyboard.press('Home');
  for (let i = 0; i < steps; i++) await page.keyboard.press('ArrowRight');
}

test('saving sends the region, the menu\'s choices, and the new defaults after the save', async () => {
  const region = { x: 80, y: 60, w: 400, h: 240 };
  const cases = [
    {
      name: 'Save button',
      run: () => page.click('.toolbar [data-item="save"]:not(.tb-save-as)'),
      expect: [['save_region', { region, format: null, compression: null, maxSize: null }, null]],
    },
    {
      name: 'Ctrl+S',
      run: () => page.keyboard.press('Control+s'),
      expect: [['save_region', { region, format: null, compression: null, maxSize: null }, null]],
    },
    {
      name: 'menu, size Off',
      run: async () => {
        await page.keyboard.press('Control+Shift+S');
        await page.waitForSelector('.save-as:not([hidden])');
        assert.equal(await page.evaluate(() => document.activeElement.dataset.format), 'png');
        assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.save-as .save-value')]
          .map((v) => v.textContent)), ['Medium', '500 KB']);
        await slide('.save-as input[aria-label="Max file size"]', 0);
        await page.click('.save-format[data-format="webp"]');
      },
      expect: [['save_region', { region, format: 'webp', compression: 'medium', maxSize: 0 }, null]],
    },
    {
      name: 'menu, make default',
      run: async () => {
        await page.click('.tb-save-as');
        await slide('.save-as input[aria-label="Compression"]', 2);
        await slide('.save-as input[aria-label="Max file size"]', 4);
        await page.check('.save-default input');
        const shown = await page.evaluate(() => [...document.querySelectorAll('.save-as .save-value, .save-as .save-note')]
          .filter((e) => !e.hidden).map((v) => v.textContent));
        assert.deepEqual(shown, ['High', 'Smallest file, still lossless.', '200 KB',
          'Uses fewer colours, then shrinks the image, to fit.']);
        await page.hover('.save-format[data-format="jpeg"]');
        assert.equal(await page.textContent('.save-as .save-note'), 'Smallest file; fine detail softens.');
        await page.click('.save-format[data-format="jpeg"]');
      },
      expect: [
        ['save_region', { region, format: 'jpeg', compression: 'high', maxSize: 200 }, null],
        ['set_save_defaults', { format: 'jpeg', compression: 'high', maxSize: 200 }, null],
      ],
    },
  ];
  for (const c of cases) {
    await open_overlay();
    await c.run();
    await wait_for_command('hide_overlay');
    assert.deepEqual(await sent(), [...c.expect, ['hide_overlay', { toast: true }, null]], c.name);
    await page.close_all();
  }
  page = null;
});

test('with drawings the flattened pixels are saved with their size, and the menu\'s choices as headers', async () => {
  const cases = [
    { menu: false, headers: { 'x-width': '400', 'x-height': '240' } },
    {
      menu: true,
      headers: { 'x-width': '400', 'x-height': '240', 'x-format': 'png', 'x-compression': 'low', 'x-max-size': '0' },
    },
  ];
  for (const { menu, headers } of cases) {
    await open_overlay();
    await page.evaluate(() => {
      overlay.features.has_drawings = () => true;
      overlay.features.flatten = async (r) => ({ bytes: new Uint8Array(r.w * r.h * 4).fill(7), width: r.w, height: r.h });
    });
    if (menu) {
      await page.keyboard.press('Control+Shift+S');
      await slide('.save-as input[aria-label="Compression"]', 0);
      await slide('.save-as input[aria-label="Max file size"]', 0);
      await page.click('.save-format[data-format="png"]');
    } else {
      await page.keyboard.press('Control+s');
    }
    await wait_for_command('hide_overlay');
    const saves = await page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd.startsWith('save_'))
      .map((c) => [c.cmd, c.args.bytes.length, c.args.bytes[0], c.options.headers]));
    assert.deepEqual(saves, [['save_rgba', 400 * 240 * 4, 7, headers]], String(menu));
    await page.close_all();
  }
  page = null;
});

test('a failed save keeps the overlay with the error, and nothing saves twice while one runs', async () => {
  await open_overlay();
  await page.evaluate(() => {
    fake_bridge.on('save_region', () => new Promise((_, fail) => { window.fail_save = fail; }));
  });
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => typeof window.fail_save === 'function');
  await page.keyboard.press('Control+s');
  await page.evaluate(() => window.fail_save('The folder is full.'));
  await page.waitForSelector('.notice.error:not([hidden])');
  assert.equal(await page.textContent('.notice-text'), 'The folder is full.');
  const names = (await sent()).map(([c]) => c);
  assert.deepEqual(names, ['save_region']);
  assert.equal(await page.evaluate(() => overlay.state.busy), false);

  // A format chosen in the menu closes it, and its button says so.
  await page.evaluate(() => {
    window.fail_save = null;
    fake_bridge.on('save_region', () => Promise.reject(new Error('The folder is full.')));
  });
  await page.click('.tb-save-as');
  assert.equal(await page.getAttribute('.tb-save-as', 'aria-expanded'), 'true');
  await page.click('.save-format[data-format="jpeg"]');
  await page.waitForFunction(() => fake_bridge.calls.filter((c) => c.cmd === 'save_region').length === 2);
  await page.waitForSelector('.notice.error:not([hidden])');
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector('.save-as').hidden, document.querySelector('.tb-save-as').getAttribute('aria-expanded'),
  ]), [true, 'false']);
});

test('holding Undo for 600 ms clears every drawing and swallows its click; a shorter press undoes', async () => {
  page = await pages.open('overlay-page.html', { bridge: true, setup: (p) => p.clock.install() });
  await page.setViewportSize({ width: 1400, height: 500 });
  await page.evaluate(async ({ p, answered }) => {
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => p);
    fake_bridge.on('get_frame', () => new Uint8Array(p.width * p.height * 4).buffer);
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    fake_bridge.on('list_windows', () => ({ windows: [], displayWidth: p.width }));
    window.overlay = await tessarune.start();
    await overlay.loaded;
    overlay.state.selection = { x: 40, y: 30, w: 600, h: 120 };
    overlay.state.phase = 'selected';
    window.done = [];
    overlay.features.undo = () => done.push('undo');
    overlay.features.clear_all_drawings = () => done.push('clear all');
    overlay.refresh();
  }, { p: capture(), answered });
  await page.clock.pauseAt(Date.now() + 60_000);
  const undo = await page.$('.toolbar [data-item="undo"]');
  const box = await undo.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.clock.runFor(599);
  assert.deepEqual(await page.evaluate(() => done), []);
  await page.clock.runFor(1);
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => done), ['clear all']);
  await page.mouse.down();
  await page.clock.runFor(300);
  await page.mouse.up();
  await page.clock.runFor(600);
  assert.deepEqual(await page.evaluate(() => done), ['clear all', 'undo']);
  // A hold let go away from the button makes no click, so nothing is left
  // to swallow: the next press of the button by key undoes.
  await page.mouse.down();
  await page.clock.runFor(600);
  await page.mouse.move(box.x + box.width / 2, box.y + 200);
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => done), ['clear all', 'undo', 'clear all']);
  await undo.focus();
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => done), ['clear all', 'undo', 'clear all', 'undo']);
});

test('a copy shows "Copied" on the Copy button', async () => {
  await open_overlay();
  await page.evaluate(() => overlay.copy());
  assert.equal(await page.textContent('.tb-copy .tb-text'), 'Copied');
});

test('the byte label cuts sizes down to the shown digit', async () => {
  await open_overlay(capture(), { selection: null });
  const labels = await page.evaluate(async () => {
    const { size_text } = await tessarune.file_size();
    return [1049999, 150400, 5340, 999, 100000, 1000000].map(size_text);
  });
  assert.deepEqual(labels, ['1.0 MB', '150 KB', '5.3 KB', '0.9 KB', '100 KB', '1.0 MB']);
});

test('a capture sound whose audio fails half-way still lets the copy close the overlay', async () => {
  await open_overlay(capture({ sound: true }));
  await page.evaluate(() => {
    window.audio_made = 0;
    window.AudioContext = class {
      constructor() {
        window.audio_made += 1;
        this.currentTime = 0;
        this.sampleRate = 48000;
      }

      createBuffer() {
        throw new Error('no audio device');
      }

      close() {
        return Promise.resolve();
      }
    };
  });
  await page.click('.tb-copy');
  await wait_for_command('hide_overlay');
  assert.deepEqual((await sent()).map(([c, a]) => [c, c === 'hide_overlay' ? a : null]),
    [['copy_region', null], ['hide_overlay', { toast: true }]]);
  assert.equal(await page.evaluate(() => window.audio_made), 1);
});

test('fit reports name the palette size by the back end\'s field', async () => {
  await open_overlay(capture(), { selection: null });
  const texts = await page.evaluate(async () => {
    const { short_fit_report, long_fit_report } = await tessarune.file_size();
    const report = { bytes: 180000, limit: 200000, width: 800, height: 600, percent: 100, quality: null, colours: 64 };
    return [short_fit_report(report), long_fit_report(report)];
  });
  assert.deepEqual(texts, ['64 colours', '64 colours to fit 200 KB']);
});
