// The Send to section of the settings page over the stand-in bridge: the
// rows and their states, edits queued one at a time with the rows kept as
// edited, a refused edit putting back the last good list, add, restore and
// the automatic-paste switch.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';
import { open_settings, settings_record, settled } from './settings-support.mjs';

let page;
const pages = page_session(() => page);

const entry = (id, name, over = {}) => ({ id, name, monogram: name[0], installed: true, hidden: false, custom: false, ...over });
const list = (apps, removedDefaults = false) => ({ apps, removedDefaults });
const four = () => [
  entry('claude', 'Claude'),
  entry('chatgpt', 'ChatGPT', { monogram: 'G', hidden: true }),
  entry('codex', 'Codex', { monogram: 'X', installed: false }),
  entry('cursor', 'Cursor', { monogram: 'Cu' }),
  entry('custom-1', 'Notes', { custom: true }),
  entry('custom-2', 'Gone', { custom: true, installed: false }),
  entry('custom-3', 'Pad', { custom: true }),
  entry('custom-4', 'Zed', { custom: true }),
];

// Opens the section; set_send_list answers are held until release_list()
// unless `answers` says otherwise.
async function open_section(send_list, answers = {}, record = settings_record()) {
  page = await open_settings(pages.open, {
    hash: 'send',
    record,
    answers: { send_list, app_icon: 'fail:no icon', ...answers },
    prepare: () => {
      window.held_lists = [];
      window.release_list = (answer) => window.held_lists.shift()(answer);
      if (!fake_bridge.handlers.has('set_send_list')) {
        fake_bridge.on('set_send_list', () => new Promise((done) => window.held_lists.push(done)));
      }
    },
  });
  await page.waitForSelector('ts-send-section .send-actions');
  await settled(page);
}

const rows = () => page.evaluate(() => [...document.querySelectorAll('.send-row')].map((r) => ({
  id: r.dataset.id,
  status: r.querySelector('.note').textContent,
  key: r.querySelector('.send-key')?.textContent ?? null,
  dim: r.classList.contains('dim'),
  shown: r.querySelector('input[role=switch]').checked,
  up: !r.querySelector('.move-up').disabled,
  down: !r.querySelector('.move-down').disabled,
})));
const ids = async () => (await rows()).map((r) => r.id);
const error = () => page.evaluate(() => document.querySelector('.send-error')?.textContent.trim() ?? null);
const list_calls = () => page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'set_send_list')
  .map((c) => c.args.placements.map((p) => `${p.id}${p.hidden ? '-' : ''}`).join(' ')));

test('rows show their state, and the first four shown and installed get the digits', async () => {
  await open_section(list(four()));
  const r = await rows();
  assert.deepEqual(r.map((x) => [x.id, x.status, x.key, x.dim, x.shown]), [
    ['claude', 'Installed', '1', false, true],
    ['chatgpt', 'Hidden from the Send menu', null, true, false],
    ['codex', 'Not installed', null, true, true],
    ['cursor', 'Installed', '2', false, true],
    ['custom-1', 'Added by you', '3', false, true],
    ['custom-2', 'Not found where it was added', null, true, true],
    ['custom-3', 'Added by you', '4', false, true],
    ['custom-4', 'Added by you', null, false, true],
  ]);
  assert.deepEqual([r[0].up, r[0].down, r.at(-1).up, r.at(-1).down], [false, true, true, false]);
  assert.equal(await page.locator('.send-row[data-id="claude"] .move-up').getAttribute('aria-label'), 'Move Claude up');
  assert.equal(await page.locator('.send-row[data-id="claude"] .send-key').getAttribute('title'), 'Press 1 in the Send menu');
  assert.equal(await page.locator('.send-restore').count(), 0);
  assert.equal(await page.locator('.send-none').count(), 0);
});

test('three quick moves go out one at a time in order, and only the last answer is applied', async () => {
  const apps = [entry('claude', 'Claude'), entry('chatgpt', 'ChatGPT'), entry('codex', 'Codex')];
  await open_section(list(apps));
  await page.click('.send-row[data-id="codex"] .move-up');
  await page.click('.send-row[data-id="codex"] .move-up');
  await page.click('.send-row[data-id="claude"] .move-down');
  await settled(page);
  assert.deepEqual(await ids(), ['codex', 'chatgpt', 'claude']);
  // One call at a time: the second waits for the first.
  assert.deepEqual(await list_calls(), ['claude codex chatgpt']);
  await page.evaluate((a) => window.release_list({ apps: [a[0], a[2], a[1]], removedDefaults: false }), apps);
  await page.waitForFunction(() => window.held_lists.length === 1);
  await settled(page);
  assert.deepEqual(await ids(), ['codex', 'chatgpt', 'claude']);  // no jump back between answers
  await page.evaluate((a) => window.release_list({ apps: [a[2], a[0], a[1]], removedDefaults: false }), apps);
  await page.waitForFunction(() => window.held_lists.length === 1);
  await page.evaluate((a) => window.release_list({ apps: [a[2], a[1], a[0]], removedDefaults: false }), apps);
  await settled(page);
  assert.deepEqual(await list_calls(), ['claude codex chatgpt', 'codex claude chatgpt', 'codex chatgpt claude']);
  assert.deepEqual(await ids(), ['codex', 'chatgpt', 'claude']);
  assert.equal(await error(), null);
});

