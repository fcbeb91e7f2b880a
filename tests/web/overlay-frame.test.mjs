// The frozen frame's pixels on the overlay page over a stand-in bridge: the
// page works from the capture's size alone, the loupe and the colour picker
// read tiles of the frame (get_frame_tile), and only a blur or a flattening
// pulls the whole frame (get_frame), once per capture, until the capture ends.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// The page is 400 × 300 CSS pixels over an 800 × 600 frame (scale 2).
function capture(generation = 1, extra = {}) {
  return {
    width: 800, height: 600, captureMs: 4, generation, mode: 'region', autoCopy: false,
    toolbarLook: 'dark', sound: false, colors: ['coral'], scrolling: true, topInset: 0,
    cursor: null, locked: false, ...extra,
  };
}

const answered = ['report_timing', 'show_overlay', 'hide_overlay', 'copy_region', 'copy_rgba', 'save_region',
  'save_rgba', 'overlay_claim', 'copy_text', 'set_custom_color', 'list_windows'];

// Opens the overlay with the capture. The frame's pixel (x, y) is
// rgb(x mod 256, y mod 256, 0x5A). get_frame never answers unless `frame`
// is 'held' (window.send_frame() answers it); tiles are answered at once, or
// with `tiles: 'held'` each waits in window.tiles for window.answer_tile(i).
async function open_overlay({ pending = capture(), frame = 'never', tiles = 'answered' } = {}) {
  page = await pages.open('overlay-page.html', { bridge: true });
  await page.setViewportSize({ width: 400, height: 300 });
  await page.evaluate(async ({ pending, frame, tiles, answered }) => {
    const pattern = ({ x, y, width, height }) => {
      const bytes = new Uint8Array(width * height * 4);
      for (let row = 0; row < height; row++) {
        for (let col = 0; col < width; col++) {
          const i = (row * width + col) * 4;
          bytes.set([(x + col) & 255, (y + row) & 255, 0x5a, 255], i);
        }
      }
      return bytes.buffer;
    };
    localStorage.clear();
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => pending);
    fake_bridge.on('get_frame', () => new Promise((resolve) => {
      if (frame === 'held') {
        window.send_frame = () => resolve(pattern({ x: 0, y: 0, width: pending.width, height: pending.height }));
      }
    }));
    window.tiles = [];
    window.answer_tile = (i) => window.tiles[i].resolve(pattern(window.tiles[i].args));
    fake_bridge.on('get_frame_tile', (args) => (tiles === 'held'
      ? new Promise((resolve) => window.tiles.push({ args, resolve }))
      : pattern(args)));
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    window.overlay = await tessarune.start();
    await overlay.loaded;
  }, { pending, frame, tiles, answered });
  await page.waitForFunction(() => overlay.state.frame !== null);
  return page;
}

const calls = (cmd) => page.evaluate((name) => fake_bridge.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const wait_for = (cmd, count = 1) => page.waitForFunction(
  ([name, n]) => fake_bridge.calls.filter((c) => c.cmd === name).length >= n, [cmd, count]);
const drawn = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
// The canvas pixel at a CSS point (the page's device pixel ratio is 1).
const canvas_rgba = (x, y) => page.evaluate(([px, py]) => [...overlay.canvas.getContext('2d').getImageData(px, py, 1, 1).data], [x, y]);

async function drag(from, to, steps = 5) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
}

