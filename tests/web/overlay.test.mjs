// The overlay page's lifecycle, claim protocol and keyboard over a stand-in
// bridge: which commands it sends, in which order, and what it shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// A PendingCapture for a 800 × 600 frame behind a 400 × 300 page.
function capture(generation, extra = {}) {
  return {
    width: 800, height: 600, captureMs: 4, generation, mode: 'region', autoCopy: true,
    toolbarLook: 'dark', sendPaste: false, shareLinkExpiry: '1d', sound: false, saveFormat: 'png',
    compression: 'medium', maxFileSize: null, colors: ['coral'], customColor: null, scrolling: true,
    ai: null, topInset: 0, cursor: [0.5, 0.5], locked: false, ...extra,
  };
}

const answered = ['report_timing', 'show_overlay', 'hide_overlay', 'copy_region', 'copy_rgba',
  'overlay_claim', 'capture_again'];

// Opens the overlay page: the bridge answers `pending` to pending_capture
// ("later": a promise the test settles with window.answer_pending), never
// answers get_frame unless `frame` gives the size of the pixels to answer,
// and answers null to the other commands.
async function open_overlay({ label = null, pending = null, frame = null, windows = null } = {}) {
  page = await pages.open('overlay-page.html', { bridge: true });
  await page.setViewportSize({ width: 400, height: 300 });
  await page.evaluate(async ({ label, pending, frame, answered, windows }) => {
    if (label) window.__TESSARUNE_BRIDGE__.label = label;
    if (windows) fake_bridge.on('list_windows', () => windows);
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => (pending === 'later'
      ? new Promise((resolve) => { window.answer_pending = resolve; })
      : pending));
    fake_bridge.on('get_frame', () => (frame
      ? new Uint8Array(frame[0] * frame[1] * 4).buffer
      : new Promise(() => {})));
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    window.overlay = await tessarune.start();
    if (pending !== 'later') await window.overlay.loaded;
  }, { label, pending, frame, answered, windows });
  return page;
}

// The commands sent so far, without the event plumbing and the language.
function sent(p = page) {
  return p.evaluate(() => fake_bridge.calls
    .filter((c) => !c.cmd.startsWith('plugin:') && c.cmd !== 'language')
    .map((c) => (c.cmd === 'report_timing' ? [c.cmd, c.args.label] : [c.cmd, c.args])));
}

// A page clock that only moves when the test moves it, so a busy machine
// cannot let a hold time run out between two looks.
async function paused_clock(p) {
  await p.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
  await p.clock.pauseAt(new Date('2026-01-01T00:00:01Z'));
}

const emit = (event, payload) => page.evaluate(([e, p]) => fake_bridge.emit(e, p), [event, payload]);
const frame_shown = () => page.waitForFunction(() => overlay.state.frame !== null);
const sent_names = async () => (await sent()).map(([cmd]) => cmd);
const wait_for_command = (cmd) => page.waitForFunction(
  (name) => fake_bridge.calls.some((c) => c.cmd === name), cmd);

test('the page listens for its own label, then takes the waiting capture and is ready without its frame', async () => {
  const cases = [
    { label: null, target: 'overlay', shows_itself: false },
    { label: 'overlay-2', target: 'overlay-2', shows_itself: true },
  ];
  for (const { label, target, shows_itself } of cases) {
    await open_overlay({ label, pending: capture(3) });
    await page.waitForFunction(() => fake_bridge.calls.some((c) => c.cmd === 'report_timing'));
    const listens = await page.evaluate(() => fake_bridge.calls
      .filter((c) => c.cmd === 'plugin:event|listen').map((c) => [c.args.event, c.args.target]));
    assert.deepEqual(listens, ['capture:ready', 'capture:failed', 'overlay:closed', 'overlay:released']
      .map((e) => [e, { kind: 'AnyLabel', label: target }]));
    // The window list is asked for once the overlay shows; no frame is pulled
    // (the loupe at the pointer asks for its tile).
    await wait_for_command('list_windows');
    const all = await sent_names();
    assert.ok(all.indexOf('list_windows') > all.indexOf(shows_itself ? 'show_overlay' : 'pending_capture'));
    const names = all.filter((c) => c !== 'list_windows' && c !== 'get_frame_tile');
    assert.deepEqual(names, shows_itself
      ? ['pending_capture', 'show_overlay', 'report_timing']
      : ['pending_capture', 'report_timing'], String(label));
    const timing = await page.evaluate(() => fake_bridge.calls.find((c) => c.cmd === 'report_timing').args);
    assert.equal(timing.label, 'frame on screen after overlay shown');
    assert.ok(timing.ms >= 0);
    const look = await page.evaluate(() => document.documentElement.dataset.look);
    assert.equal(look, 'dark');
    assert.deepEqual(page.problems, []);
    await page.close_all();
  }
  page = null;
});

