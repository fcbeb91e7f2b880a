// The Send menu module over the stand-in bridge, hosted by a recording
// stand-in of the overlay: the lists and their key hints, choosing an item,
// the arrow keys, the automatic-paste switch and the share-link form.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { page_session, web_dir } from './support.mjs';

let page;
const pages = page_session(() => page);

const five_apps = [
  { id: 'claude', name: 'Claude', monogram: 'C' },
  { id: 'chatgpt', name: 'ChatGPT', monogram: 'G' },
  { id: 'codex', name: 'Codex', monogram: 'X' },
  { id: 'cursor', name: 'Cursor', monogram: 'Cu' },
  { id: 'custom-1', name: 'Notes', monogram: 'N' },
];
const targets = [
  { id: 'windows', name: 'Open with…', monogram: 'Op' },
  { id: 'print', name: 'Print…', monogram: 'Pr' },
  { id: 'x', name: 'X', monogram: 'X' },
  { id: 'linkedin', name: 'LinkedIn', monogram: 'in' },
  { id: 'reddit', name: 'Reddit', monogram: 'r/' },
];

// Opens the page with `answers` per command ({fail: text} makes it fail),
// creates the module with `options` and opens the menu.
async function open_menu(answers = {}, options = {}) {
  page = await pages.open('send-menu.html', { bridge: true });
  await page.setViewportSize({ width: 800, height: 600 });
  await page.evaluate(async ({ answers, options }) => {
    for (const [cmd, value] of Object.entries(answers)) {
      fake_bridge.on(cmd, () => {
        if (value && typeof value === 'object' && !Array.isArray(value) && 'fail' in value) throw value.fail;
        return value;
      });
    }
    // No icons: every tile keeps its monogram.
    if (!('app_icon' in answers)) fake_bridge.on('app_icon', () => { throw 'no icon'; });
    await tessarune.create(options);
    await open_menu();
  }, { answers, options });
}

const standard = (over = {}) => ({ send_apps: five_apps, share_targets: targets, ...over });

const menu_state = () => page.evaluate(() => {
  const m = document.getElementById('menu');
  const item = (b) => ({
    id: b.dataset.app ?? b.dataset.share,
    tile: b.querySelector('.send-tile').textContent,
    drawn: b.querySelector('.send-tile svg') !== null,
    name: b.querySelector('.send-name').textContent,
    key: b.querySelector('kbd')?.textContent ?? null,
    shortcut: b.getAttribute('aria-keyshortcuts'),
    role: b.getAttribute('role'),
  });
  const shown = (s) => { const e = m.querySelector(s); return e.getClientRects().length > 0; };
  return {
    role: m.getAttribute('role'),
    label: m.getAttribute('aria-label'),
    apps: [...m.querySelectorAll('.send-apps .send-item')].map(item),
    targets: [...m.querySelectorAll('.send-targets .send-item')].map(item),
    empty: shown('.send-empty'),
    paste: shown('.send-paste'),
    paste_checked: m.querySelector('.send-paste').getAttribute('aria-checked'),
    note: shown('.send-note') ? m.querySelector('.send-note').textContent : null,
    foot: m.querySelector('.send-apps-foot').textContent,
    form: shown('.send-link-form'),
    form_title: shown('.send-link-title'),
    link_item: shown('.send-link-item'),
    apps_column: shown('.send-apps-column'),
    width: m.getBoundingClientRect().width,
  };
});

const calls = () => page.evaluate(() => fake_bridge.calls
  .filter((c) => !c.cmd.startsWith('plugin:'))
  .map((c) => (Object.keys(c.args).length ? `${c.cmd} ${JSON.stringify(c.args)}` : c.cmd)));
const host_calls = () => page.evaluate(() => host.calls);
const settle = () => page.evaluate(() => new Promise((done) => setTimeout(done, 20)));