test('without the frame\'s pixels the user selects, saves and copies at once', async () => {
  await open_overlay();
  await drag([50, 40], [250, 190]);
  assert.deepEqual(await page.evaluate(() => [overlay.state.phase, overlay.state.selection]),
    ['selected', { x: 50, y: 40, w: 200, h: 150 }]);
  await page.keyboard.press('Control+s');
  await wait_for('hide_overlay');
  assert.deepEqual((await calls('save_region')).map((a) => a.region), [{ x: 100, y: 80, w: 400, h: 300 }]);

  await page.evaluate(() => fake_bridge.emit('capture:ready', {
    width: 800, height: 600, generation: 2, mode: 'region', autoCopy: false, sound: false, cursor: null,
  }));
  await drag([10, 20], [110, 70]);
  await page.keyboard.press('Enter');
  await wait_for('hide_overlay', 2);
  assert.deepEqual(await calls('copy_region'), [{ region: { x: 20, y: 40, w: 200, h: 100 } }]);
  assert.deepEqual(await calls('hide_overlay'), [{ toast: true }, { toast: true }]);
  assert.deepEqual(await calls('get_frame'), []);
});

test('the loupe shows the tile around the pointer, blank until it comes; the latest wish wins', async () => {
  await open_overlay({ tiles: 'held' });
  // Physical (201, 121). The card sits 24 px right of and below the pointer;
  // its 11 cells of 12 px start 8 px in, so the middle cell's centre is at
  // (100.5 + 24 + 8 + 66, 60.5 + 24 + 8 + 66).
  await page.mouse.move(100.5, 60.5);
  await wait_for('get_frame_tile');
  assert.deepEqual(await page.evaluate(() => tiles.map((t) => t.args)), [{ x: 169, y: 89, width: 64, height: 64 }]);
  await drawn();
  assert.deepEqual(await canvas_rgba(198, 158), [0, 0, 0, 255]);

  // While it is on its way the pointer moves on twice: only the last place is asked for.
  await page.mouse.move(300.5, 200.5);
  await page.mouse.move(350.5, 250.5);
  await drawn();
  assert.equal(await page.evaluate(() => tiles.length), 1);
  await page.evaluate(() => answer_tile(0));
  await page.waitForFunction(() => tiles.length === 2);
  // Physical (701, 501): the tile is kept inside the frame.
  assert.deepEqual(await page.evaluate(() => tiles[1].args), { x: 669, y: 469, width: 64, height: 64 });
  await page.evaluate(() => answer_tile(1));
  await drawn();
  // At the display's right and bottom edges the card goes left of and above the pointer.
  assert.deepEqual(await canvas_rgba(252, 106), [701 & 255, 501 & 255, 0x5a, 255]);
  // A neighbour cell: three to the left, two down.
  assert.deepEqual(await canvas_rgba(252 - 36, 106 + 24), [698 & 255, 503 & 255, 0x5a, 255]);

  // Moves inside the tile ask for nothing more.
  await page.mouse.move(345.5, 245.5);
  await page.mouse.move(355.5, 240.5);
  await drawn();
  assert.equal(await page.evaluate(() => tiles.length), 2);

  // A tile that comes after its capture ended is dropped.
  await page.mouse.move(20.5, 20.5);
  await page.waitForFunction(() => tiles.length === 3);
  await page.evaluate(() => {
    window.old_frame = overlay.state.frame;
    fake_bridge.emit('capture:ready', {
      width: 800, height: 600, generation: 2, mode: 'region', autoCopy: false, sound: false, cursor: null,
    });
  });
  await page.evaluate(() => answer_tile(2));
  await drawn();
  assert.deepEqual(await page.evaluate(() => [overlay.state.frame.tile, old_frame.tile]), [null, null]);
  assert.deepEqual(await calls('get_frame'), []);
});

