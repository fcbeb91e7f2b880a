// The toast page over the stand-in bridge: its states, hold times, drag-out,
// buttons and the update card. The page's clock is Playwright's, paused, so
// hold times are stepped through rather than waited for.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// A 2 × 1 PNG, as toast_preview answers.
const png = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0,
  244, 34, 127, 138, 0, 0, 0, 17, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 31, 8, 27, 24, 0, 23, 237, 2,
  254, 187, 180, 115, 32, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130];

const plain_info = {
  width: 800, height: 600, toolbarLook: 'dark', saved: null, saving: false, saveError: null, copyError: null,
  link: { state: 'idle' },
};
const saved_info = (over = {}) => ({ name: 'Tessarune 2026-12-17 at 10.15.04.png', folder: '/home/u/Pictures',
  bytes: 1950000, fit: null, naming: false, ...over });

// Opens the toast with `info` as the toast_info answer (a string: its
// failure) and `answers` for the other commands, then waits for its start.
async function open_toast(info = plain_info, answers = {}, query = '') {
  page = await pages.open(`toast-page.html${query}`, {
    bridge: true,
    setup: async (p) => {
      await p.clock.install({ time: 0 });
      await p.clock.pauseAt(1000);
    },
  });
  await page.setViewportSize({ width: 414, height: 132 });  // the toast window's size
  await page.evaluate(async ({ info, answers, png }) => {
    const reply = (value) => () => {
      if (value && typeof value === 'object' && 'fail' in value) throw value.fail;
      return value;
    };
    fake_bridge.on('language', () => answers.language ?? 'en');
    fake_bridge.on('toast_info', reply(typeof info === 'string' ? { fail: info } : info));
    fake_bridge.on('toast_preview', () => new Uint8Array(png).buffer);
    fake_bridge.on('copied_size', reply(answers.copied_size ?? 245300));
    fake_bridge.on('close_toast', () => null);
    fake_bridge.on('fit_toast', () => null);
    for (const [cmd, value] of Object.entries(answers)) {
      if (!['language', 'copied_size'].includes(cmd)) fake_bridge.on(cmd, reply(value));
    }
    const toast = await tessarune.start();
    await toast.ready;
  }, { info, answers, png });
}

const card = () => page.evaluate(() => {
  const c = document.querySelector('.card');
  const text = (s) => c.querySelector(s).textContent;
  const visible = (s) => !c.querySelector(s).hidden;
  return {
    hidden: c.hidden, classes: [...c.classList].filter((k) => k !== 'card').sort(),
    title: text('.title'), meta: text('.meta'), hint: text('.hint'),
    save: visible('.save') ? text('.save') : null, save_to: visible('.save-to'), edit: visible('.edit') ? text('.edit') : null,
  };
});
const calls = (cmd) => page.evaluate((cmd) => fake_bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args), cmd);
const closes = async () => (await calls('close_toast')).length;
// Steps the clock and lets the page's promises settle.
const run = async (ms) => {
  await page.clock.runFor(ms);
  await page.evaluate(async () => { for (let i = 0; i < 20; i += 1) await null; });
};
const emit = (event, payload) => page.evaluate(([e, p]) => fake_bridge.emit(e, p), [event, payload]);
const pointer = (target, type, x, y, buttons = 1) => page.evaluate(([target, type, x, y, buttons]) => {
  const el = target === 'document' ? document : document.querySelector(target);
  el.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, buttons, clientX: x, clientY: y }));
}, [target, type, x, y, buttons]);

test('a plain copy shows the size, the preview and the look, and closes after 4 s and the leaving fade', async () => {
  await open_toast();
  await run(0);
  assert.deepEqual(await card(), {
    hidden: false, classes: [], title: 'Copied · 245 KB', meta: '800 × 600 · PNG', hint: 'Drag it into any app',
    save: 'Save', save_to: true, edit: 'Edit',
  });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.look), 'dark');
  assert.equal(await page.evaluate(() => document.querySelector('.preview').naturalWidth), 2);
  await run(3999);
  assert.equal(await closes(), 0);
  await run(1);
  assert.deepEqual((await card()).classes, ['leaving']);
  await run(339);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('the copied, saving and saved cards fit the 414 × 132 window inside its 12 px margin', async () => {
  for (const info of [plain_info, { ...plain_info, saving: true }, { ...plain_info, saved: saved_info() }]) {
    await open_toast(info);
    await run(0);
    const box = await page.evaluate(async () => {
      await document.fonts.ready;
      // The layout box: the card's entrance slide does not count.
      const c = document.querySelector('.card');
      return { left: c.offsetLeft, top: c.offsetTop, right: c.offsetLeft + c.offsetWidth, bottom: c.offsetTop + c.offsetHeight };
    });
    assert.deepEqual({ ...box, top: box.top >= 12 }, { left: 12, top: true, right: 402, bottom: 120 }, JSON.stringify(info));
    assert.deepEqual(await calls('fit_toast'), []);
    await page.close();
  }
});