test('the keyboard keeps moving the same row, and at the top the focus goes to its other move button', async () => {
  const apps = [entry('claude', 'Claude'), entry('chatgpt', 'ChatGPT'), entry('codex', 'Codex')];
  await open_section(list(apps));
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
  await page.focus('.send-row[data-id="codex"] .move-up');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.deepEqual(await ids(), ['claude', 'codex', 'chatgpt']);
  assert.equal(await focused(), 'Move Codex up');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.deepEqual(await ids(), ['codex', 'claude', 'chatgpt']);
  assert.equal(await focused(), 'Move Codex down');
  await page.keyboard.press('Enter');
  await settled(page);
  assert.deepEqual(await ids(), ['claude', 'codex', 'chatgpt']);
  assert.equal(await focused(), 'Move Codex down');
  assert.deepEqual(await list_calls(), ['claude codex chatgpt']);  // the rest wait their turn
});

test('a refused edit puts back the last confirmed list and shows the reason', async () => {
  await open_section(list([entry('claude', 'Claude'), entry('cursor', 'Cursor')]), {
    set_send_list: "fail:Couldn't save settings: Permission denied (os error 13)",
  });
  await page.click('.send-row[data-id="cursor"] input[role=switch]');
  await settled(page);
  assert.deepEqual(await list_calls(), ['claude cursor-']);
  assert.deepEqual((await rows()).map((r) => [r.id, r.shown]), [['claude', true], ['cursor', true]]);
  assert.equal(await error(), "Couldn't save settings: Permission denied (os error 13)");
});

test('remove leaves the row out and moves the focus to the next Remove button', async () => {
  const apps = [entry('claude', 'Claude'), entry('chatgpt', 'ChatGPT'), entry('codex', 'Codex')];
  await open_section(list(apps), { set_send_list: list([apps[0], apps[2]], true) });
  await page.click('.send-row[data-id="chatgpt"] .remove');
  await settled(page);
  assert.deepEqual(await list_calls(), ['claude codex']);
  assert.deepEqual(await ids(), ['claude', 'codex']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Remove Codex');
  assert.equal(await page.locator('.send-restore').count(), 1);
});

test('with no rows the empty text and the restore button show; restore applies its answer', async () => {
  await open_section(list([], true), { restore_send_apps: list([entry('claude', 'Claude')]) });
  assert.equal(await page.locator('.send-none').innerText(), 'No apps. Add one, or restore the ones Tessarune suggests.');
  await page.click('.send-restore');
  await settled(page);
  assert.deepEqual(await ids(), ['claude']);
  assert.equal(await page.locator('.send-restore').count(), 0);
});

test('a cancelled add changes nothing and clears the error; a refused add shows it', async () => {
  await open_section(list([entry('claude', 'Claude')]), { add_send_app: 'fail:notes.txt isn\'t an app Tessarune can open.' });
  await page.click('.send-add');
  await settled(page);
  assert.equal(await error(), "notes.txt isn't an app Tessarune can open.");
  await page.evaluate(() => fake_bridge.on('add_send_app', () => null));
  await page.click('.send-add');
  await settled(page);
  assert.equal(await error(), null);
  assert.deepEqual(await ids(), ['claude']);
});

test('the paste switch stores the answer, and a failure turns it off', async () => {
  await open_section(list([entry('claude', 'Claude')]), { set_send_paste: true });
  const paste = '.send-paste-switch';
  assert.equal(await page.locator(paste).isChecked(), false);
  await page.click(paste);
  await settled(page);
  assert.equal(await page.evaluate(() => window.settings_page.settings.sendPaste), true);
  assert.equal(await page.locator(paste).isChecked(), true);

  await page.evaluate(() => fake_bridge.on('set_send_paste', () => { throw "Couldn't save settings: disk full"; }));
  await page.click(paste);
  await settled(page);
  await page.click(paste);  // on again: refused
  await settled(page);
  assert.equal(await page.locator(paste).isChecked(), false);
  assert.equal(await page.evaluate(() => window.settings_page.settings.sendPaste), false);
  assert.equal(await error(), "Couldn't save settings: disk full");
});
