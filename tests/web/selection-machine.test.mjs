// The selection's state machine on its own, without a page: drawing out a
// selection, window and snap clicks, moving and resizing by the handles,
// the arrow keys, Escape, and the presses the drawings stop. The display is
// 800 × 600 CSS pixels.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as machine from '../../web/overlay/selection-machine.js';

const bounds = { x: 0, y: 0, w: 800, h: 600 };
const display = { x: 0, y: 0, w: 800, h: 600 };
const sel = { x: 100, y: 100, w: 200, h: 150 };
const front = { rect: { x: 100, y: 100, w: 200, h: 100 }, label: 'Front' };
const back = { rect: { x: 50, y: 50, w: 500, h: 400 }, label: 'Back' };

function state(extra = {}) {
  return {
    phase: 'idle', mode: 'region', selection: null, start: null, last: null, pointer: null, lastPointer: null,
    handle: null, resizeFrom: null, snap: null, windowClick: null, pressed: false,
    drag_from: null, picked_window: null, moved_by_keys: false,
    bounds, windows: [], spaceHeld: false, lockedElsewhere: false,
    ...extra,
  };
}

const selected = (extra = {}) => state({ phase: 'selected', selection: { ...sel }, ...extra });

function frozen(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) frozen(v);
  }
  return value;
}

// Runs the steps [name, event] from `from`; every state given to a step is
// frozen, so a step that changed it would throw. Answers the last state.
function run(from, steps) {
  let s = from;
  for (const [name, event] of steps) {
    const next = machine[name](frozen(s), event);
    assert.ok(next, `${name} ${JSON.stringify(event)} changed nothing`);
    s = next;
  }
  return s;
}

const at = (x, y) => ({ x, y });
const drag = (from, to, keys = {}) => [
  ['press', { point: from }],
  ['move', { point: to, ...keys }],
  ['release', { point: to }],
];

test('a drag draws a selection, squared with Shift, from the centre with Alt, and kept on the display', () => {
  const cases = [
    // from, to, keys, selection
    [at(100, 100), at(300, 250), {}, { x: 100, y: 100, w: 200, h: 150 }],
    [at(300, 250), at(100, 100), {}, { x: 100, y: 100, w: 200, h: 150 }],
    [at(100, 100), at(300, 150), { shift: true }, { x: 100, y: 100, w: 200, h: 200 }],
    [at(400, 300), at(450, 340), { alt: true }, { x: 350, y: 260, w: 100, h: 80 }],
    [at(700, 500), at(900, 700), {}, { x: 700, y: 500, w: 100, h: 100 }],
    [at(50, 50), at(-100, -20), {}, { x: 0, y: 0, w: 50, h: 50 }],
    [at(780, 300), at(700, 380), { alt: true }, { x: 700, y: 220, w: 100, h: 160 }],
  ];
  for (const [from, to, keys, want] of cases) {
    const label = JSON.stringify([from, to, keys]);
    const drawing = run(state(), drag(from, to, keys).slice(0, 2));
    assert.equal(drawing.phase, 'drawing', label);
    assert.deepEqual(drawing.selection, want, label);
    const done = run(drawing, [['release', { point: to }]]);
    assert.deepEqual([done.phase, done.selection, done.pressed], ['selected', want, false], label);
    assert.deepEqual(done.effects, ['settle', 'cursor'], label);
  }
});

test('a click, or a drag too thin to count, selects nothing and updates the status line', () => {
  for (const to of [at(100, 100), at(102, 180), at(300, 101)]) {
    const done = run(state(), drag(at(100, 100), to));
    assert.deepEqual([done.phase, done.selection], ['idle', null], JSON.stringify(to));
    assert.deepEqual(done.effects, ['refresh', 'settle_status', 'cursor']);
  }
});

test('a new selection claims the capture, drops the old one and its window, and leaves full mode', () => {
  const before = selected({ mode: 'full', picked_window: back, phase: 'idle' });
  const next = run(before, [['press', { point: at(10, 20) }]]);
  assert.deepEqual(
    [next.phase, next.mode, next.selection, next.picked_window, next.windowClick, next.pressed],
    ['drawing', 'region', null, null, false, true],
  );
  assert.deepEqual([next.start, next.last, next.pointer], [at(10, 20), at(10, 20), at(10, 20)]);
  assert.deepEqual(next.effects, ['claim', 'forget_undo', 'cancel_snap', 'refresh']);

  // While another overlay holds the capture a press draws nothing.
  const locked = run(state({ lockedElsewhere: true }), [['press', { point: at(10, 20) }]]);
  assert.deepEqual([locked.phase, locked.pressed, locked.effects], ['idle', false, []]);
  assert.equal(machine.move(frozen(locked), { point: at(200, 200) }).selection, null);
});

