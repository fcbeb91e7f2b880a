// The overlay's drawing tools in the page engine over a stand-in bridge:
// drawing through the page's pointer entry points, steps, hits, text
// editing, the undo history, clearing, the edit chip, and the flattened
// picture that copy and save send.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// A page of 400 × 300 CSS pixels over a frame of `frame` physical pixels
// whose every pixel has its own colour, with the selection `selection`
// shown. `scale` emulates a device pixel ratio.
async function open_ink({
  frame = [800, 600], view = [400, 300], selection = { x: 50, y: 40, w: 300, h: 200 }, scale = 1,
} = {}) {
  page = await pages.open('ink-page.html', { bridge: true });
  await page.setViewportSize({ width: view[0], height: view[1] });
  if (scale !== 1) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', {
      width: view[0], height: view[1], deviceScaleFactor: scale, mobile: false,
    });
  }
  await page.evaluate(async ({ frame, selection }) => {
    const [w, h] = frame;
    const bytes = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = 4 * (y * w + x);
        bytes[i] = (x * 7) & 255;
        bytes[i + 1] = (y * 5) & 255;
        bytes[i + 2] = (((x >> 3) ^ (y >> 3)) * 37) & 255;
        bytes[i + 3] = 255;
      }
    }
    window.frame_bytes = bytes;
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => ({
      width: w, height: h, generation: 1, mode: 'region', autoCopy: false, sound: false,
      cursor: [0.5, 0.5], colors: ['coral', 'amber', 'sky', 'mint', 'lavender'], topInset: 0,
    }));
    fake_bridge.on('get_frame', () => bytes.slice().buffer);
    for (const cmd of ['report_timing', 'show_overlay', 'hide_overlay', 'copy_region', 'copy_rgba', 'overlay_claim']) {
      fake_bridge.on(cmd, () => null);
    }
    localStorage.removeItem('tessarune.ink');
    window.overlay = await tessarune.start();
    await overlay.loaded;
    window.ink = await tessarune.ink();
    await new Promise((resolve) => {
      const wait = () => (overlay.state.frame ? resolve() : setTimeout(wait, 5));
      wait();
    });
    overlay.state.selection = selection;
    overlay.state.phase = 'selected';
    overlay.refresh();
    // Drives the drawing part as the selection tools' pointer handling does.
    window.drag = (points, keys = {}) => {
      const [first, ...rest] = points.map(([x, y]) => ({ x, y }));
      overlay.features.commit_text();
      if (overlay.ink_pointer.press_grip(first, keys) || overlay.ink_pointer.press(first, keys)) {
        for (const p of rest) overlay.ink_pointer.move(p, keys);
        overlay.ink_pointer.release(rest[rest.length - 1] ?? first, keys);
        return true;
      }
      return false;
    };
    window.present = () => overlay.state.history.present;
  }, { frame, selection });
  return page;
}

const present = () => page.evaluate(() => present());
const drag = (points, keys) => page.evaluate(([p, k]) => drag(p, k), [points, keys]);
const choose = (letter) => page.evaluate((l) => overlay.features.choose_tool(l), letter);
const next_frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('steps number themselves; deleting one renumbers the later ones and a copy takes the next free number', async () => {
  await open_ink();
  await choose('n');
  for (const x of [100, 150, 200]) assert.equal(await drag([[x, 100]]), true);
  assert.deepEqual((await present()).map((d) => [d.tool, d.n, d.at.x]), [['step', 1, 100], ['step', 2, 150], ['step', 3, 200]]);
  // Outside the selection the step tool does nothing, and takes the press.
  assert.equal(await drag([[20, 20]]), true);
  assert.equal((await present()).length, 3);

  // Put the tool down, select step 2 and delete it with the key.
  await choose('n');
  await drag([[150, 100]]);
  assert.equal(await page.evaluate(() => overlay.features.selected_drawing()?.n), 2);
  await page.evaluate(() => overlay.canvas.focus());
  await page.keyboard.press('Delete');
  assert.deepEqual((await present()).map((d) => [d.n, d.at.x]), [[1, 100], [2, 200]]);
  assert.equal(await page.evaluate(() => overlay.state.selectedId), null);

  await choose('n');
  await drag([[250, 100]]);
  assert.deepEqual((await present()).map((d) => d.n), [1, 2, 3]);

  // Ctrl+D on step 1: the copy is 12 px off and numbered 4, and selected.
  await choose('n');
  await drag([[100, 100]]);
  await page.keyboard.press('Control+d');
  const list = await present();
  assert.deepEqual(list.map((d) => d.n), [1, 2, 3, 4]);
  assert.deepEqual(list[3].at, { x: 112, y: 112 });
  assert.notEqual(list[3].id, list[0].id);
  assert.equal(await page.evaluate(() => overlay.state.selectedId), list[3].id);

  // Each change was one undo step.
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  assert.deepEqual((await present()).map((d) => [d.n, d.at.x]), [[1, 100], [2, 200]]);
});

