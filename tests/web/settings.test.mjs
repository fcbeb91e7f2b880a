// The settings page's frame in a real engine over a stand-in bridge: the
// patch queue, snap-back and failure lines, navigation, the shortcut
// recorder and the General section.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';
import { open_settings, patches, sent, settings_record, settled, show, wait_for_calls } from './settings-support.mjs';

let page;
const pages = page_session(() => page);

const open = async (options) => (page = await open_settings(pages.open, options));
const text_of = (selector) => page.locator(selector).innerText();
const calls_of = (cmd) => page.evaluate((c) => fake_bridge.calls.filter((x) => x.cmd === c).length, cmd);
const switch_named = (name) => page.getByRole('switch', { name });
const choice_in = (group, label) => page.getByRole('radiogroup', { name: group }).locator('label', { hasText: label });

test('changes go to the back end one after the other, each built on the one before', async () => {
  await open({ hash: 'output' });
  await page.evaluate(() => { backend.hold = true; });
  await switch_named('Copy and save at 1x').click();
  await switch_named('Include the pointer').click();
  await wait_for_calls(page, 'update_settings', 1);
  await settled(page);
  assert.equal(await calls_of('update_settings'), 1, 'the second change waits for the first');
  await page.evaluate(() => window.release());
  await wait_for_calls(page, 'update_settings', 2);
  await page.evaluate(() => window.release());
  await page.waitForFunction(() => settings_page.settings.includeCursor === true);
  assert.deepEqual(await patches(page), [{ saveAt1x: true }, { includeCursor: true }]);

  // A change computed from the record sees the result of the one before it, also
  // after the record was replaced by settings:changed.
  await page.evaluate(() => {
    backend.record = { ...backend.record, toolbar: { preset: 'custom', items: ['arrow'] } };
    fake_bridge.emit('settings:changed', structuredClone(backend.record));
  });
  await show(page, 'toolbar');
  await page.getByRole('checkbox', { name: 'Line' }).click();
  await page.getByRole('checkbox', { name: 'Send' }).click();
  await wait_for_calls(page, 'update_settings', 3);
  await settled(page);
  assert.equal(await calls_of('update_settings'), 3);
  await page.evaluate(() => window.release());
  await wait_for_calls(page, 'update_settings', 4);
  await page.evaluate(() => window.release());
  await page.waitForFunction(() => settings_page.settings.toolbar.items.includes('send'));
  assert.deepEqual((await patches(page)).slice(2), [
    { toolbar: { preset: 'custom', items: ['arrow', 'line'] } },
    { toolbar: { preset: 'custom', items: ['arrow', 'line', 'send'] } },
  ]);
});

test('a refused change snaps the control back and shows the sentence under its row', async () => {
  await open({ hash: 'general' });
  const refusal = "Couldn't save settings: No space left on device (settings.json)";
  await page.evaluate((r) => { backend.refuse = r; }, refusal);
  await choice_in('Theme', 'Dark').click();
  await page.waitForSelector('p.fail[role=alert]');
  assert.equal(await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'System' }).isChecked(), true);
  assert.equal(await page.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio', { name: 'Dark' }).isChecked(), false);
  // The line follows the Theme row itself, led by its dot.
  const placed = await page.evaluate(() => {
    const line = document.querySelector('p.fail[role=alert]');
    return { after: line.previousElementSibling.querySelector('.row-title').textContent, dot: !!line.querySelector('.dot'), text: line.textContent };
  });
  assert.deepEqual(placed, { after: 'Theme', dot: true, text: refusal });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'system');

  // The next touch of that row clears the line; a change that goes through keeps it away.
  await page.evaluate(() => { backend.refuse = null; });
  await choice_in('Theme', 'Light').click();
  await page.waitForFunction(() => settings_page.settings.theme === 'light');
  assert.equal(await page.locator('p.fail').count(), 0);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');

  // A switch goes back to the stored value.
  await show(page, 'output');
  await page.evaluate((r) => { backend.refuse = r; }, refusal);
  await switch_named('Include the pointer').click();
  await page.waitForSelector('p.fail[role=alert]');
  assert.equal(await switch_named('Include the pointer').isChecked(), false);
  assert.equal(await page.evaluate(() => document.querySelector('p.fail').previousElementSibling.querySelector('.row-title').textContent), 'Include the pointer');
});