test('one capture starts once, whichever copy of it comes first, and older generations are dropped', async () => {
  await open_overlay({ pending: capture(5) });
  await frame_shown();
  const started = () => page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'list_windows').length);
  await page.waitForFunction(() => fake_bridge.calls.some((c) => c.cmd === 'list_windows'));
  await emit('capture:ready', capture(5));
  await emit('capture:ready', capture(4));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await started(), 1);
  assert.equal(await page.evaluate(() => overlay.state.captureId), 1);

  // A newer generation, and one without any, both start again.
  await emit('capture:ready', capture(6));
  const without = capture(0);
  delete without.generation;
  await emit('capture:ready', without);
  await page.waitForFunction(() => fake_bridge.calls.filter((c) => c.cmd === 'list_windows').length === 3);
  assert.equal(await page.evaluate(() => overlay.state.captureId), 3);
});

test('a pending_capture answer that comes after an event was heard is ignored', async () => {
  await open_overlay({ pending: 'later' });
  await page.waitForFunction(() => typeof window.answer_pending === 'function');
  await emit('overlay:closed', null);
  await page.evaluate(async () => {
    window.answer_pending({ width: 800, height: 600, generation: 9, mode: 'region' });
    await overlay.loaded;
  });
  assert.deepEqual(await sent_names(), ['pending_capture']);
  assert.equal(await page.evaluate(() => overlay.state.captureId), 1);
});

test('Enter copies the whole display in frame pixels and closes with the toast', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.keyboard.press('Enter');
  await wait_for_command('hide_overlay');
  const calls = (await sent()).filter(([cmd]) => cmd === 'copy_region' || cmd === 'hide_overlay');
  assert.deepEqual(calls, [
    ['copy_region', { region: { x: 0, y: 0, w: 800, h: 600 } }],
    ['hide_overlay', { toast: true }],
  ]);
  const state = await page.evaluate(() => ({
    frame: overlay.state.frame, phase: overlay.state.phase, copied: overlay.state.copied,
  }));
  assert.deepEqual(state, { frame: null, phase: 'idle', copied: false });
});

test('Enter before the frame has arrived copies nothing and keeps the overlay', async () => {
  await open_overlay({ pending: null });
  await emit('capture:ready', capture(2, { width: 800, height: 600 }));
  await page.evaluate(() => { overlay.state.frame = null; });
  await page.evaluate(() => overlay.copy_and_close());
  assert.ok(!(await sent_names()).includes('hide_overlay'));
});

test('a failed copy keeps the overlay with the error, and the next copy that works hides it', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.evaluate(() => {
    let fail = true;
    fake_bridge.on('copy_region', () => {
      if (fail) {
        fail = false;
        throw "Couldn't copy to the clipboard (busy). Try again, or press Save to keep it as a file.";
      }
      return null;
    });
  });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.notice').hidden);
  assert.equal(await page.textContent('.notice-text'),
    "Couldn't copy to the clipboard (busy). Try again, or press Save to keep it as a file.");
  assert.ok(!(await sent_names()).includes('hide_overlay'));

  // Enter on the notice's focused close button presses the button: no copy.
  await page.focus('.notice-close');
  await page.keyboard.press('Enter');
  assert.equal(await page.isHidden('.notice'), true);
  assert.equal((await sent_names()).filter((c) => c === 'copy_region').length, 1);

  // The error shows again, and a copy that works (auto-copy: no close) hides it.
  await page.evaluate(() => {
    fake_bridge.on('copy_region', () => { throw 'Nope.'; });
  });
  await page.evaluate(() => overlay.copy());
  assert.equal(await page.isVisible('.notice'), true);
  await page.evaluate(() => fake_bridge.on('copy_region', () => null));
  assert.equal(await page.evaluate(() => overlay.copy()), true);
  assert.equal(await page.isHidden('.notice'), true);
});