test('drawn opaque (no compositor), the card fills the window 12 px in with its close button inside its corner', async () => {
  for (const info of [plain_info, { ...plain_info, saved: saved_info() }]) {
    await open_toast(info);
    await run(0);
    const box = await page.evaluate(async () => {
      document.documentElement.classList.add('opaque');
      await document.fonts.ready;
      const c = document.querySelector('.card'), x = c.querySelector('.close');
      // Layout boxes, from the card's outer edge: the entrance slide does not count.
      return {
        card: [c.offsetLeft, c.offsetTop, c.offsetWidth, c.offsetHeight],
        close: [c.offsetLeft + c.clientLeft + x.offsetLeft, c.offsetTop + c.clientTop + x.offsetTop, x.offsetWidth],
        ground: getComputedStyle(document.documentElement).backgroundColor,
      };
    });
    assert.deepEqual(box.card, [12, 12, 390, 108], JSON.stringify(info));
    // The window is cut to the card's outline, 12 in with corners of 16 (the top-left arc
    // centred at (28, 28)): the button's circle must lie within it.
    const [bx, by, size] = box.close;
    const [cx, cy, r] = [bx + size / 2, by + size / 2, size / 2];
    assert.ok(bx >= 12 && by >= 12, `the close button at ${box.close} leaves the card`);
    assert.ok(Math.hypot(Math.max(28 - cx, 0), Math.max(28 - cy, 0)) + r <= 16,
      `the close button at ${box.close} leaves the card's rounded corner`);
    // The dark look's ground is black, so that its translucent card looks as it does over a dark desktop.
    assert.equal(box.ground, 'rgb(0, 0, 0)');
    await page.close();
  }
});

test('a toast whose capture is gone closes at once', async () => {
  await open_toast('Nothing was copied.');
  assert.equal(await closes(), 1);
  assert.equal((await card()).hidden, true);
});

test('a failed size query leaves the title as it was', async () => {
  await open_toast(plain_info, { copied_size: { fail: 'Nothing was copied.' } });
  assert.equal((await card()).title, 'Copied to clipboard');
});