test('a rectangle is hit only near its outline; a press in its middle reaches what lies under it', async () => {
  await open_ink();
  const hits = await page.evaluate(() => {
    const rect = { id: 'r', tool: 'rect', color: 'coral', width: 4, rect: { x: 100, y: 80, w: 120, h: 90 } };
    const at = (x, y) => ink.hit.hit(rect, { x, y });
    // Reach: 6 px plus half the line.
    return [at(100, 120), at(92, 120), at(91, 120), at(160, 80), at(160, 72), at(160, 171), at(160, 125), at(110, 95)];
  });
  assert.deepEqual(hits, [true, true, false, true, true, true, false, false]);

  // An arrow across the middle, a rectangle drawn over it.
  await choose('a');
  await drag([[120, 125], [200, 125]]);
  await choose('r');
  await drag([[100, 80], [160, 100], [220, 170]]);
  const [arrow, rect] = await present();
  assert.deepEqual([arrow.tool, rect.tool], ['arrow', 'rect']);
  assert.deepEqual(rect.rect, { x: 100, y: 80, w: 120, h: 90 });

  // With the rectangle tool still chosen, its middle starts a new drawing.
  await page.evaluate(() => {
    overlay.ink_pointer.press({ x: 140, y: 140 }, {});
  });
  assert.equal(await page.evaluate(() => overlay.state.phase), 'annotating');
  await page.evaluate(() => overlay.ink_pointer.cancel_drag());
  assert.deepEqual(await page.evaluate(() => [overlay.state.phase, overlay.state.draft]), ['selected', null]);

  // Without a tool: a press on the arrow inside the rectangle picks the
  // arrow; a press on the outline picks the rectangle; empty middle: nothing.
  await choose('r');
  await drag([[160, 125]]);
  assert.equal(await page.evaluate(() => overlay.features.selected_drawing()?.tool), 'arrow');
  await drag([[220, 140]]);
  assert.equal(await page.evaluate(() => overlay.features.selected_drawing()?.tool), 'rect');
  assert.equal(await page.evaluate(() => overlay.ink_pointer.press({ x: 160, y: 155 }, {})), false);
  assert.equal(await page.evaluate(() => overlay.ink_pointer.cursor({ x: 160, y: 155 })), null);
  assert.equal(await page.evaluate(() => overlay.ink_pointer.cursor({ x: 160, y: 125 })), 'move');
});

test('arrows: head length, shaft end and head corners, as drawn', async () => {
  await open_ink();
  const geometry = await page.evaluate(() => [
    ink.render.arrowGeometry({ x: 0, y: 0 }, { x: 100, y: 0 }, 4),
    ink.render.arrowGeometry({ x: 0, y: 0 }, { x: 20, y: 0 }, 4),
    ink.render.arrowGeometry({ x: 10, y: 10 }, { x: 10, y: 110 }, 12),
  ]);
  const half = Math.PI / 6.5;
  const close = (a, b) => assert.ok(Math.abs(a - b) < 1e-9, `${a} vs ${b}`);
  // Long arrow: head 10 + 3 × 4 = 22; short one: 0.6 × 20 = 12.
  close(geometry[0].head, 22);
  close(geometry[0].shaftEnd.x, 100 - 0.55 * 22);
  close(geometry[0].left.x, 100 - 22 * Math.cos(half));
  close(geometry[0].left.y, 22 * Math.sin(half));
  close(geometry[0].right.y, -22 * Math.sin(half));
  close(geometry[1].head, 12);
  close(geometry[1].shaftEnd.x, 20 - 0.55 * 12);
  // Pointing down, width 12: head 46, corners either side of x = 10.
  close(geometry[2].head, 46);
  close(geometry[2].shaftEnd.y, 110 - 0.55 * 46);
  close(geometry[2].left.y, 110 - 46 * Math.cos(half));
  close(geometry[2].left.x + geometry[2].right.x, 20);

  // Drawn: the head is filled between its corners; behind it only the shaft.
  const pixels = await page.evaluate(() => {
    const c = new OffscreenCanvas(200, 100);
    const g = c.getContext('2d');
    ink.render.drawAnnotation(g, { id: 'x', tool: 'arrow', color: '#3050A0', width: 4, from: { x: 20, y: 50 }, to: { x: 180, y: 50 } });
    const at = (x, y) => [...g.getImageData(x, y, 1, 1).data];
    return { head: at(180 - 17, 50 + 7), behind: at(180 - 30, 50 + 7), shaft: at(100, 50) };
  });
  assert.deepEqual(pixels.head, [0x30, 0x50, 0xa0, 255]);
  assert.deepEqual(pixels.shaft, [0x30, 0x50, 0xa0, 255]);
  assert.ok(pixels.behind[3] < 80, `behind the head: ${pixels.behind}`);
});