test('Escape cancels without the toast; after an auto-copy it closes with the toast', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.keyboard.press('Escape');
  await wait_for_command('hide_overlay');
  assert.deepEqual((await sent()).filter(([c]) => c === 'copy_region' || c === 'hide_overlay'),
    [['hide_overlay', { toast: false }]]);

  // Ctrl+A selects the display; its auto-copy runs; Escape then closes with the toast.
  await emit('capture:ready', capture(2));
  await frame_shown();
  await page.keyboard.press('Control+a');
  await wait_for_command('copy_region');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => fake_bridge.calls.filter((c) => c.cmd === 'hide_overlay').length === 2);
  const tail = (await sent()).filter(([c]) => c === 'copy_region' || c === 'hide_overlay').slice(1);
  assert.deepEqual(tail, [
    ['copy_region', { region: { x: 0, y: 0, w: 800, h: 600 } }],
    ['hide_overlay', { toast: true }],
  ]);
});

test('Escape while an auto-copy is still waiting copies first, then closes with the toast', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.evaluate(() => {
    overlay.select_whole_display();
    overlay.on_escape();
  });
  await wait_for_command('hide_overlay');
  assert.deepEqual((await sent()).filter(([c]) => c === 'copy_region' || c === 'hide_overlay'), [
    ['copy_region', { region: { x: 0, y: 0, w: 800, h: 600 } }],
    ['hide_overlay', { toast: true }],
  ]);
});

test('Escape with drawings and auto-copy off warns first; Copy on the warning copies the drawings', async () => {
  await open_overlay({ pending: capture(1, { autoCopy: false }) });
  await frame_shown();
  await page.evaluate(() => {
    overlay.features.has_drawings = () => true;
    overlay.features.flatten = async (r) => ({ bytes: new Uint8Array(r.w * r.h * 4), width: r.w, height: r.h });
    overlay.select_whole_display();
  });
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('.notice-text'), 'Press Esc again to discard your drawings');
  assert.ok(!(await sent_names()).includes('hide_overlay'));

  // The notice's action copies the flattened picture and closes with the toast.
  await page.click('.notice-action');
  await wait_for_command('hide_overlay');
  const calls = await page.evaluate(() => fake_bridge.calls
    .filter((c) => c.cmd === 'copy_rgba' || c.cmd === 'hide_overlay')
    .map((c) => [c.cmd, c.cmd === 'copy_rgba' ? [c.args.bytes.length, c.options.headers] : c.args]));
  assert.deepEqual(calls, [
    ['copy_rgba', [800 * 600 * 4, { 'x-width': '800', 'x-height': '600' }]],
    ['hide_overlay', { toast: true }],
  ]);
});

test('a second Escape while the warning shows closes without copying', async () => {
  await open_overlay({ pending: capture(1, { autoCopy: false }) });
  await frame_shown();
  await page.evaluate(() => {
    overlay.features.has_drawings = () => true;
  });
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await wait_for_command('hide_overlay');
  assert.deepEqual((await sent()).filter(([c]) => c.startsWith('copy') || c === 'hide_overlay'),
    [['hide_overlay', { toast: false }]]);
});

test('the Escape warning leaves after its hold time, and Escape then warns again', async () => {
  page = await pages.open('overlay-page.html', { bridge: true, setup: paused_clock });
  await page.evaluate(async (answered) => {
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => null);
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    window.overlay = await tessarune.start();
    await overlay.loaded;
    overlay.state.autoCopy = false;
    overlay.features.has_drawings = () => true;
    overlay.on_escape();
  }, answered);
  assert.equal(await page.isVisible('.notice'), true);
  await page.clock.runFor(2300);
  assert.equal(await page.isVisible('.notice'), true);
  await page.clock.runFor(200);
  assert.equal(await page.isHidden('.notice'), true);
  await page.evaluate(() => overlay.on_escape());
  assert.equal(await page.isVisible('.notice'), true);
  assert.ok(!(await sent_names()).includes('hide_overlay'));
});