test('the colour under the loupe and a picked colour are the exact pixel\'s, asked for when missing', async () => {
  await open_overlay();
  // The loupe's first tile fails: the loupe stays blank, and C asks again.
  await page.evaluate(() => {
    const answer = fake_bridge.handlers.get('get_frame_tile');
    let failed = false;
    fake_bridge.on('get_frame_tile', (args) => {
      if (failed) return answer(args);
      failed = true;
      throw 'Not now.';
    });
  });
  await page.mouse.move(100.5, 60.5);
  await wait_for('get_frame_tile');
  await drawn();
  assert.equal(await page.evaluate(() => overlay.state.frame.tile), null);
  await page.keyboard.press('c');
  await wait_for('copy_text');
  assert.deepEqual(await calls('copy_text'), [{ text: '#C9795A' }]);
  assert.equal((await calls('get_frame_tile')).length, 2);

  // Picking from the screenshot: a click far from the cached tile.
  await page.evaluate(() => {
    overlay.state.pickingColor = true;
    overlay.refresh();
  });
  await page.mouse.click(380.25, 290.75);
  await page.waitForFunction(() => overlay.state.customColor !== null);
  // Physical (760, 581).
  assert.equal(await page.evaluate(() => overlay.state.customColor), '#F8455A');
  assert.deepEqual(await calls('set_custom_color'), [{ color: '#F8455A' }]);
  assert.deepEqual(await calls('get_frame'), []);
});

test('a blur pulls the whole frame once; copying uses it, and the capture\'s end lets it go', async () => {
  await open_overlay({ frame: 'held' });
  await drag([50, 40], [250, 190]);
  await page.keyboard.press('b');
  assert.deepEqual(await calls('get_frame'), []);
  // Two blurs and a copy while the frame is on its way: one pull serves them all.
  await drag([60, 50], [120, 100]);
  await drag([130, 110], [200, 170]);
  await drawn();
  assert.deepEqual(await page.evaluate(() => overlay.state.history.present.map((d) => d.tool)), ['blur', 'blur']);
  await page.keyboard.press('Enter');
  await drawn();
  assert.deepEqual(await calls('copy_rgba'), []);
  await page.evaluate(() => {
    window.old_frame = overlay.state.frame;
    // The bitmaps the page makes, to see them closed.
    const make = window.createImageBitmap;
    window.bitmaps = [];
    window.createImageBitmap = async (...args) => {
      const bitmap = await make(...args);
      window.bitmaps.push(bitmap);
      return bitmap;
    };
    send_frame();
  });
  await wait_for('hide_overlay');
  const copied = await page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'copy_rgba')
    .map((c) => [c.args.bytes.length, c.options.headers]));
  assert.deepEqual(copied, [[400 * 300 * 4, { 'x-width': '400', 'x-height': '300' }]]);
  assert.equal((await calls('get_frame')).length, 1);
  // Nothing of the frame stays: a closed bitmap has no size.
  assert.deepEqual(await page.evaluate(() => [
    overlay.state.frame, old_frame.pixels, old_frame.bitmap, old_frame.tile, bitmaps.map((b) => b.width),
  ]), [null, null, null, null, [0]]);
});

test('between captures the canvas holds no pixels; the next capture and a failure draw again', async () => {
  const ends = {
    escape: () => page.keyboard.press('Escape'),
    closed: () => page.evaluate(() => fake_bridge.emit('overlay:closed', null)),
  };
  const size = () => page.evaluate(() => [overlay.canvas.width, overlay.canvas.height]);
  for (const [name, end] of Object.entries(ends)) {
    await open_overlay();
    await drawn();
    assert.deepEqual(await size(), [400, 300], name);
    await end();
    await drawn();
    assert.deepEqual(await size(), [0, 0], name);
    // A repaint while hidden (the window's size changing, say) keeps it empty.
    await page.evaluate(() => overlay.refresh());
    await drawn();
    assert.deepEqual(await size(), [0, 0], name);

    await page.evaluate(() => fake_bridge.emit('capture:ready', {
      width: 800, height: 600, generation: 2, mode: 'region', autoCopy: false, cursor: null,
    }));
    await drawn();
    assert.deepEqual(await size(), [400, 300], name);
    assert.notEqual((await canvas_rgba(20, 20))[3], 0, `${name}: the display is dimmed again`);

    await end();
    await drawn();
    await page.evaluate(() => fake_bridge.emit('capture:failed', { message: 'No display.', mode: 'region' }));
    await drawn();
    assert.deepEqual(await size(), [400, 300], name);
    assert.deepEqual(page.problems, [], name);
    await page.close_all();
  }
  page = null;
});