test('Shift snaps arrows, lines and straight strokes to 45 degrees at the same distance', async () => {
  await open_ink();
  const out = await page.evaluate(() => {
    const { newDraft, updateDraft } = ink.annotation;
    const from = { x: 100, y: 100 };
    const arrow = newDraft('arrow', from, { color: 'coral', width: 4 });
    const to = (x, y, shift) => updateDraft(arrow, from, { x, y }, { shift }).to;
    const pen = newDraft('pen', from, { color: 'coral', width: 4 });
    let stroke = updateDraft(pen, from, { x: 101, y: 101 }, {});
    const near = stroke.points.length;
    stroke = updateDraft(stroke, from, { x: 110, y: 100 }, {});
    stroke = updateDraft(stroke, from, { x: 150, y: 60 }, {});
    const straight = updateDraft(stroke, from, { x: 160, y: 108 }, { shift: true }).points;
    return {
      flat: to(150, 110, true), diagonal: to(150, 140, true), down: to(104, 160, true), up_left: to(40, 45, true),
      free: to(150, 110, false), near, points: stroke.points.length, straight,
    };
  });
  const near = (p, x, y) => assert.ok(Math.abs(p.x - x) < 1e-9 && Math.abs(p.y - y) < 1e-9, JSON.stringify(p));
  near(out.flat, 100 + Math.hypot(50, 10), 100);
  const d = Math.hypot(50, 40) / Math.SQRT2;
  near(out.diagonal, 100 + d, 100 + d);
  near(out.down, 100, 100 + Math.hypot(4, 60));
  const e = Math.hypot(60, 55) / Math.SQRT2;
  near(out.up_left, 100 - e, 100 - e);
  assert.deepEqual(out.free, { x: 150, y: 110 });
  // A pointer within 1.5 px of the last point adds nothing.
  assert.equal(out.near, 1);
  assert.equal(out.points, 3);
  assert.equal(out.straight.length, 2);
  near(out.straight[0], 100, 100);
  near(out.straight[1], 100 + Math.hypot(60, 8), 100);
});

test('drawings too small to keep are dropped at release; steps never are', async () => {
  await open_ink();
  const cases = [
    ['a', [[100, 100], [105, 100]], 0], ['a', [[100, 100], [106, 100]], 1],
    ['l', [[100, 100], [100, 103]], 0], ['r', [[100, 100], [103, 150]], 0], ['r', [[100, 100], [104, 104]], 1],
    ['b', [[100, 100], [150, 102]], 0], ['p', [[100, 100]], 1], ['n', [[100, 100]], 1],
  ];
  for (const [i, [tool, points, added]] of cases.entries()) {
    const before = (await present()).length;
    await choose(tool);
    // Each case on a row of its own, clear of the drawings before it.
    await drag(points.map(([x, y]) => [x, y - 40 + 22 * i]));
    await choose(tool);
    assert.equal((await present()).length - before, added, `${tool} ${JSON.stringify(points)}`);
  }
  // A blur area is kept inside the selection (50, 40, 300 × 200).
  await choose('b');
  await drag([[300, 200], [390, 290]]);
  assert.deepEqual((await present()).at(-1).rect, { x: 300, y: 200, w: 50, h: 40 });
});