test('a notice with an action waits while the pointer is over it', async () => {
  page = await pages.open('overlay-page.html', { bridge: true, setup: paused_clock });
  await page.evaluate(async () => {
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => null);
    window.overlay = await tessarune.start();
    await overlay.loaded;
    overlay.notices.show({ text: 'Drawings cleared.', action: { label: 'Undo', run: () => {} } });
  });
  await page.hover('.notice-text');
  await page.clock.runFor(6000);
  assert.equal(await page.isVisible('.notice'), true);
  await page.mouse.move(1, 1);
  await page.clock.runFor(4900);
  assert.equal(await page.isVisible('.notice'), true);
  await page.clock.runFor(200);
  assert.equal(await page.isHidden('.notice'), true);
});

test('capture:failed shows the alert; Enter tries again in the failed mode, Escape closes', async () => {
  const cases = [
    { mode: 'window', key: 'Enter', expected: [['capture_again', { mode: 'window' }]] },
    { mode: 'sideways', key: 'Enter', expected: [['capture_again', { mode: 'region' }]] },
    { mode: 'full', key: 'Escape', expected: [['hide_overlay', { toast: false }]] },
  ];
  for (const { mode, key, expected } of cases) {
    await open_overlay({ pending: capture(1) });
    await frame_shown();
    await emit('capture:failed', { message: 'Couldn’t read the screen (X error). Try again.', mode });
    const shown = await page.evaluate(() => ({
      title: document.querySelector('.alert h2').textContent,
      message: document.querySelector('.alert p').textContent,
      focus: document.activeElement.className,
      frame: overlay.state.frame,
      hints: document.querySelector('.hints').hidden,
    }));
    assert.deepEqual(shown, {
      title: 'Couldn’t take the screenshot',
      message: 'Couldn’t read the screen (X error). Try again.',
      focus: 'alert-retry',
      frame: null,
      hints: true,
    });
    // Nothing else works while the alert shows.
    await page.keyboard.press('Control+a');
    await page.keyboard.press('s');
    assert.equal(await page.evaluate(() => overlay.state.selection), null);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press(key);
    await page.waitForFunction(() => fake_bridge.calls.some((c) => ['capture_again', 'hide_overlay'].includes(c.cmd)));
    const tail = (await sent()).filter(([c]) => c === 'capture_again' || c === 'hide_overlay');
    assert.deepEqual(tail, expected, mode);
    assert.equal(await page.isHidden('.alert-backdrop'), true);
    assert.deepEqual(page.problems, []);
    await page.close_all();
  }
  page = null;
});

test('Tab moves between the alert buttons and wraps; Enter on Close closes without trying again', async () => {
  await open_overlay({ pending: null });
  await emit('capture:failed', { message: 'No display.', mode: 'region' });
  const order = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.className));
  }
  assert.deepEqual(order, ['alert-close', 'alert-retry', 'alert-close']);
  await page.keyboard.press('Enter');
  await wait_for_command('hide_overlay');
  assert.deepEqual(await sent(), [['pending_capture', {}], ['hide_overlay', { toast: false }]]);
});

test('overlay:closed resets the page, and a frame that arrives afterwards is dropped', async () => {
  await open_overlay({ pending: null });
  await page.evaluate(() => {
    fake_bridge.on('get_frame', () => new Promise((resolve) => { window.send_frame = resolve; }));
  });
  await emit('capture:ready', capture(4, { autoCopy: false }));
  // A copy with drawings pulls the whole frame.
  await page.evaluate(() => {
    overlay.features.has_drawings = () => true;
    overlay.select_whole_display();
    window.old_frame = overlay.state.frame;
    window.copied = overlay.copy();
  });
  await page.waitForFunction(() => typeof window.send_frame === 'function');
  await emit('overlay:closed', null);
  await page.evaluate(() => window.send_frame(new Uint8Array(800 * 600 * 4).buffer));
  assert.equal(await page.evaluate(() => window.copied), false);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20))));
  assert.deepEqual((await sent_names())
    .filter((c) => !['report_timing', 'overlay_claim', 'list_windows', 'get_frame_tile'].includes(c)),
    ['pending_capture', 'get_frame']);
  assert.deepEqual(await page.evaluate(() => [overlay.state.frame, old_frame.pixels, old_frame.bitmap, old_frame.tile]),
    [null, null, null, null]);
  assert.equal(await page.isHidden('.notice'), true);
});