test('the lists show every app and target, with digits on the first four apps only', async () => {
  await open_menu(standard());
  const s = await menu_state();
  assert.equal(s.role, 'menu');
  assert.equal(s.label, 'Send to');
  assert.deepEqual(s.apps.map((a) => [a.id, a.tile, a.name, a.key, a.shortcut, a.role]), [
    ['claude', 'C', 'Claude', '1', '1', 'menuitem'],
    ['chatgpt', 'G', 'ChatGPT', '2', '2', 'menuitem'],
    ['codex', 'X', 'Codex', '3', '3', 'menuitem'],
    ['cursor', 'Cu', 'Cursor', '4', '4', 'menuitem'],
    ['custom-1', 'N', 'Notes', null, null, 'menuitem'],
  ]);
  assert.deepEqual(s.targets.map((t) => [t.id, t.tile, t.drawn, t.name, t.key, t.shortcut]), [
    ['windows', 'Op', false, 'Open with…', null, null],
    ['print', '', true, 'Print…', 'Ctrl P', 'Control+P'],
    ['x', 'X', false, 'X', null, null],
    ['linkedin', 'in', false, 'LinkedIn', null, null],
    ['reddit', 'r/', false, 'Reddit', null, null],
  ]);
  assert.equal(s.empty, false);
  assert.equal(s.paste, true);
  assert.equal(s.paste_checked, 'false');
  assert.equal(s.foot, 'Copies the screenshot and opens the app, ready to paste.');
  assert.equal(s.form, false);
  // Icons are asked for every tile but the drawn printer, once each.
  const asked = (await calls()).filter((c) => c.startsWith('app_icon')).map((c) => JSON.parse(c.slice(9)).id).sort();
  assert.deepEqual(asked, ['chatgpt', 'claude', 'codex', 'cursor', 'custom-1', 'linkedin', 'reddit', 'windows', 'x']);
  assert.ok(s.width <= 500);
});

test('an icon that arrives replaces the monogram', async () => {
  // A 1 × 1 PNG.
  const png = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 31,
    21, 196, 137, 0, 0, 0, 13, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 31, 0, 5, 0, 1, 255, 137, 153, 61,
    29, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130];
  page = await pages.open('send-menu.html', { bridge: true });
  await page.evaluate(async (png) => {
    fake_bridge.on('send_apps', () => [{ id: 'claude', name: 'Claude', monogram: 'C' }]);
    fake_bridge.on('share_targets', () => []);
    fake_bridge.on('app_icon', () => new Uint8Array(png).buffer);
    await tessarune.create();
    await open_menu();
  }, png);
  await page.waitForSelector('.send-apps .send-tile.has-icon img');
  assert.equal(await page.evaluate(() => document.querySelector('.send-apps .send-tile').textContent), '');
});

test('with no app the empty text shows, the switch hides and digits send nothing', async () => {
  await open_menu({ send_apps: [], share_targets: targets });
  const s = await menu_state();
  assert.equal(s.apps.length, 0);
  assert.equal(s.empty, true);
  assert.equal(s.paste, false);
  assert.equal(await page.evaluate(() => send.sendIndex(0)), false);
  assert.deepEqual(await host_calls(), []);
});

test('failed lists count as empty', async () => {
  await open_menu({ send_apps: { fail: 'no list' }, share_targets: { fail: 'no targets' } });
  const s = await menu_state();
  assert.deepEqual([s.apps.length, s.targets.length, s.empty], [0, 0, true]);
});

test('choosing copies first, then sends; a failed copy sends nothing', async () => {
  await open_menu(standard({ send_to_app: null, share_to: null }));
  await page.click('.send-apps [data-app="codex"]');
  await settle();
  assert.deepEqual(await host_calls(), ['close', 'copy', 'done false']);
  assert.ok((await calls()).includes('send_to_app {"id":"codex"}'));

  // The fifth app, reached by the mouse, and the digit path.
  await page.evaluate(() => { host.calls.length = 0; });
  assert.equal(await page.evaluate(() => send.sendIndex(4)), true);
  assert.equal(await page.evaluate(() => send.sendIndex(5)), false);
  await settle();
  assert.ok((await calls()).includes('send_to_app {"id":"custom-1"}'));

  await page.evaluate(() => { host.calls.length = 0; host.copy_answer = false; fake_bridge.calls.length = 0; });
  await page.evaluate(() => open_menu());
  await page.click('.send-targets [data-share="x"]');
  await settle();
  assert.deepEqual(await host_calls(), ['close', 'copy']);
  assert.deepEqual((await calls()).filter((c) => c.startsWith('share_to') || c.startsWith('send_to_app')), []);
});