test('text: Enter keeps it, Shift+Enter breaks lines, Escape keeps it, and a text edited to nothing goes', async () => {
  await open_ink();
  await choose('t');
  await drag([[100, 100]]);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  assert.equal(await page.evaluate(() => overlay.features.editing_text()), true);
  // Keys typed in the field stay there: "a" does not choose the arrow.
  await page.keyboard.type('Hallo a');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('World   ');
  const field = await page.evaluate(() => {
    const el = document.querySelector('.ink-text');
    const r = el.getBoundingClientRect();
    return {
      left: r.left, top: r.top, tool: overlay.state.tool, bar: !document.querySelector('.ink-textbar').hidden,
      ring: el.matches(':focus-visible') ? getComputedStyle(el).outlineStyle : 'no focus',
    };
  });
  // Width 4: size 22; the field lines its text up with the drawing, framed
  // by its own dashed border only (no focus ring around it).
  assert.deepEqual([field.tool, field.bar, field.ring], ['text', true, 'none']);
  assert.ok(Math.abs(field.left - (100 - 9.5)) < 0.02 && Math.abs(field.top - (100 - 5.5 - 0.15 * 22)) < 0.02,
    JSON.stringify(field));
  await page.keyboard.press('Enter');
  let list = await present();
  assert.deepEqual(list.map((d) => [d.tool, d.text, d.at, d.style]), [['text', 'Hallo a\nWorld', { x: 100, y: 100 }, 'plain']]);
  assert.equal(await page.evaluate(() => overlay.features.editing_text()), false);
  assert.equal(await page.isHidden('.ink-text'), true);

  // Escape ends editing and keeps the typed text; the overlay stays open.
  await drag([[200, 180]]);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  await page.keyboard.type('Kept');
  await page.keyboard.press('Escape');
  list = await present();
  assert.deepEqual(list.map((d) => d.text), ['Hallo a\nWorld', 'Kept']);
  assert.equal(await page.evaluate(() => fake_bridge.calls.some((c) => c.cmd === 'hide_overlay')), false);

  // A press on a text with the text tool edits it; emptied, it is removed.
  await drag([[110, 105]]);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  assert.equal(await page.inputValue('.ink-text'), 'Hallo a\nWorld');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  assert.deepEqual((await present()).map((d) => d.text), ['Kept']);
  // One undo step each: undo brings the text back.
  await page.keyboard.press('Control+z');
  assert.deepEqual((await present()).map((d) => d.text), ['Hallo a\nWorld', 'Kept']);

  // A new text left empty adds nothing.
  await drag([[250, 120]]);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  await page.keyboard.type('   ');
  await page.keyboard.press('Enter');
  assert.equal((await present()).length, 2);

  // Without a tool, a double-click opens a text; the bar's style applies.
  await choose('t');
  assert.equal(await page.evaluate(() => overlay.ink_pointer.double_click({ x: 205, y: 185 })), true);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  await page.click('.ink-textbar [aria-label="Text in a label"]');
  await page.click('.ink-textbar [aria-label="White text"]');
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('ink-text')), true);
  await page.keyboard.press('End');
  await page.keyboard.type('!');
  await page.keyboard.press('Enter');
  const kept = (await present()).find((d) => d.text.startsWith('Kept'));
  assert.deepEqual([kept.text, kept.style, kept.ink], ['Kept!', 'label', 'white']);
});

test('a swatch pressed while a text is typed colours that text, and the typing goes on', async () => {
  // Wide enough for the swatches to sit on the toolbar itself.
  await open_ink({ frame: [1400, 600], view: [1400, 600], selection: { x: 50, y: 40, w: 1200, h: 400 } });
  await choose('t');
  await drag([[120, 200]]);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  await page.keyboard.type('Sky');
  await page.click('.tb-swatch[data-key="3"]');
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('ink-text')), true);
  await page.keyboard.type('!');
  await page.keyboard.press('Enter');
  const sky = (await present()).at(-1);
  assert.deepEqual([sky.text, sky.color], ['Sky!', 'sky']);
});