test('a frame of the wrong size is reported as an error notice when its pixels are needed', async () => {
  await open_overlay({ pending: capture(1, { autoCopy: false }), frame: [10, 10] });
  await frame_shown();
  await page.evaluate(() => {
    overlay.features.has_drawings = () => true;
    overlay.select_whole_display();
  });
  assert.equal(await page.evaluate(() => overlay.copy()), false);
  assert.equal(await page.isVisible('.notice'), true);
  assert.equal(await page.textContent('.notice-text'),
    'The screenshot\'s picture couldn\'t be read. Press the shortcut to take a new one.');
  assert.deepEqual(await page.evaluate(() => [overlay.state.frame.pixels, overlay.state.frame.bitmap]), [null, null]);
  assert.ok(!(await sent_names()).includes('copy_rgba'));
});

test('a full capture selects the display and claims it; another overlay selecting releases it', async () => {
  await open_overlay({ pending: capture(1, { mode: 'full' }) });
  await page.waitForFunction(() => overlay.state.phase === 'selected');
  const state = await page.evaluate(() => ({ mode: overlay.state.mode, selection: overlay.state.selection }));
  assert.deepEqual(state, { mode: 'full', selection: { x: 0, y: 0, w: 400, h: 300 } });
  assert.deepEqual((await sent()).filter(([c]) => c === 'overlay_claim'), [['overlay_claim', { locked: false }]]);
  // Full mode chooses the display without copying it: Escape leaves the clipboard alone.
  await page.waitForTimeout(500);
  assert.deepEqual((await sent()).filter(([c]) => c === 'copy_region'), []);

  // Another overlay started selecting: this one's plain selection goes.
  await emit('overlay:released', { locked: false });
  const after = await page.evaluate(() => ({ phase: overlay.state.phase, selection: overlay.state.selection }));
  assert.deepEqual(after, { phase: 'idle', selection: null });
});

test('drawings hold the capture: claimed while they exist, kept when another overlay is released', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.keyboard.press('Control+a');
  const claims = () => page.evaluate(() => fake_bridge.calls
    .filter((c) => c.cmd === 'overlay_claim').map((c) => c.args.locked));
  assert.deepEqual(await claims(), [false]);

  await page.evaluate(() => {
    window.drawn = true;
    overlay.features.has_drawings = () => window.drawn;
    overlay.drawings_changed();
    overlay.drawings_changed();
  });
  assert.deepEqual(await claims(), [false, true]);

  await emit('overlay:released', { locked: true });
  const kept = await page.evaluate(() => ({ phase: overlay.state.phase, locked: overlay.state.lockedElsewhere }));
  assert.deepEqual(kept, { phase: 'selected', locked: true });

  await page.evaluate(() => {
    window.drawn = false;
    overlay.drawings_changed();
  });
  assert.deepEqual(await claims(), [false, true, false]);
});

test('an auto-copy still waiting when another overlay takes the capture does not run', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  // In one go, so the 200 ms cannot pass in between.
  const waiting = await page.evaluate(() => {
    overlay.select_whole_display();
    const before = overlay.auto_copy_timer !== null;
    fake_bridge.emit('overlay:released', { locked: false });
    return { before, after: overlay.auto_copy_timer !== null, selection: overlay.state.selection };
  });
  assert.deepEqual(waiting, { before: true, after: false, selection: null });
});

test('while another overlay holds the capture, Ctrl+A selects nothing', async () => {
  await open_overlay({ pending: capture(1, { locked: true }) });
  await frame_shown();
  await page.keyboard.press('Control+a');
  assert.equal(await page.evaluate(() => overlay.state.selection), null);
  await emit('overlay:released', { locked: false });
  await page.keyboard.press('Control+a');
  assert.deepEqual(await page.evaluate(() => overlay.state.selection), { x: 0, y: 0, w: 400, h: 300 });
});