test('the engine draws dropdowns in the scheme of the theme', async () => {
  await open({ hash: 'general' });
  const scheme = () => page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await scheme(), 'dark'); // System follows the desktop
  await choice_in('Theme', 'Light').click();
  await page.waitForFunction(() => settings_page.settings.theme === 'light');
  assert.equal(await scheme(), 'light');
  await page.emulateMedia({ colorScheme: 'light' });
  await choice_in('Theme', 'Dark').click();
  await page.waitForFunction(() => settings_page.settings.theme === 'dark');
  assert.equal(await scheme(), 'dark');
  const select = page.locator('select').first();
  if (await select.count()) assert.equal(await select.evaluate((el) => getComputedStyle(el).colorScheme), 'dark');
});

test('a refused change outside any row goes to the banner, which closes', async () => {
  await open();
  await page.evaluate(() => { backend.refuse = 'That setting couldn’t be changed.'; });
  await page.locator('.chip', { hasText: 'Copy to clipboard automatically' }).click();
  await page.waitForSelector('.banner');
  assert.equal(await text_of('.banner-text'), 'That setting couldn’t be changed.');
  assert.equal(await page.locator('.chip-value').first().innerText(), 'On');
  await page.getByRole('button', { name: 'Close' }).click();
  assert.equal(await page.locator('.banner').count(), 0);
});

test('a failed load shows the banner with Try again and no section until it works', async () => {
  await open({ answers: { get_settings: 'fail:broken' } });
  assert.equal(await text_of('.banner-text'), "Tessarune couldn't read its settings. Try again, or restart Tessarune.");
  assert.equal(await page.locator('.content > *').count(), 0);
  assert.equal(await text_of('h1'), 'Shortcuts');
  await page.evaluate(() => fake_bridge.on('get_settings', () => structuredClone(backend.record)));
  await page.getByRole('button', { name: 'Try again' }).click();
  await page.waitForSelector('ts-shortcuts-section');
  assert.equal(await page.locator('.banner').count(), 0);
});

test('the page asks for everything at once and shows the section whole, the frame meanwhile', async () => {
  // The save folder answers last; what the page showed until then is noted as it answers.
  await open({
    prepare: () => fake_bridge.on('get_save_folder', () => new Promise((resolve) => {
      setTimeout(() => {
        window.before_folder = {
          asked: fake_bridge.calls.map((c) => c.cmd),
          rail: document.querySelectorAll('.rail-item').length,
          section: document.querySelectorAll('.content > *').length,
        };
        resolve('~/Pictures/Shots');
      }, 100);
    })),
  });
  const before = await page.evaluate(() => window.before_folder);
  for (const cmd of ['get_settings', 'language', 'appearance', 'get_launch_at_login', 'app_version', 'default_shortcuts'])
    assert.ok(before.asked.includes(cmd), `${cmd} was asked before the save folder answered`);
  assert.equal(before.rail, 8, 'the frame is drawn while the page waits');
  assert.equal(before.section, 0, 'no section shows with a value still missing');
  assert.equal(await page.locator('.chip', { hasText: 'Save folder' }).locator('.chip-value').innerText(), 'Shots');
});

test('the first section comes from the address, the back end, or an event, in that order of strength', async () => {
  await open({ hash: 'toolbar' });
  assert.equal(await page.getAttribute('#nav-toolbar', 'aria-selected'), 'true');
  assert.equal(await text_of('h1'), 'Toolbar');
  await page.close_all();

  await open({ hash: 'toolbar', answers: { settings_section: 'about' } });
  await page.waitForFunction(() => settings_page.section === 'about');
  assert.equal(await text_of('h1'), 'Tessarune');
  await page.close_all();

  // An event that comes before the answer wins.
  await open({
    hash: 'nothing-here',
    prepare: () => fake_bridge.on('settings_section', () => new Promise((resolve) => { window.answer_section = resolve; })),
  });
  assert.equal(await page.evaluate(() => settings_page.section), 'shortcuts');
  await page.waitForFunction(() => typeof window.answer_section === 'function');
  await page.evaluate(() => fake_bridge.emit('settings:section', 'general'));
  await page.evaluate(() => window.answer_section('output'));
  await settled(page);
  assert.equal(await page.evaluate(() => settings_page.section), 'general');
  await page.evaluate(() => fake_bridge.emit('settings:section', 'not-a-section'));
  await page.evaluate(() => fake_bridge.emit('settings:section', 'links'));
  await settled(page);
  assert.equal(await page.evaluate(() => settings_page.section), 'links');
});