test('the card stays while the pointer rests on it and closes 1200 ms after it leaves', async () => {
  await open_toast();
  await pointer('.card', 'pointerenter', 50, 50, 0);
  await run(20000);
  assert.equal(await closes(), 0);
  await pointer('.card', 'pointerleave', 500, 500, 0);
  await run(1200 + 339);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('a drag starts after 4 px of travel, not 3, and a drop holds 900 ms', async () => {
  await open_toast(plain_info, { drag_out: null });
  await pointer('.thumb', 'pointerdown', 40, 40);
  await pointer('document', 'pointermove', 43, 40);
  assert.deepEqual(await calls('drag_out'), []);
  await pointer('document', 'pointermove', 44, 40);
  await pointer('document', 'pointermove', 60, 40);
  await run(0);
  assert.equal((await calls('drag_out')).length, 1);
  assert.deepEqual((await card()).classes, ['dragging']);
  await pointer('.card', 'pointerleave', 500, 500, 0);
  await run(10000);  // a running drag keeps the card
  assert.equal(await closes(), 0);
  await emit('toast:drag-end', true);
  const after = await card();
  assert.deepEqual([after.classes, after.hint], [[], 'Dropped']);
  await run(900 + 340);
  assert.equal(await closes(), 1);
});

test('after a drop the card leaves even though the system drag took the pointer without a pointerleave', async () => {
  await open_toast(plain_info, { drag_out: null });
  await pointer('.card', 'pointerenter', 40, 40, 0);
  await pointer('.thumb', 'pointerdown', 40, 40);
  await pointer('document', 'pointermove', 50, 40);
  await run(0);
  await emit('toast:drag-end', true);
  await run(900 + 339);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('releasing the button off the card lets it go 1200 ms later; on the card it stays', async () => {
  await open_toast();
  await pointer('.card', 'pointerdown', 40, 40);
  await pointer('.card', 'pointerup', 40, 40, 0);
  await run(20000);
  assert.equal(await closes(), 0);
  await pointer('.card', 'pointerdown', 40, 40);
  await pointer('document', 'pointerup', 600, 40, 0);
  await run(1200 + 339);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('a cancelled drag holds 1600 ms, and a refused one shows its sentence', async () => {
  await open_toast(plain_info, { drag_out: { fail: 'The toast has closed.' } });
  await pointer('.thumb', 'pointerdown', 10, 10);
  await pointer('document', 'pointermove', 10, 20);
  await run(0);
  assert.deepEqual([(await card()).meta, (await card()).classes], ['The toast has closed.', []]);
  await page.evaluate(() => fake_bridge.on('drag_out', () => null));
  await pointer('document', 'pointerup', 10, 20, 0);
  await pointer('.thumb', 'pointerdown', 10, 10);
  await pointer('document', 'pointermove', 10, 20);
  await pointer('.card', 'pointerleave', 500, 500, 0);
  await run(0);
  await emit('toast:drag-end', false);
  await run(1599 + 340);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('the size-limit failure offers Save anyway, which saves without the limit', async () => {
  const message = "Couldn't fit under 200 KB: the smallest possible is 310 KB. Select a smaller area or raise the limit.";
  await open_toast(plain_info, { save_last: { fail: message } });
  await page.click('.save');
  await run(0);
  assert.deepEqual(await card(), {
    hidden: false, classes: ['failed', 'too-big'], title: "Couldn't fit under 200 KB",
    meta: 'The smallest possible is 310 KB. Select a smaller area or raise the limit.', hint: 'Drag it into any app',
    save: 'Save anyway', save_to: true, edit: 'Edit',
  });
  await page.mouse.move(0, 0);
  await run(60000);  // a failed card never closes by itself
  assert.equal(await closes(), 0);
  await page.evaluate((info) => fake_bridge.on('save_last', () => info), saved_info());
  await page.click('.save');
  await run(0);
  assert.deepEqual((await calls('save_last')).map((a) => a), [{}, { noLimit: true }]);
  const saved = await card();
  assert.deepEqual([saved.classes, saved.title, saved.hint, saved.save, saved.save_to],
    [['saved'], 'Saved · 1.9 MB', 'In /home/u/Pictures', 'Show in folder', false]);
});

test('a save failure without ": " says "Couldn\'t save" with the whole message', async () => {
  await open_toast({ ...plain_info, saveError: 'The disk is full.' });
  const shown = await card();
  assert.deepEqual([shown.title, shown.meta, shown.classes, shown.save], ["Couldn't save", 'The disk is full.', ['failed'], null]);
});

test('a copy failure stays with its sentence and offers Save', async () => {
  await open_toast({ ...plain_info, copyError: 'Another app is using the clipboard.' });
  const shown = await card();
  assert.deepEqual([shown.title, shown.meta, shown.hint, shown.save], ["Couldn't copy", 'Another app is using the clipboard.',
    'Save it or drag it into an app', 'Save']);
  assert.deepEqual(await calls('copied_size'), []);
  await run(30000);
  assert.equal(await closes(), 0);
});

test('saving holds the card; "Finding a name…" gives way to the name after 15 s', async () => {
  await open_toast({ ...plain_info, saving: true });
  assert.deepEqual([(await card()).title, (await card()).meta], ['Saving…', '800 × 600']);
  await run(20000);
  assert.equal(await closes(), 0);
  await emit('toast:saved', saved_info({ naming: true }));
  assert.deepEqual([(await card()).meta, (await card()).classes], ['Finding a name…', ['naming', 'saved']]);
  await run(14999);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal((await card()).meta, 'Tessarune 2026-12-17 at 10.15.04.png');
  await run(4000 + 340);
  assert.equal(await closes(), 1);
});

test('a long file name keeps its last 12 characters and shortens its beginning', async () => {
  const name = `${'A very long screenshot name '.repeat(4)}at 10.15.04.png`;
  await open_toast({ ...plain_info, saved: saved_info({ name }) });
  const meta = await page.evaluate(() => {
    const m = document.querySelector('.meta');
    return { text: m.textContent, tip: m.title, fits: m.scrollWidth <= m.clientWidth };
  });
  assert.ok(meta.text.endsWith('…10.15.04.png') || meta.text.endsWith('10.15.04.png'), meta.text);
  assert.ok(meta.text.includes('…') && meta.text.length < name.length, meta.text);
  assert.ok(name.startsWith(meta.text.slice(0, meta.text.indexOf('…')).trimEnd()));
  assert.deepEqual([meta.tip, meta.fits], [name, true]);
});

test('Show in folder, Edit and Close each act once and close the card', async () => {
  await open_toast({ ...plain_info, saved: saved_info() }, { reveal_saved: null, open_editor: { fail: 'The editor is busy.' } });
  await page.click('.edit');
  await run(0);
  assert.equal((await card()).meta, 'The editor is busy.');
  await page.click('.save');
  await run(340);
  assert.deepEqual([(await calls('reveal_saved')).length, await closes()], [1, 1]);
});

test('a ready link opens or is deleted, then the card closes 2400 ms later', async () => {
  const link = { state: 'ready', id: 'k1', link: 'https://share.example/v/k1#key', expiresAt: null, password: true };
  await open_toast(plain_info, { delete_share_link: null, open_share_link: null });
  await emit('toast:link', { state: 'creating' });
  assert.deepEqual([(await card()).title, (await card()).hint], ['Creating link…', 'Encrypting on this computer']);
  await emit('toast:link', link);
  assert.deepEqual(await card(), {
    hidden: false, classes: ['link'], title: 'Link copied', meta: 'share.example/v/k1', hint: 'Password',
    save: 'Open', save_to: false, edit: 'Delete',
  });
  await page.click('.edit');
  await run(0);
  assert.deepEqual(await calls('delete_share_link'), [{ id: 'k1' }]);
  assert.deepEqual([(await card()).title, (await card()).hint, (await card()).save], ['Link deleted', 'It no longer opens.', null]);
  await run(2400 + 339);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('the update card holds 7200 ms, and Save restarts rather than saving', async () => {
  await open_toast(plain_info, { toolbar_look: { fail: 'No settings.' }, restart_to_update: null, open_release_notes: null },
    '?update=1.4.0');
  const shown = await card();
  assert.deepEqual([shown.classes, shown.title, shown.meta, shown.save, shown.edit, shown.save_to],
    [['update'], 'Tessarune 1.4.0 is ready', 'Restart now, or it installs when you quit.', 'Restart', null, false]);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.look), 'light-frosted');
  // Clicked without moving the pointer onto the card, which would start the 1200 ms leave.
  await page.$eval('.notes', (b) => b.click());
  await page.$eval('.save', (b) => b.click());
  await run(0);
  assert.deepEqual([await calls('open_release_notes'), (await calls('restart_to_update')).length, await calls('save_last')],
    [[{ version: '1.4.0' }], 1, []]);
  await run(7199 + 340);
  assert.equal(await closes(), 0);
  await run(1);
  assert.equal(await closes(), 1);
});

test('the card speaks the language of the settings', async () => {
  // The test build's German dictionary knows "Saved · {0}" and "Close".
  await open_toast({ ...plain_info, saved: saved_info() }, { language: 'de' });
  assert.equal((await card()).title, 'Gespeichert · 1.9 MB');
  assert.deepEqual(await page.$eval('.close', (b) => [b.title, b.getAttribute('aria-label')]), ['Schließen', 'Schließen']);
});

test('Show in folder that fails says why and keeps the card; a raw failure reads as the generic sentence', async () => {
  const cases = [
    ["Couldn't open the folder (no file manager was found).", "Couldn't open the folder (no file manager was found)."],
    ['command reveal_saved not found', 'Something went wrong. Try again.'],
  ];
  for (const [failure, shown] of cases) {
    await open_toast({ ...plain_info, saved: saved_info() }, { reveal_saved: { fail: failure } });
    await page.click('.save');
    await run(0);
    assert.equal((await card()).meta, shown);
    assert.equal(await closes(), 0);
    await page.close_all();
  }
  page = null;
});