test('arrow keys move and resize the selection, and the status line tells its size', async () => {
  await open_overlay({ pending: capture(1, { autoCopy: false }) });
  await frame_shown();
  await page.evaluate(() => {
    overlay.state.mode = 'full';
    overlay.state.selection = { x: 100, y: 100, w: 50, h: 40 };
    overlay.state.phase = 'selected';
  });
  const steps = [
    ['ArrowRight', { x: 101, y: 100, w: 50, h: 40 }, 'full'],
    ['Shift+ArrowDown', { x: 101, y: 110, w: 50, h: 40 }, 'full'],
    ['Alt+ArrowLeft', { x: 101, y: 110, w: 49, h: 40 }, 'region'],
    ['Alt+Shift+ArrowDown', { x: 101, y: 110, w: 49, h: 50 }, 'region'],
    ['Shift+ArrowLeft', { x: 91, y: 110, w: 49, h: 50 }, 'region'],
  ];
  for (const [key, selection, mode] of steps) {
    await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [overlay.state.selection, overlay.state.mode]), [selection, mode], key);
  }
  // Physical pixels of the 2× frame.
  await page.waitForFunction((text) => document.querySelector('.status').textContent === text, 'Selection 98 × 100');

  // The selection stays inside the display.
  await page.evaluate(() => { overlay.state.selection = { x: 395, y: 0, w: 5, h: 5 }; });
  await page.keyboard.press('Shift+ArrowRight');
  assert.deepEqual(await page.evaluate(() => overlay.state.selection), { x: 395, y: 0, w: 5, h: 5 });
});

test('the capture brings its settings, inset and pointer; missing keys take the defaults', async () => {
  await open_overlay({
    pending: { width: 800, height: 600, generation: 1, mode: 'window', topInset: 24, cursor: [0.25, 0.5] },
    windows: { displayWidth: 800, displayHeight: 600, windows: [{ x: 0, y: 0, w: 400, h: 400, app: 'Files', title: '' }] },
  });
  await frame_shown();
  const state = await page.evaluate(() => {
    const s = overlay.state;
    return {
      mode: s.mode, autoCopy: s.autoCopy, sendPaste: s.sendPaste, shareLinkExpiry: s.shareLinkExpiry,
      saveFormat: s.saveFormat, compression: s.compression, maxFileSize: s.maxFileSize, sound: s.sound,
      ai: s.ai, scrolling: s.scrolling, pointer: s.pointer, look: document.documentElement.dataset.look,
      inset: document.documentElement.style.getPropertyValue('--top-inset'),
    };
  });
  assert.deepEqual(state, {
    mode: 'window', autoCopy: true, sendPaste: false, shareLinkExpiry: '1d', saveFormat: 'png',
    compression: 'medium', maxFileSize: null, sound: true, ai: null, scrolling: true,
    pointer: { x: 100, y: 150 }, look: 'light-frosted', inset: '24px',
  });
});