test('Space held while drawing moves the rectangle, and the drag goes on from where it was put', () => {
  const drawn = run(state(), drag(at(100, 100), at(200, 200)).slice(0, 2));
  const moved = run({ ...drawn, spaceHeld: true }, [['move', { point: at(250, 260) }]]);
  assert.deepEqual(moved.selection, { x: 150, y: 160, w: 100, h: 100 });
  assert.deepEqual(moved.start, at(150, 160));
  // Moving stops at the display's edge.
  const edge = run(moved, [['move', { point: at(1000, 260) }]]);
  assert.deepEqual(edge.selection, { x: 700, y: 160, w: 100, h: 100 });
  const resumed = run({ ...edge, spaceHeld: false }, [['move', { point: at(600, 400) }]]);
  assert.deepEqual(resumed.selection, { x: 600, y: 160, w: 100, h: 240 });
});

test('the inside of the selection moves it, within the display, and only a real move settles', () => {
  const cases = [
    // to (pressed at 200, 200), selection while moving
    [at(250, 230), { x: 150, y: 130, w: 200, h: 150 }],
    [at(900, 900), { x: 600, y: 450, w: 200, h: 150 }],
    [at(-500, 150), { x: 0, y: 50, w: 200, h: 150 }],
  ];
  for (const [to, want] of cases) {
    const pressed = run(selected(), [['press', { point: at(200, 200) }]]);
    assert.deepEqual([pressed.phase, pressed.drag_from], ['moving', sel]);
    const moving = run(pressed, [['move', { point: to }]]);
    assert.deepEqual(moving.selection, want, JSON.stringify(to));
    const done = run(moving, [['release', { point: to }]]);
    assert.deepEqual([done.phase, done.selection, done.drag_from], ['selected', want, null]);
    assert.deepEqual(done.effects, ['settle', 'cursor']);
  }
  const still = run(selected(), drag(at(200, 200), at(200, 200)));
  assert.deepEqual([still.phase, still.selection, still.effects], ['selected', sel, ['refresh', 'cursor']]);
});

test('the handles resize, Shift resizes evenly, and no side passes the other or the display', () => {
  // The selection is 100..300 × 100..250.
  const cases = [
    // pressed at, handle, moved to, keys, selection
    [at(300, 250), 'se', at(350, 300), {}, { x: 100, y: 100, w: 250, h: 200 }],
    [at(100, 100), 'nw', at(50, 80), {}, { x: 50, y: 80, w: 250, h: 170 }],
    [at(300, 175), 'e', at(400, 999), {}, { x: 100, y: 100, w: 300, h: 150 }],
    [at(200, 100), 'n', at(0, 50), {}, { x: 100, y: 50, w: 200, h: 200 }],
    [at(100, 250), 'sw', at(-50, 900), {}, { x: 0, y: 100, w: 300, h: 500 }],
    [at(100, 175), 'w', at(299, 175), {}, { x: 100, y: 100, w: 200, h: 150 }],
    [at(100, 175), 'w', at(297, 175), {}, { x: 297, y: 100, w: 3, h: 150 }],
    [at(300, 250), 'se', at(1000, 1000), {}, { x: 100, y: 100, w: 700, h: 500 }],
    [at(300, 250), 'se', at(340, 270), { shift: true }, { x: 100, y: 100, w: 230, h: 180 }],
    [at(300, 175), 'e', at(360, 175), { shift: true }, { x: 100, y: 70, w: 260, h: 210 }],
  ];
  for (const [from, handle, to, keys, want] of cases) {
    const label = JSON.stringify([handle, to, keys]);
    const pressed = run(selected(), [['press', { point: from }]]);
    assert.deepEqual([pressed.phase, pressed.handle, pressed.resizeFrom], ['resizing', handle, sel], label);
    const resized = run(pressed, [['move', { point: to, ...keys }]]);
    assert.deepEqual(resized.selection, want, label);
    const done = run(resized, [['release', { point: to }]]);
    assert.deepEqual([done.phase, done.handle, done.resizeFrom, done.selection], ['selected', null, null, want], label);
  }
});