test('the rail is a tab list that wraps around with the arrow keys', async () => {
  await open();
  const tabs = await page.getByRole('tab').evaluateAll((all) => all.map((t) => [t.id, t.tabIndex, t.textContent.trim()]));
  assert.deepEqual(tabs.map(([id]) => id), ['nav-shortcuts', 'nav-output', 'nav-toolbar', 'nav-send', 'nav-links', 'nav-ai', 'nav-general', 'nav-about']);
  assert.deepEqual(tabs.map(([, index]) => index), [0, -1, -1, -1, -1, -1, -1, -1]);
  await page.focus('#nav-shortcuts');
  await page.keyboard.press('ArrowUp');
  await settled(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'nav-about');
  assert.equal(await page.getAttribute('#panel', 'aria-labelledby'), 'nav-about');
  await page.keyboard.press('ArrowDown');
  await settled(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'nav-shortcuts');
  assert.equal(await text_of('.rail-version'), 'v0.8.1');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.rail-top').hasAttribute('data-drag-region'),
    document.querySelector('.head').hasAttribute('data-drag-region')]), [true, true]);
});

test('the shortcuts section shows its chips and the region shortcut in the header', async () => {
  await open();
  const chips = await page.locator('.chip').evaluateAll((all) => all.map((c) => c.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(chips, ['On Copy to clipboard automatically', 'Tessarune Save folder', 'System Theme']);
  assert.equal((await text_of('.head-hint')).replace(/\s+/g, ' '), 'PrtSc captures a region');
  await page.locator('.chip', { hasText: 'Theme' }).click();
  await page.waitForFunction(() => settings_page.settings.theme === 'light');
  await page.locator('.chip', { hasText: 'Save folder' }).click();
  await settled(page);
  assert.equal(await page.evaluate(() => settings_page.section), 'output');
});

test('the recorder pauses the shortcuts, refuses plain letters and takes Print Screen on release', async () => {
  await open({ record: settings_record({ shortcuts: { region: 'Control+KeyP', window: 'PrintScreen+Alt', full: 'Shift+PrintScreen' } }) });
  const region = page.locator('#shortcut-capture-region');
  assert.equal(await region.innerText(), 'Capture region');
  const button = page.getByRole('button', { name: 'Ctrl P. Change shortcut' });
  assert.equal(await button.getAttribute('aria-describedby'), 'shortcut-capture-region');
  // Reset shows only where the shortcut differs from its default, whatever the modifier order.
  assert.deepEqual(await page.locator('button.reset').evaluateAll((all) => all.map((b) => [b.getAttribute('aria-label'), b.title])),
    [['Reset the capture region shortcut to PrtSc', 'Reset to PrtSc']]);

  await button.click();
  await wait_for_calls(page, 'pause_shortcuts');
  const recording = page.getByRole('button', { name: 'Press the new shortcut. Escape cancels, Delete removes it.' });
  assert.equal(await recording.innerText(), 'Press keys…');
  await page.keyboard.down('Shift');
  await settled(page);
  assert.equal(await recording.innerText(), 'Shift');
  await page.keyboard.up('Shift');
  await settled(page);
  assert.equal(await recording.innerText(), 'Press keys…');
  await page.keyboard.press('a');
  await settled(page);
  assert.equal(await text_of('ts-shortcut-card p.fail[role=alert]'), 'Add Ctrl or Alt so the shortcut doesn’t block typing.');
  assert.equal(await calls_of('update_settings'), 0);

  // Print Screen reported only on its release, as some systems do.
  await recording.evaluate((b) => b.dispatchEvent(new KeyboardEvent('keyup', { key: 'PrintScreen', code: 'PrintScreen', bubbles: true })));
  await page.waitForFunction(() => settings_page.settings.shortcuts.region === 'PrintScreen');
  await wait_for_calls(page, 'resume_shortcuts');
  assert.deepEqual(await patches(page), [{ shortcuts: { region: 'PrintScreen', window: 'PrintScreen+Alt', full: 'Shift+PrintScreen' } }]);
  const order = (await sent(page)).map(([cmd]) => cmd);
  assert.deepEqual(order, ['pause_shortcuts', 'update_settings', 'resume_shortcuts']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-describedby')), 'shortcut-capture-region');
  assert.equal(await page.locator('ts-shortcut-card p.fail').count(), 0);
});

test('while recording, Ctrl+W is a shortcut, Escape cancels and Delete removes', async () => {
  await open();
  await page.getByRole('button', { name: 'Alt PrtSc. Change shortcut' }).click();
  await page.keyboard.press('Control+w');
  await page.waitForFunction(() => settings_page.settings.shortcuts.window === 'Control+KeyW');
  assert.equal(await calls_of('close_settings'), 0);

  await page.getByRole('button', { name: 'Shift PrtSc. Change shortcut' }).click();
  await page.keyboard.press('Escape');
  await settled(page);
  assert.equal(await calls_of('update_settings'), 1);
  assert.equal(await calls_of('resume_shortcuts'), 2);

  await page.getByRole('button', { name: 'Shift PrtSc. Change shortcut' }).click();
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => settings_page.settings.shortcuts.full === null);
  assert.equal(await page.getByRole('button', { name: 'Record shortcut' }).innerText(), 'Record shortcut');

  // A refused shortcut is shown under its card; the stored one stays.
  await page.evaluate(() => { backend.refuse = 'Another app is using that shortcut. Try a different one.'; });
  await page.getByRole('button', { name: 'Record shortcut' }).click();
  await page.keyboard.press('Control+Alt+KeyK');
  await page.waitForSelector('ts-shortcut-card p.fail');
  assert.equal(await text_of('ts-shortcut-card p.fail'), 'Another app is using that shortcut. Try a different one.');
  assert.equal(await page.evaluate(() => settings_page.settings.shortcuts.full), null);

  // Outside a recording Ctrl+W closes the window.
  await page.keyboard.press('Control+w');
  await wait_for_calls(page, 'close_settings');
});

test('General: languages by their own names, no glass row on this platform, and the switches', async () => {
  await open({
    hash: 'general',
    init: () => {
      window.shutters = 0;
      window.AudioContext = class { constructor() { window.shutters += 1; throw new Error('no audio here'); } };
    },
  });
  assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.glass, document.documentElement.dataset.platform]), ['off', 'linux']);
  assert.equal(await page.locator('.row-title', { hasText: 'Window glass' }).count(), 0);
  const options = await page.locator('select.language option').evaluateAll((all) => all.map((o) => [o.value, o.hasAttribute('data-no-translate')]));
  assert.equal(options.length, 17);
  assert.deepEqual(options[0], ['auto', false]);
  assert.ok(options.slice(1).every(([, fixed]) => fixed));
  assert.equal(await page.locator('.row', { hasText: 'Language' }).locator('.note').innerText(), 'Automatic follows your system, now English');
  await page.selectOption('select.language', 'de');
  await page.waitForFunction(() => settings_page.settings.language === 'de');

  await switch_named('Capture sound').click();
  await page.waitForFunction(() => settings_page.settings.sound === false);
  await switch_named('Capture sound').click();
  await page.waitForFunction(() => settings_page.settings.sound === true);
  await page.waitForFunction(() => window.shutters === 1);

  // Launch at login answers the state read back; a failure puts the switch back.
  await switch_named('Launch at login').click();
  await wait_for_calls(page, 'set_launch_at_login');
  assert.equal(await switch_named('Launch at login').isChecked(), true);
  await page.evaluate(() => fake_bridge.on('set_launch_at_login', () => { throw "Couldn't change launch at login: Permission denied"; }));
  await switch_named('Launch at login').click();
  await page.waitForSelector('p.fail');
  assert.equal(await switch_named('Launch at login').isChecked(), true);
  assert.equal(await text_of('p.fail'), "Couldn't change launch at login: Permission denied");
  assert.equal(await page.evaluate(() => window.shutters), 1);
});

test('General: the glass row where the platform offers glass, and no login row when it cannot be read', async () => {
  await open({
    hash: 'general',
    answers: { get_launch_at_login: 'fail:unreadable' },
    prepare: () => fake_bridge.on('appearance', () => ({
      platform: 'windows', glass: backend.record.windowLook !== 'solid', canChooseGlass: true, desktopShortcuts: null,
    })),
  });
  assert.equal(await page.locator('.row-title', { hasText: 'Launch at login' }).count(), 0);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.glass), 'on');
  const asked = await calls_of('appearance');
  await choice_in('Window glass', 'Solid').click();
  await page.waitForFunction(() => document.documentElement.dataset.glass === 'off');
  assert.equal(await calls_of('appearance'), asked + 1);
  assert.deepEqual((await patches(page)).at(-1), { windowLook: 'solid' });
});