test('the undo history keeps 200 steps, drops the oldest, and a change after an undo empties redo', async () => {
  await open_ink();
  const out = await page.evaluate(() => {
    const h = new ink.history.InkHistory();
    const lists = [];
    for (let i = 1; i <= 201; i++) {
      lists.push([{ id: `d${i}` }]);
      h.push(lists[i - 1]);
    }
    const kept = h.undoStack.length;
    let undone = 0;
    while (h.undo()) undone++;
    const oldest = h.present === lists[0];
    h.redo();
    h.redo();
    const redo_before = h.redoStack.length;
    h.push([{ id: 'new' }]);
    const same = h.push(h.present);
    return { kept, undone, oldest, at: h.present[0].id, redo_before, redo_after: h.redoStack.length, same, can_redo: h.canRedo() };
  });
  assert.deepEqual(out, {
    kept: 200, undone: 200, oldest: true, at: 'new', redo_before: 198, redo_after: 0, same: false, can_redo: false,
  });

  // On the page: Ctrl+Z and Ctrl+Shift+Z move along the drawings.
  await choose('l');
  await drag([[100, 100], [200, 100]]);
  await drag([[100, 150], [200, 150]]);
  await page.evaluate(() => overlay.canvas.focus());
  await page.keyboard.press('Control+z');
  assert.equal((await present()).length, 1);
  await page.keyboard.press('Control+Shift+z');
  assert.equal((await present()).length, 2);
  await page.keyboard.press('Control+z');
  await drag([[100, 180], [200, 180]]);
  await page.keyboard.press('Control+y');
  assert.deepEqual((await present()).map((d) => d.from.y), [100, 180]);
});

test('clearing all drawings offers Undo, which brings them back', async () => {
  await open_ink();
  await choose('r');
  await drag([[100, 100], [200, 180]]);
  await drag([[120, 60], [180, 90]]);
  const before = await present();
  await page.evaluate(() => overlay.features.clear_all_drawings());
  assert.deepEqual(await present(), []);
  assert.equal(await page.textContent('.notice-text'), 'Drawings cleared.');
  assert.equal(await page.textContent('.notice-action'), 'Undo');
  await page.click('.notice-action');
  assert.deepEqual(await present(), before);

  // The key clears too; once something new is drawn the notice's Undo does nothing.
  await page.evaluate(() => overlay.canvas.focus());
  await page.keyboard.press('Control+Shift+Delete');
  assert.deepEqual(await present(), []);
  await drag([[100, 100], [150, 150]]);
  await page.click('.notice-action');
  assert.equal((await present()).length, 1);

  // Nothing is cleared while a text is being edited.
  await choose('t');
  await drag([[250, 200]]);
  await page.evaluate(() => overlay.features.clear_all_drawings());
  assert.equal((await present()).length, 1);
  await page.evaluate(() => overlay.features.end_text_editing());
});