test('window mode: a click selects the window under it or the display, a drag draws a region', () => {
  const windows = [front, back];
  const cases = [
    // pressed at, released at, selection, picked window, mode
    [at(150, 150), at(152, 151), front.rect, front, 'window'],
    [at(60, 400), at(60, 400), back.rect, back, 'window'],
    [at(700, 550), at(700, 550), display, null, 'window'],
    [at(150, 150), at(250, 220), { x: 150, y: 150, w: 100, h: 70 }, null, 'region'],
  ];
  for (const [from, to, want, picked, mode] of cases) {
    const label = JSON.stringify([from, to]);
    const pressed = run(state({ mode: 'window', windows }), [['press', { point: from }]]);
    assert.equal(pressed.windowClick, true, label);
    const done = run(pressed, [['move', { point: to }], ['release', { point: to }]]);
    assert.deepEqual([done.phase, done.selection, done.picked_window, done.mode], ['selected', want, picked, mode], label);
    assert.equal(done.windowClick, false, label);
  }
});

test('snapping: an answer is kept while it holds the pointer, and a click inside selects it', () => {
  const snap = { x: 200, y: 200, w: 120, h: 80 };
  const hovering = run(state(), [['move', { point: at(250, 240) }]]);
  assert.deepEqual(hovering.effects, ['cursor', 'watch_snap', 'draw']);
  const snapped = run(hovering, [['snapped', { rect: snap }]]);
  assert.deepEqual([snapped.snap, snapped.effects], [snap, ['draw']]);

  // Answers that come too late are dropped.
  for (const late of [state({ pointer: at(10, 10) }), selected({ pointer: at(250, 240) }),
    state({ mode: 'window', pointer: at(250, 240) }), state({ mode: 'scrolling', pointer: at(250, 240) })]) {
    assert.equal(machine.snapped(frozen(late), { rect: snap }), null, `${late.phase} ${late.mode}`);
  }

  const clicked = run(snapped, drag(at(250, 240), at(251, 241)));
  assert.deepEqual([clicked.phase, clicked.selection, clicked.snap, clicked.picked_window], ['selected', snap, null, null]);

  // Leaving the snap drops it; a press outside it draws a region.
  assert.equal(run(snapped, [['move', { point: at(400, 400) }]]).snap, null);
  const outside = run({ ...snapped, pointer: at(400, 400) }, [['press', { point: at(400, 400) }]]);
  assert.deepEqual([outside.snap, outside.windowClick], [null, false]);
  // Window mode does not snap.
  assert.deepEqual(run(state({ mode: 'window' }), [['move', { point: at(1, 1) }]]).effects, ['cursor', 'draw']);
});

test('on a selection the drawings come first: grips, tools, a selected drawing, and existing drawings', () => {
  const outside = at(500, 400);
  const inside = at(200, 200);
  const cases = [
    // press event, phase, pressed, selection, effects
    [{ point: inside, drawing: 'grip' }, 'grabbing', true, sel, ['refresh']],
    [{ point: inside, drawing: 'taken', tool: true }, 'selected', true, sel, ['refresh']],
    [{ point: at(300, 250), tool: true, has_drawings: true }, 'resizing', true, sel, ['refresh']],
    [{ point: inside, drawing_selected: true }, 'selected', false, sel, ['deselect_drawing', 'refresh']],
    [{ point: inside, has_drawings: true }, 'moving', true, sel, ['refresh']],
    [{ point: outside, has_drawings: true }, 'selected', false, sel, ['offer_clear', 'refresh']],
    [{ point: inside, tool: true, has_drawings: true }, 'selected', false, sel, ['offer_clear', 'refresh']],
    [{ point: inside, tool: true }, 'drawing', true, null, ['claim', 'forget_undo', 'cancel_snap', 'refresh']],
    [{ point: outside }, 'drawing', true, null, ['claim', 'forget_undo', 'cancel_snap', 'refresh']],
  ];
  for (const [event, phase, pressed, selection, effects] of cases) {
    const next = run(selected(), [['press', event]]);
    assert.deepEqual([next.phase, next.pressed, next.selection, next.effects], [phase, pressed, selection, effects],
      JSON.stringify(event));
  }
  // The drawing tools move and end the drags they own.
  const drawing = selected({ phase: 'annotating', pressed: true });
  assert.deepEqual(run(drawing, [['move', { point: outside }]]).effects, ['ink_move', 'refresh']);
  const released = run(drawing, [['release', { point: outside }]]);
  assert.deepEqual([released.pressed, released.selection, released.effects],
    [false, sel, ['ink_release', 'refresh', 'cursor']]);
  assert.equal(machine.release(frozen(selected()), { point: outside }), null);
});