test('the key hints follow what the user is doing', async () => {
  page = await pages.open('overlay-page.html', { bridge: true });
  const rows = await page.evaluate(async () => {
    const { choose_hints } = await tessarune.hints();
    const base = { pickingColor: false, editingText: false, mode: 'region', hasSelection: false, shown: false,
      phase: 'idle', tool: null, hasDrawings: false, drawingSelected: false };
    const texts = (at) => choose_hints({ ...base, ...at }).map((h) => `${h.keys.join(' ')} ${h.text}`).join(' | ');
    return [
      texts({}),
      texts({ mode: 'window' }),
      texts({ pickingColor: true, editingText: true }),
      texts({ editingText: true }),
      texts({ mode: 'burst', hasSelection: true, phase: 'selected' }),
      texts({ phase: 'drawing', hasSelection: true }),
      texts({ mode: 'window', phase: 'selected', hasSelection: true, shown: true }),
      texts({ phase: 'selected', shown: true, drawingSelected: true, tool: 'arrow', hasDrawings: true }),
      texts({ phase: 'selected', shown: true, tool: 'step' }),
      texts({ phase: 'selected', shown: true, tool: 'blur' }),
      texts({ phase: 'selected', shown: true, tool: 'pen' }),
      texts({ phase: 'selected', shown: true }),
    ];
  });
  assert.deepEqual(rows, [
    'Drag Select an area | S Type a size | Space Next mode | ⏎ Copy whole screen | ? All shortcuts | Esc Cancel',
    'Click Capture window | Drag Select an area | Space Next mode | ? All shortcuts | Esc Cancel',
    'Click Use this colour | Esc Cancel',
    '⏎ Done | ⇧ ⏎ New line | Esc Cancel',
    '⏎ Start | Esc Close',
    '⇧ Square | Alt From center | Space Move | Esc Cancel',
    'Click Another window | ⏎ Copy | Space Next mode | Esc Close',
    'Drag Move | ⌫ Delete | Ctrl D Duplicate | Esc Deselect',
    'Click Add the next step | Ctrl Z Undo | ⏎ Copy | Esc Close',
    'Drag Draw | ⇧ Square | Ctrl Z Undo | ⏎ Copy | Esc Close',
    'Drag Draw | ⇧ Straight | Ctrl Z Undo | ⏎ Copy | Esc Close',
    '⏎ Copy | Ctrl S Save | A L R P T H B N Tools | 1–5 Colours | Esc Close',
  ]);
});

test('the key hints sit at the bottom, move to the top over a selection, and hide when both are covered', async () => {
  page = await pages.open('overlay-page.html', { bridge: true });
  const places = await page.evaluate(async () => {
    const { place_hints } = await tessarune.hints();
    const bounds = { x: 0, y: 0, w: 1000, h: 800 };
    const size = { w: 400, h: 30 };
    return [
      place_hints(size, bounds, 0, []),
      // 28 px to spare: a selection ending 20 px above the row still pushes it up.
      place_hints(size, bounds, 40, [{ x: 300, y: 500, w: 200, h: 222 }]),
      place_hints(size, bounds, 40, [{ x: 300, y: 500, w: 200, h: 200 }]),
      place_hints(size, bounds, 0, [{ x: 0, y: 0, w: 1000, h: 800 }]),
      place_hints(size, bounds, 0, [{ x: 0, y: 0, w: 1000, h: 100 }, { x: 400, y: 700, w: 200, h: 40 }]),
    ];
  });
  assert.deepEqual(places, [
    { place: 'bottom', top: 742 },
    { place: 'top', top: 116 },
    { place: 'bottom', top: 742 },
    { place: 'hidden', top: 76 },
    { place: 'hidden', top: 76 },
  ]);
});

test('tips show keys as keycaps and mark the matching keyboard shortcut', async () => {
  page = await pages.open('overlay-page.html', { bridge: true });
  const out = await page.evaluate(async () => {
    const { key_groups, shortcut_attribute } = await tessarune.tips();
    return ['mod Z / mod shift Z', '[ / ]', 'Esc', 'mod shift ⏎', 'S'].map((k) => [key_groups(k), shortcut_attribute(k)]);
  });
  assert.deepEqual(out, [
    [[['Ctrl', 'Z'], ['Ctrl', 'Shift', 'Z']], 'Control+Z Control+Shift+Z'],
    [[['['], [']']], '[ ]'],
    [[['Esc']], 'Escape'],
    [[['Ctrl', 'Shift', '⏎']], 'Control+Shift+Enter'],
    [[['S']], 'S'],
  ]);
});

test('a control with a tip shows it at once on keyboard focus, with its keycaps', async () => {
  await open_overlay({ pending: null });
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.dataset.tip = 'Copy';
    b.dataset.key = '⏎ / mod C';
    b.className = 'probe';
    document.body.prepend(b);
  });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'probe');
  const tip = await page.evaluate(() => {
    const t = document.querySelector('.tip');
    return { hidden: t.hidden, text: t.textContent, caps: [...t.querySelectorAll('kbd')].map((k) => k.textContent) };
  });
  assert.deepEqual(tip, { hidden: false, text: 'Copy⏎CtrlC', caps: ['⏎', 'Ctrl', 'C'] });
  await page.mouse.down();
  assert.equal(await page.isHidden('.tip'), true);
  await page.mouse.up();
});