test('the selected drawing gets a chip with Duplicate and Delete, grips that reshape it, and key nudges', async () => {
  await open_ink();
  await choose('r');
  await drag([[100, 80], [200, 140]]);
  await choose('r');
  await drag([[100, 110]]);
  await page.waitForFunction(() => !document.querySelector('.ink-chip')?.hidden);
  await next_frame();
  const chip = await page.evaluate(() => {
    const el = document.querySelector('.ink-chip');
    const r = el.getBoundingClientRect();
    return { label: el.getAttribute('aria-label'), top: r.top, centre: r.left + r.width / 2,
      buttons: [...el.querySelectorAll('button')].map((b) => [b.getAttribute('aria-label'), b.dataset.key]) };
  });
  // The rectangle's bounds end at 140 + 2 + 4; the chip sits 12 px lower.
  assert.deepEqual(chip.buttons, [['Duplicate', 'mod D'], ['Delete', '⌫']]);
  assert.equal(chip.label, 'Selected drawing');
  assert.equal(chip.top, 158);
  assert.ok(Math.abs(chip.centre - 150) <= 1);

  await page.click('.ink-chip [aria-label="Duplicate"]');
  let list = await present();
  assert.deepEqual(list.map((d) => d.rect), [{ x: 100, y: 80, w: 100, h: 60 }, { x: 112, y: 92, w: 100, h: 60 }]);
  await page.click('.ink-chip [aria-label="Delete"]');
  assert.equal((await present()).length, 1);

  // Select the rectangle again and drag its south-east handle, then its
  // west handle past the east edge: a side keeps at least 3 px.
  await drag([[100, 110]]);
  await page.waitForFunction(() => !document.querySelector('.ink-chip').hidden);
  assert.equal(await page.evaluate(() => overlay.ink_pointer.cursor({ x: 200, y: 140 })), 'nwse-resize');
  await drag([[200, 140], [260, 170]]);
  assert.deepEqual((await present())[0].rect, { x: 100, y: 80, w: 160, h: 90 });
  await drag([[100, 125], [400, 125]]);
  assert.deepEqual((await present())[0].rect, { x: 100, y: 80, w: 160, h: 90 });
  // Handles keep the box inside the selection (50, 40, 300 × 200).
  await drag([[260, 170], [399, 299]]);
  assert.deepEqual((await present())[0].rect, { x: 100, y: 80, w: 250, h: 160 });

  // An arrow's end grip: Shift turns it in 45-degree steps around the other end.
  await choose('a');
  await drag([[80, 200], [140, 200]]);
  await choose('a');
  await drag([[110, 200]]);
  assert.equal(await page.evaluate(() => overlay.ink_pointer.cursor({ x: 140, y: 200 })), 'move');
  await drag([[140, 200], [150, 140]], { shiftKey: true });
  const arrow = (await present()).at(-1);
  const reach = Math.hypot(70, 60) / Math.SQRT2;
  assert.ok(Math.abs(arrow.to.x - (80 + reach)) < 1e-9 && Math.abs(arrow.to.y - (200 - reach)) < 1e-9);
  // Dragged to within 6 px of the other end, the arrow is too short: not kept.
  await drag([[arrow.to.x, arrow.to.y], [83, 198]]);
  assert.deepEqual((await present()).at(-1).to, arrow.to);

  // Arrow keys move the selected drawing; held keys make one undo step.
  const steps = await page.evaluate(() => overlay.state.history.undoStack.length);
  await page.evaluate(() => overlay.canvas.focus());
  await page.keyboard.down('ArrowRight');
  await page.keyboard.down('ArrowRight');
  await page.keyboard.up('ArrowRight');
  await page.keyboard.press('Shift+ArrowDown');
  const moved = (await present()).at(-1);
  assert.deepEqual(moved.from, { x: 82, y: 210 });
  assert.equal(await page.evaluate(() => overlay.state.history.undoStack.length), steps + 2);
  // ] thickens it by one, as one undo step.
  await page.evaluate(() => overlay.features.step_width(1));
  await page.evaluate(() => overlay.features.end_nudge());
  assert.equal((await present()).at(-1).width, 5);
  assert.equal(await page.evaluate(() => overlay.state.history.undoStack.length), steps + 3);
});

test('colour and width go to the selected drawing as one step and are stored for the editor window', async () => {
  await open_ink();
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('tessarune.ink')));
  await choose('p');
  assert.deepEqual(await stored(), { tool: 'pen', color: 'coral', width: 4 });
  await drag([[100, 100], [120, 110], [140, 100]]);
  await choose('p');
  // Without a tool the stored tool stays.
  assert.deepEqual(await stored(), { tool: 'pen', color: 'coral', width: 4 });
  await drag([[120, 110]]);
  await page.evaluate(() => {
    overlay.ink_style.set_color('#0A84FF');
    overlay.ink_style.set_width(40);
    overlay.ink_style.set_color('nonsense');
  });
  const [pen] = await present();
  assert.deepEqual([pen.color, pen.width], ['#0A84FF', 12]);
  assert.deepEqual(await stored(), { tool: 'pen', color: '#0A84FF', width: 12 });
  assert.equal(await page.evaluate(() => overlay.state.history.undoStack.length), 3);
  // A stored tool that names no tool becomes "arrow".
  await page.evaluate(() => {
    localStorage.setItem('tessarune.ink', JSON.stringify({ tool: 'laser' }));
    overlay.ink_style.set_width(3);
  });
  assert.deepEqual(await stored(), { tool: 'arrow', color: '#0A84FF', width: 3 });
});