test('Escape drops a selection being drawn and puts a moved or resized one back; at rest it is not taken', () => {
  const moved = run(selected(), [['press', { point: at(200, 200) }], ['move', { point: at(260, 260) }]]);
  const resized = run(selected(), [['press', { point: at(300, 250) }], ['move', { point: at(400, 400) }]]);
  const drawn = run(state(), drag(at(10, 10), at(90, 90)).slice(0, 2));
  const cases = [
    // state, phase, selection, effects
    [drawn, 'idle', null, ['refresh', 'settle_status']],
    [moved, 'selected', sel, ['refresh']],
    [resized, 'selected', sel, ['refresh']],
    [selected({ phase: 'grabbing', pressed: true }), 'grabbing', sel, ['ink_cancel', 'refresh']],
  ];
  for (const [from, phase, selection, effects] of cases) {
    const next = machine.escape(frozen(from));
    assert.deepEqual([next.phase, next.selection, next.effects, next.pressed], [phase, selection, effects, false], from.phase);
    assert.deepEqual([next.drag_from ?? null, next.handle ?? null], [null, null], from.phase);
  }
  assert.equal(machine.escape(frozen(selected())), null);
  assert.equal(machine.escape(frozen(state())), null);
  // A cancelled pointer ends a drawn selection too.
  assert.deepEqual([machine.cancel(frozen(drawn)).phase, machine.cancel(drawn).selection], ['idle', null]);
});

test('the arrow keys move and resize the selection within the display, and its release settles it', () => {
  const nudges = [
    [1, 0, { x: 101, y: 100, w: 200, h: 150 }],
    [-10, 0, { x: 90, y: 100, w: 200, h: 150 }],
    [0, 1000, { x: 100, y: 450, w: 200, h: 150 }],
    [-1000, -1000, { x: 0, y: 0, w: 200, h: 150 }],
  ];
  for (const [dx, dy, want] of nudges) {
    const next = run(selected(), [['nudge', { dx, dy }]]);
    assert.deepEqual([next.selection, next.moved_by_keys, next.effects], [want, true, ['refresh']], `${dx} ${dy}`);
  }
  const resizes = [
    ['region', 10, 10, 'region', { x: 100, y: 100, w: 210, h: 160 }],
    ['region', -1000, 0, 'region', { x: 100, y: 100, w: 3, h: 150 }],
    ['window', 1000, 1000, 'region', { x: 100, y: 100, w: 700, h: 500 }],
    ['full', -1, 0, 'region', { x: 100, y: 100, w: 199, h: 150 }],
    ['scrolling', 0, 5, 'scrolling', { x: 100, y: 100, w: 200, h: 155 }],
  ];
  for (const [mode, dw, dh, want_mode, want] of resizes) {
    const next = run(selected({ mode }), [['resize_by', { dw, dh }]]);
    assert.deepEqual([next.mode, next.selection, next.moved_by_keys], [want_mode, want, true], `${mode} ${dw} ${dh}`);
  }
  const settled = run(selected(), [['nudge', { dx: 1, dy: 0 }], ['arrows_released', {}]]);
  assert.deepEqual([settled.moved_by_keys, settled.effects], [false, ['settle']]);
  assert.equal(machine.arrows_released(frozen(selected())), null);
  assert.equal(machine.nudge(frozen(state()), { dx: 1, dy: 0 }), null);
  assert.equal(machine.resize_by(frozen(state()), { dw: 1, dh: 0 }), null);
});

test('Ctrl+A selects the display, claiming it only from idle, and forgets the picked window', () => {
  for (const [from, effects] of [[state({ picked_window: front }), ['claim', 'settle']], [selected(), ['settle']]]) {
    const next = run(from, [['select_all', {}]]);
    assert.deepEqual([next.phase, next.selection, next.picked_window, next.effects],
      ['selected', display, null, effects], from.phase);
  }
});

