// The welcome page in a real engine over a stand-in bridge: its steps, the
// Print Screen step, launch at login and finishing onboarding.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { web_dir, page_session } from './support.mjs';

const fake_bridge = join(web_dir, 'test-pages', 'fake-bridge.js');

let page;
const pages = page_session(() => page);

function info(extra = {}) {
  return {
    platform: 'linux', screenCapture: true, printScreenConflict: false, shortcut: 'PrintScreen',
    launchAtLogin: false, firstRun: true, autoCopy: true, desktopShortcuts: null, ...extra,
  };
}

// Opens the page; `infos` are the answers of onboarding_info in turn (the
// last one repeats); finish_onboarding answers null unless told otherwise.
async function open_welcome({ infos = [info()], finish = null } = {}) {
  page = await pages.open('welcome-page.html', {
    setup: (p) => p.addInitScript({ path: fake_bridge }),
  });
  await page.evaluate(async ({ infos, finish }) => {
    let asked = 0;
    const record = { theme: 'dark', shortcuts: { region: 'PrintScreen', window: 'Alt+PrintScreen', full: 'Shift+PrintScreen' } };
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('get_settings', () => structuredClone(record));
    fake_bridge.on('update_settings', ({ patch }) => ({ ...record, ...patch }));
    fake_bridge.on('onboarding_info', () => {
      const answer = infos[Math.min(asked++, infos.length - 1)];
      if (answer === 'fail') throw 'no information';
      return answer;
    });
    fake_bridge.on('open_keyboard_settings', () => null);
    fake_bridge.on('set_launch_at_login', ({ enabled }) => enabled);
    fake_bridge.on('finish_onboarding', () => {
      if (finish === 'hold') return new Promise((resolve) => { window.release = resolve; });
      if (finish) throw finish;
      return null;
    });
    const m = await tessarune.start();
    window.welcome = m.page;
    await m.loaded;
    await m.page.updateComplete;
  }, { infos, finish });
}

const sent = () => page.evaluate(() => fake_bridge.calls
  .filter((c) => !c.cmd.startsWith('plugin:') && !['language', 'get_settings'].includes(c.cmd))
  .map((c) => [c.cmd, c.args]));
const settled = () => page.evaluate(async () => {
  for (let i = 0; i < 3; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await window.welcome.updateComplete;
  }
});
const wait_for = (cmd) => page.waitForFunction((c) => fake_bridge.calls.some((x) => x.cmd === c), cmd);

test('without a conflict only the last step shows, with the shortcut and the login switch on for a first run', async () => {
  await open_welcome();
  assert.equal(await page.locator('.counter').count(), 0);
  assert.equal(await page.locator('h1').innerText(), 'You’re ready');
  assert.equal((await page.locator('.body').innerText()).replace(/\s+/g, ' '), 'To take a screenshot anywhere, press PrtSc');
  assert.deepEqual(await page.locator('.loop li').allInnerTexts(), ['Start a capture', 'Drag an area', 'Draw arrows, text or blurs', 'Paste: it’s already copied']);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  const login = page.getByRole('switch', { name: 'Open Tessarune when you log in' });
  assert.equal(await login.isChecked(), true, 'on for a first run even though the entry is off');
  await page.getByRole('button', { name: 'Done' }).click();
  await wait_for('finish_onboarding');
  assert.deepEqual(await sent(), [['onboarding_info', {}], ['set_launch_at_login', { enabled: true }], ['finish_onboarding', { tryCapture: false }]]);
  assert.equal(await page.getByRole('button', { name: 'Try it now' }).isDisabled(), true, 'busy until the window goes');
});

test('a later run shows the entry as it is and sends nothing for a switch left alone', async () => {
  await open_welcome({ infos: [info({ firstRun: false, launchAtLogin: true, autoCopy: false, shortcut: null })] });
  assert.equal(await page.getByRole('switch', { name: 'Open Tessarune when you log in' }).isChecked(), true);
  assert.equal(await page.locator('.body').innerText(), 'Start a capture from the Tessarune icon in the system tray, or set a shortcut in Settings.');
  assert.equal((await page.locator('.loop li').allInnerTexts())[3], 'Copy or save');
  await page.getByRole('button', { name: 'Try it now' }).click();
  await wait_for('finish_onboarding');
  assert.deepEqual(await sent(), [['onboarding_info', {}], ['finish_onboarding', { tryCapture: true }]]);
});