test('sizes, text boxes and contrast ink follow from colour and width', async () => {
  await open_ink();
  const out = await page.evaluate(() => {
    const a = ink.annotation;
    const text = (t, style, width = 4) => a.textBox({ tool: 'text', width, at: { x: 100, y: 50 }, text: t, style });
    return {
      widths: [0, 1, 4.4, 4.6, 12, 13, -3, 'x', null].map(a.normalizeWidth),
      plain: text('ab', 'plain'),
      label: text('ab\nc', 'label'),
      outline: text('', 'outline', 12),
      wide: text('漢字a', 'plain', 1),
      inks: ['coral', 'amber', 'sky', 'mint', 'lavender', '#15161A', '#3050A0', '#FFFFFF'].map(a.contrastInk),
      step: a.bounds({ tool: 'step', width: 4, at: { x: 10, y: 10 }, n: 1 }),
      line: a.bounds({ tool: 'line', width: 4, from: { x: 10, y: 10 }, to: { x: 50, y: 20 } }),
      id: /^a[0-9a-z]+$/.test(a.newId()) && a.newId() !== a.newId(),
    };
  });
  assert.deepEqual(out.widths, [1, 1, 4, 5, 12, 12, 1, 4, 4]);
  // Size 22: two characters are 1.2 × 22 wide, a line 1.3 × 22 high.
  const close = (r, x, y, w, h) => assert.ok(
    [r.x - x, r.y - y, r.w - w, r.h - h].every((v) => Math.abs(v) < 1e-9), JSON.stringify(r));
  close(out.plain, 100, 50, 1.2 * 22, 1.3 * 22);
  // Label padding round(0.4 × 22) = 9 across, round(0.3 × 22) = 7 down.
  close(out.label, 91, 43, 1.2 * 22 + 18, 2 * 1.3 * 22 + 14);
  // Width 12: size 38, outline max(3, round(6.08)) = 6; an empty text counts as 0.6 of the size.
  close(out.outline, 97, 47, 0.6 * 38 + 6, 1.3 * 38 + 6);
  close(out.wide, 100, 50, 2.6 * 16, 1.3 * 16);
  const ink_c = '#15161A';
  const paper = '#F7F8FA';
  assert.deepEqual(out.inks, [ink_c, ink_c, ink_c, ink_c, ink_c, paper, paper, ink_c]);
  assert.deepEqual(out.step, { x: -9, y: -9, w: 38, h: 38 });
  assert.deepEqual(out.line, { x: 4, y: 4, w: 52, h: 22 });
  assert.equal(out.id, true);
});

test('flattening draws the frame and the drawings at physical size with the CSS-to-physical scale', async () => {
  await open_ink();
  // Scale 2: the selection (50, 40, 300 × 200) is the region (100, 80, 600 × 400).
  await choose('l');
  await drag([[100, 100], [200, 100]]);
  const out = await page.evaluate(async () => {
    const flat = await overlay.features.flatten({ x: 100, y: 80, w: 600, h: 400 });
    const px = (x, y) => [...flat.bytes.slice(4 * (y * flat.width + x), 4 * (y * flat.width + x) + 4)];
    const frame = (x, y) => [...frame_bytes.slice(4 * (y * 800 + x), 4 * (y * 800 + x) + 4)];
    // The line runs at CSS y 100, x 100..200: physical y 200 - 80, x 200 - 100 .. 400 - 100.
    return {
      size: [flat.width, flat.height, flat.bytes.length],
      on_line: [px(200, 120), px(120, 121), px(280, 118)],
      off_line: [px(200, 140), px(20, 20), px(599, 399), px(350, 120)],
      frame: [frame(300, 220), frame(120, 100), frame(699, 479), frame(450, 200)],
    };
  });
  assert.deepEqual(out.size, [600, 400, 600 * 400 * 4]);
  for (const p of out.on_line) assert.deepEqual(p, [0xff, 0x6b, 0x5b, 255]);
  assert.deepEqual(out.off_line, out.frame);

  // No canvas of that size: the action fails with its sentence.
  const failure = await page.evaluate(() => overlay.features.flatten({ x: 0, y: 0, w: 1e6, h: 1e6 })
    .then(() => 'made', (e) => e.message));
  assert.equal(failure, 'Could not create a canvas to export the screenshot.');
});