test('the size panel selects its area from idle, refuses mid-gesture or when locked, and puts back on cancel', () => {
  const area = { x: 200, y: 150, w: 400, h: 300 };
  const cases = [
    // from, selection, mode, effects (null: refused)
    [state({ mode: 'window', picked_window: front }), area, 'region', ['claim', 'refresh']],
    [state({ mode: 'burst' }), area, 'burst', ['claim', 'refresh']],
    [selected(), sel, 'region', ['refresh']],
    [selected({ mode: 'scrolling' }), null, null, null],
    [state({ phase: 'drawing', selection: { ...sel } }), null, null, null],
    [state({ lockedElsewhere: true }), null, null, null],
  ];
  for (const [from, selection, mode, effects] of cases) {
    const next = machine.size_opened(frozen(from), { area });
    const label = `${from.phase} ${from.mode}`;
    if (effects === null) {
      // Scrolling mode shows no selection, so only an idle page may open the panel there.
      assert.equal(next, null, label);
      continue;
    }
    assert.deepEqual([next.phase, next.selection, next.mode, next.picked_window, next.effects],
      ['selected', selection, mode, null, effects], label);
  }
  const typed = run(state({ mode: 'window', phase: 'selected', selection: front.rect, picked_window: front }),
    [['sized', { area }]]);
  assert.deepEqual([typed.mode, typed.selection, typed.picked_window], ['region', area, null]);
  const back_again = run(typed, [['size_restored', {
    before: { mode: 'window', selection: front.rect, phase: 'selected', picked_window: front },
  }]]);
  assert.deepEqual([back_again.mode, back_again.selection, back_again.picked_window], ['window', front.rect, front]);
});

test('leaving the picture forgets the pointer while idle, keeping where it was last', () => {
  const idle = state({ pointer: at(5, 6), lastPointer: at(1, 1) });
  const left = run(idle, [['leave', {}]]);
  assert.deepEqual([left.pointer, left.lastPointer, left.effects], [null, at(5, 6), ['cancel_snap', 'draw']]);
  assert.deepEqual(run(left, [['leave', {}]]).lastPointer, at(5, 6));
  assert.equal(machine.leave(frozen(selected({ pointer: at(5, 6) }))), null);
  assert.equal(machine.leave(frozen(state({ pressed: true }))), null);
});

test('the outline under the pointer: windows while idle, the snap, and other windows of a picked one', () => {
  const windows = [front, back];
  const cases = [
    // state, drawing tools, outline
    [state({ mode: 'window', windows, pointer: at(150, 150) }), {}, { rect: front.rect, label: 'Front', revealed: true }],
    [state({ mode: 'window', windows, pointer: at(700, 550) }), {}, { rect: display, label: 'Full screen', revealed: true }],
    [state({ mode: 'window', windows }), {}, null],
    [state({ snap: sel, pointer: at(150, 150) }), {}, { rect: sel, label: 'Click to select', revealed: false }],
    [state({ mode: 'scrolling', snap: sel, pointer: at(150, 150) }), {}, null],
    [selected({ mode: 'window', windows, selection: back.rect, pointer: at(150, 150) }), {},
      { rect: front.rect, label: 'Front', revealed: false }],
    [selected({ mode: 'window', windows, selection: front.rect, pointer: at(150, 150) }), {}, null],
    [selected({ mode: 'window', windows, selection: back.rect, pointer: at(150, 150) }), { tool: 'pen' }, null],
    [selected({ mode: 'window', windows, selection: back.rect, pointer: at(150, 150) }), { has_drawings: true }, null],
  ];
  for (const [from, tools, want] of cases) {
    assert.deepEqual(machine.hover_outline(frozen(from), tools), want, JSON.stringify([from.mode, from.pointer, tools]));
  }
});

test('the pointer shape follows the handles, the inside, the tool and the drawing under it', () => {
  const cases = [
    // point, drawing tools, shape
    [at(100, 100), {}, 'nwse-resize'],
    [at(300, 100), {}, 'nesw-resize'],
    [at(200, 250), {}, 'ns-resize'],
    [at(200, 200), {}, 'move'],
    [at(500, 500), {}, 'crosshair'],
    [at(200, 200), { tool: 'text' }, 'text'],
    [at(500, 500), { tool: 'text' }, 'default'],
    [at(200, 200), { tool: 'pen' }, 'crosshair'],
    [at(500, 500), { tool: 'pen' }, 'default'],
    [at(200, 200), { ink_cursor: 'grab' }, 'grab'],
    [at(100, 100), { ink_cursor: 'ew-resize', drawing_selected: true }, 'ew-resize'],
    [at(100, 100), { ink_cursor: 'move', drawing_selected: false }, 'nwse-resize'],
    [at(100, 100), { ink_cursor: 'default', drawing_selected: true }, 'nwse-resize'],
    [at(200, 200), { picking: true }, 'crosshair'],
  ];
  for (const [point, tools, want] of cases) {
    assert.equal(machine.cursor_at(frozen(selected()), point, tools), want, JSON.stringify([point, tools]));
  }
  assert.equal(machine.cursor_at(frozen(selected({ phase: 'moving' })), at(200, 200)), 'crosshair');
});