test('an unreadable login entry hides the switch and is never written', async () => {
  await open_welcome({ infos: [info({ launchAtLogin: null })] });
  assert.equal(await page.getByRole('switch').count(), 0);
  await page.getByRole('button', { name: 'Done' }).click();
  await wait_for('finish_onboarding');
  assert.deepEqual((await sent()).map(([c]) => c), ['onboarding_info', 'finish_onboarding']);
});

test('a conflict adds the Print Screen step; Use Ctrl + PrtSc keeps the other shortcuts', async () => {
  await open_welcome({ infos: [info({ printScreenConflict: true })] });
  assert.equal(await page.locator('.counter').innerText(), 'Step 1 of 2');
  assert.equal(await page.locator('h1').innerText(), 'Free up the Print Screen key');
  await page.getByRole('button', { name: 'Use Ctrl + PrtSc' }).click();
  await page.waitForFunction(() => document.querySelector('h1').textContent === 'You’re ready');
  assert.equal(await page.locator('.counter').innerText(), 'Step 2 of 2');
  assert.deepEqual((await sent()).at(-1), ['update_settings', { patch: { shortcuts: { region: 'Control+PrintScreen', window: 'Alt+PrintScreen', full: 'Shift+PrintScreen' } } }]);
  assert.deepEqual(await page.locator('.body kbd').allInnerTexts(), ['Ctrl', 'PrtSc']);
});

test('after the keyboard settings, the check stays while the key is taken and moves on once it is free', async () => {
  await open_welcome({ infos: [info({ printScreenConflict: true }), info({ printScreenConflict: true }), info({ printScreenConflict: false })] });
  await page.getByRole('button', { name: 'Open keyboard settings' }).click();
  await wait_for('open_keyboard_settings');
  assert.equal(await page.locator('.list li.done').count(), 1);
  await page.getByRole('button', { name: 'Done, it’s off' }).click();
  await page.waitForSelector('.status.taken');
  assert.equal(await page.locator('.status').innerText(), 'PrtSc still opens the desktop’s screenshot tool');
  assert.equal(await page.locator('h1').innerText(), 'Free up the Print Screen key');
  await page.getByRole('button', { name: 'Done, it’s off' }).click();
  await page.waitForFunction(() => document.querySelector('h1').textContent === 'You’re ready');
});

test('coming back to the window checks by itself; a failed check still lets the user on', async () => {
  await open_welcome({ infos: [info({ printScreenConflict: true }), info({ printScreenConflict: false }), 'fail'] });
  await page.getByRole('button', { name: 'Open keyboard settings' }).click();
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.waitForSelector('.status.free');
  assert.equal(await page.locator('.status').innerText(), 'PrtSc is free');
  assert.equal(await page.locator('h1').innerText(), 'Free up the Print Screen key', 'a check on focus never moves on');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.waitForFunction(() => document.querySelector('h1').textContent === 'You’re ready');
});

test('Ctrl+W finishes without a capture, from any step, and not while busy', async () => {
  await open_welcome({ infos: [info({ printScreenConflict: true })], finish: 'hold' });
  await page.keyboard.press('Control+w');
  await wait_for('finish_onboarding');
  await page.keyboard.press('Control+w');
  await settled();
  assert.deepEqual(await sent(), [['onboarding_info', {}], ['finish_onboarding', { tryCapture: false }]]);
});

test('a failed finish shows the sentence above the buttons and lets the user try again', async () => {
  await open_welcome({ finish: "Couldn't save settings: Read-only file system" });
  await page.getByRole('button', { name: 'Try it now' }).click();
  await page.waitForSelector('p[role=alert]');
  assert.equal(await page.locator('p[role=alert]').innerText(), "Couldn't save settings: Read-only file system");
  assert.equal(await page.getByRole('button', { name: 'Try it now' }).isDisabled(), false);
  assert.equal(await page.evaluate(() => document.querySelector('p[role=alert]').nextElementSibling.className), 'buttons');
});

test('keyboard settings that cannot be opened say so, and the step still goes on', async () => {
  const sentence = "No keyboard settings were found on this computer. Turn off the desktop's screenshot shortcut in its own settings, or use Ctrl + PrtSc.";
  await open_welcome({ infos: [info({ printScreenConflict: true }), info({ printScreenConflict: false })] });
  await page.evaluate((text) => fake_bridge.on('open_keyboard_settings', () => { throw text; }), sentence);
  await page.getByRole('button', { name: 'Open keyboard settings' }).click();
  await page.waitForSelector('p.error');
  assert.equal(await page.locator('p.error').innerText(), sentence);
  await page.getByRole('button', { name: 'Done, it’s off' }).click();
  await page.waitForFunction(() => document.querySelector('h1').textContent === 'You’re ready');
});