test('a blur area copied at physical resolution shows the same blocks as on screen', async () => {
  await open_ink({ scale: 2 });
  await choose('b');
  await drag([[100, 80], [170, 150], [198, 150]]);
  const [blur] = await present();
  // 98 × 70 CSS pixels: 7 × 5 blocks of 14 × 14, 28 × 28 device pixels each.
  assert.deepEqual(blur.rect, { x: 100, y: 80, w: 98, h: 70 });
  await next_frame();
  const out = await page.evaluate(async () => {
    const sel = overlay.state.selection;
    const region = { x: sel.x * 2, y: sel.y * 2, w: sel.w * 2, h: sel.h * 2 };
    const flat = await overlay.features.flatten(region);
    const screen = overlay.canvas.getContext('2d').getImageData(0, 0, overlay.canvas.width, overlay.canvas.height);
    const diff = (x, y) => {
      const s = 4 * (y * screen.width + x);
      const f = 4 * ((y - region.y) * flat.width + (x - region.x));
      let d = 0;
      for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(screen.data[s + c] - flat.bytes[f + c]));
      return d;
    };
    const flat_rgb = (x, y) => {
      const f = 4 * ((y - region.y) * flat.width + (x - region.x));
      return [flat.bytes[f], flat.bytes[f + 1], flat.bytes[f + 2]];
    };
    const frame_rgb = (x, y) => [...frame_bytes.slice(4 * (y * 800 + x), 4 * (y * 800 + x) + 3)];
    // Block centres: exactly the blocks' colours on both.
    const centres = [];
    for (let by = 0; by < 5; by++) {
      for (let bx = 0; bx < 7; bx++) {
        const x = 200 + 28 * bx + 14;
        const y = 160 + 28 * by + 14;
        centres.push({ d: diff(x, y), flat: flat_rgb(x, y), frame: frame_rgb(x, y) });
      }
    }
    // Everywhere inside, away from the rounded corners: the same picture.
    let total = 0;
    let worst = 0;
    let count = 0;
    for (let y = 170; y < 290; y++) {
      for (let x = 210; x < 386; x++) {
        const d = diff(x, y);
        total += d;
        worst = Math.max(worst, d);
        count++;
      }
    }
    return { canvas: [overlay.canvas.width, overlay.canvas.height], size: [flat.width, flat.height], centres, mean: total / count, worst };
  });
  assert.deepEqual(out.canvas, [800, 600]);
  assert.deepEqual(out.size, [600, 400]);
  for (const c of out.centres) assert.ok(c.d <= 2, JSON.stringify(c));
  assert.ok(out.mean < 1 && out.worst <= 16, `mean ${out.mean}, largest ${out.worst}`);
  // And it is blurred: the blocks are not the frame's own pixels.
  const unblurred = out.centres.filter((c) => c.flat.every((v, i) => Math.abs(v - c.frame[i]) <= 2));
  assert.ok(unblurred.length <= 3, JSON.stringify(unblurred));
  // The blocks differ from each other.
  assert.ok(new Set(out.centres.map((c) => c.flat.join())).size >= 30);
});

test('drawn with the mouse through the page: arrows, Shift for 45 degrees, text, and Escape during a drag', async () => {
  await open_ink();
  const stroke = async (from, to, steps = 6) => {
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(...to, { steps });
    await page.mouse.up();
  };
  await page.keyboard.press('a');
  await stroke([100, 100], [200, 150]);
  await page.keyboard.down('Shift');
  await stroke([100, 200], [190, 175]);
  await page.keyboard.up('Shift');
  let list = await present();
  assert.deepEqual(list.map((d) => [d.tool, d.from, d.to]), [
    ['arrow', { x: 100, y: 100 }, { x: 200, y: 150 }],
    ['arrow', { x: 100, y: 200 }, { x: 100 + Math.hypot(90, 25), y: 200 }],
  ]);
  assert.equal(await page.evaluate(() => overlay.state.phase), 'selected');

  // Escape during a drag drops the draft.
  await page.mouse.move(250, 100);
  await page.mouse.down();
  await page.mouse.move(300, 150, { steps: 3 });
  assert.equal(await page.evaluate(() => overlay.state.phase), 'annotating');
  await page.keyboard.press('Escape');
  await page.mouse.up();
  assert.equal((await present()).length, 2);

  // The text tool: a click opens the field, Enter keeps the text.
  await page.keyboard.press('t');
  await page.mouse.click(150, 220);
  await page.waitForFunction(() => document.activeElement?.classList.contains('ink-text'));
  await page.keyboard.type('Hi');
  await page.keyboard.press('Enter');
  list = await present();
  assert.deepEqual(list.map((d) => d.tool), ['arrow', 'arrow', 'text']);
  assert.deepEqual([list[2].text, list[2].at], ['Hi', { x: 150, y: 220 }]);

  // Without a tool, dragging the first arrow moves it as one undo step.
  await page.keyboard.press('t');
  await stroke([150, 125], [170, 135]);
  list = await present();
  assert.deepEqual([list[0].from, list[0].to], [{ x: 120, y: 110 }, { x: 220, y: 160 }]);
  await page.keyboard.press('Control+z');
  assert.deepEqual((await present())[0].from, { x: 100, y: 100 });
});