test('a failed send shows the back end sentence through the host', async () => {
  await open_menu(standard({ share_to: { fail: "Couldn't open the browser (no helper)." } }));
  await page.click('.send-targets [data-share="reddit"]');
  await settle();
  assert.deepEqual(await host_calls(), ['close', 'copy', "error Couldn't open the browser (no helper)."]);
});

test('print chooses the print target', async () => {
  await open_menu(standard({ share_to: null }));
  await page.evaluate(() => send.print());
  await settle();
  assert.ok((await calls()).includes('share_to {"id":"print"}'));
  assert.deepEqual(await host_calls(), ['close', 'copy', 'done false']);
});

test('arrow keys walk the visible buttons, wrapping, and stay in the menu', async () => {
  await open_menu(standard());
  await page.evaluate(() => {
    window.overlay_keys = [];
    addEventListener('keydown', (e) => window.overlay_keys.push(e.key));
    document.querySelector('.send-apps .send-item').focus();
  });
  const focused = () => page.evaluate(() => {
    const a = document.activeElement;
    return a.dataset.app ?? a.dataset.share ?? a.className;
  });
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'chatgpt');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'reddit');  // wrapped past the close button to the last item
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'claude');
  for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'send-paste');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'send-item send-link-item');
  assert.deepEqual(await page.evaluate(() => window.overlay_keys), []);

  // Inside the link form's inputs the arrows belong to them.
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.value), '30d');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.value), '1y');
  const arrows = await page.evaluate(() => window.overlay_keys.filter((k) => k.startsWith('Arrow')));
  assert.deepEqual(arrows, ['ArrowDown']);
});

test('the paste switch stores the answer, and a failure turns it off with the reason', async () => {
  await open_menu(standard({ set_send_paste: true }));
  await page.click('.send-paste');
  await settle();
  let s = await menu_state();
  assert.equal(s.paste_checked, 'true');
  assert.equal(s.foot, 'Copies the screenshot, opens the app and pastes it for you.');
  assert.equal(s.note, null);
  assert.ok((await calls()).includes('set_send_paste {"enabled":true}'));
  assert.deepEqual(await host_calls(), ['paste true']);

  await page.evaluate(() => fake_bridge.on('set_send_paste', () => { throw "Couldn't save settings: disk full"; }));
  await page.click('.send-paste');
  await settle();
  s = await menu_state();
  assert.ok((await calls()).includes('set_send_paste {"enabled":false}'));
  assert.equal(s.paste_checked, 'false');
  assert.equal(s.note, "Couldn't save settings: disk full");
  assert.equal(s.foot, 'Copies the screenshot and opens the app, ready to paste.');
});

test('the switch follows the host value at each opening', async () => {
  await open_menu(standard(), { paste: true });
  assert.equal((await menu_state()).paste_checked, 'true');
  await page.evaluate(() => { host.paste_value = false; return open_menu(); });
  assert.equal((await menu_state()).paste_checked, 'false');
});

test('the link form opens with the host expiry and sends the NFC password', async () => {
  await open_menu(standard({ start_share_link: null }), { expiry: '1y' });
  await page.evaluate(() => send.toggleLink());
  let s = await menu_state();
  assert.equal(s.form, true);
  assert.equal(s.form_title, false);
  assert.equal(await page.evaluate(() => document.activeElement.value), '1y');
  assert.deepEqual(await host_calls(), ['relayout']);
  // "é" written as e + combining acute becomes one character.
  await page.fill('.send-link-form input[type=password]', 'cafe\u0301');
  await page.click('.send-create');
  await settle();
  assert.ok((await calls()).includes(`start_share_link ${JSON.stringify({ expiry: '1y', password: 'caf\u00e9' })}`));
  assert.deepEqual(await host_calls(), ['relayout', 'close', 'copy', 'done true']);

  // The next opening starts closed and empty again.
  await page.evaluate(() => open_menu());
  s = await menu_state();
  assert.equal(s.form, false);
  assert.equal(await page.evaluate(() => document.querySelector('.send-link-form input[type=password]').value), '');
});