test('the failure card has a look before any capture, and takes the look the failure brings', async () => {
  await open_overlay({ pending: null });
  const card = () => page.evaluate(() => {
    const style = getComputedStyle(document.querySelector('.alert'));
    return { look: document.documentElement.dataset.look, background: style.backgroundColor, color: style.color };
  });
  await emit('capture:failed', { message: 'No display.', mode: 'region' });
  const light = await card();
  assert.equal(light.look, 'light-frosted');
  assert.notEqual(light.background, 'rgba(0, 0, 0, 0)', 'the card is see-through on the first capture');
  assert.equal(light.color, 'rgb(21, 22, 26)');
  await emit('capture:failed', { message: 'No display.', mode: 'region', toolbarLook: 'dark' });
  const dark = await card();
  assert.equal(dark.look, 'dark');
  assert.equal(dark.color, 'rgb(244, 244, 245)');
  assert.notEqual(dark.background, light.background);
});

test('a failure text that is no sentence shows as the generic one on the card and the notice', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await emit('capture:failed', { message: 'command capture_region not found', mode: 'region' });
  assert.equal(await page.textContent('.alert p'), 'Something went wrong. Try again.');
  await emit('capture:ready', capture(2));
  await frame_shown();
  await page.evaluate(() => fake_bridge.on('copy_region', () => { throw 'poisoned lock: another task failed inside'; }));
  await page.evaluate(() => overlay.copy());
  assert.equal(await page.textContent('.notice-text'), 'Something went wrong. Try again.');
});

test('Ctrl+C after the auto-copy closes without copying again; a changed selection or drawing is copied', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.keyboard.press('Control+a');
  await page.waitForFunction(() => fake_bridge.calls.some((c) => c.cmd === 'copy_region'));
  await page.evaluate(() => overlay.copy_chain);
  await page.keyboard.press('Control+c');
  await wait_for_command('hide_overlay');
  assert.deepEqual((await sent()).filter(([c]) => c === 'copy_region' || c === 'hide_overlay'), [
    ['copy_region', { region: { x: 0, y: 0, w: 800, h: 600 } }],
    ['hide_overlay', { toast: true }],
  ]);

  // Without auto-copy: each copy of this capture sends only what changed since the last one.
  await emit('capture:ready', capture(2, { autoCopy: false }));
  await frame_shown();
  const copies = await page.evaluate(async () => {
    const names = () => fake_bridge.calls.filter((c) => c.cmd === 'copy_region' || c.cmd === 'copy_rgba').length;
    const counts = [];
    overlay.state.selection = { x: 0, y: 0, w: 200, h: 100 };
    for (const step of ['first', 'same', 'moved', 'same']) {
      if (step === 'moved') overlay.state.selection = { x: 10, y: 0, w: 200, h: 100 };
      counts.push(await overlay.copy(), names());
    }
    window.drawn = true;
    overlay.features.has_drawings = () => window.drawn;
    overlay.features.flatten = async () => ({ bytes: new Uint8Array(4), width: 1, height: 1 });
    counts.push(await overlay.copy(), names(), await overlay.copy(), names());
    overlay.drawings_changed();
    counts.push(await overlay.copy(), names());
    return counts;
  });
  const base = 1;  // the auto-copy of the first capture
  assert.deepEqual(copies, [true, base + 1, true, base + 1, true, base + 2, true, base + 2,
    true, base + 3, true, base + 3, true, base + 4]);
});

test('a display the capture left clears its crosshair and loupe', async () => {
  await open_overlay({ pending: capture(1) });
  await frame_shown();
  await page.mouse.move(100, 100);
  await page.waitForFunction(() => overlay.state.pointer?.x === 100);
  assert.equal(await page.evaluate(() => overlay.selection_tools.view().follows_pointer), true);
  await emit('overlay:released', { locked: false });
  const after = await page.evaluate(() => ({
    pointer: overlay.state.pointer, follows: overlay.selection_tools.view().follows_pointer,
  }));
  assert.deepEqual(after, { pointer: null, follows: false });
});