test('an unknown expiry setting sends 1d, and a refused link shows the sentence', async () => {
  await open_menu(standard({ start_share_link: { fail: "Couldn't make the link." } }), { expiry: 'forever' });
  await page.click('.send-link-item');
  await page.click('.send-create');
  await settle();
  assert.ok((await calls()).includes(`start_share_link ${JSON.stringify({ expiry: '1d', password: '' })}`));
  assert.deepEqual((await host_calls()).slice(-1), ["error Couldn't make the link."]);
});

test('link-only mode shows the form alone, narrower, and ignores the L toggle', async () => {
  await open_menu(standard());
  await page.evaluate(() => send.linkOnly());
  const s = await menu_state();
  assert.deepEqual([s.form, s.form_title, s.link_item, s.apps_column], [true, true, false, false]);
  assert.ok(s.width <= 300, `width ${s.width}`);
  await page.evaluate(() => send.toggleLink());
  assert.equal((await menu_state()).form, true);
  // Rendering again leaves link-only mode.
  await page.evaluate(() => open_menu());
  const again = await menu_state();
  assert.deepEqual([again.form, again.link_item, again.apps_column], [false, true, true]);
});

test('the two columns stack in a narrow window', async () => {
  await open_menu(standard());
  await page.setViewportSize({ width: 420, height: 700 });
  const [apps, share] = await page.evaluate(() => ['.send-apps-column', '.send-share-column']
    .map((s) => document.querySelector(s).getBoundingClientRect().toJSON()));
  assert.ok(share.top >= apps.bottom, `${share.top} ${apps.bottom}`);
  assert.ok((await menu_state()).width <= 420 - 24);
});

test('reset asks for the apps again at the next opening, never for the targets', async () => {
  await open_menu(standard());
  await page.evaluate(() => open_menu());
  const count = async (cmd) => (await calls()).filter((c) => c === cmd).length;
  assert.deepEqual([await count('send_apps'), await count('share_targets')], [1, 1]);
  await page.evaluate(() => {
    fake_bridge.on('send_apps', () => [{ id: 'codex', name: 'Codex', monogram: 'X' }]);
    send.reset();
    return open_menu();
  });
  assert.deepEqual([await count('send_apps'), await count('share_targets')], [2, 1]);
  assert.deepEqual((await menu_state()).apps.map((a) => a.id), ['codex']);
});

// The sentences the back end answers for Send to, sharing and printing reach
// the pages as they are; the page translator finds them by these keys (with
// the names, paths and reasons as placeholders).
test('every locale translates the failure sentences of Send to, sharing and printing', () => {
  const sentences = [
    "{0} isn't installed anymore. The screenshot is on the clipboard; paste it wherever you like.",
    "Couldn't open {0} ({1}). The screenshot is on the clipboard; open {2} and paste.",
    "{0} isn't an app Tessarune can open. Choose {1}.",
    'a program or an application launcher (.desktop)',
    "That way of sharing isn't available.",
    "Couldn't open the browser ({0}).",
    "Sharing didn't start. Try again.",
    "Printing didn't start. Try again.",
    "Couldn't prepare the image for printing ({0}).",
    "Couldn't find a folder to print from ({0}).",
    "Couldn't open the print window ({0}). Save the screenshot and print it from an image app.",
    "Couldn't print: the picture isn't a readable PNG image.",
    "Couldn't open the app chooser. Copy the capture and paste it instead.",
  ];
  const codes = ['de', 'es', 'fr', 'hi', 'id', 'it', 'ja', 'ko', 'nl', 'pl', 'pt-BR', 'ru', 'tr', 'zh-CN', 'zh-TW'];
  for (const code of codes) {
    const dictionary = JSON.parse(readFileSync(join(web_dir, 'public', 'locales', `${code}.json`), 'utf8'));
    const missing = sentences.filter((s) => typeof dictionary[s] !== 'string' || dictionary[s] === s);
    assert.deepEqual(missing, [], code);
  }
});
