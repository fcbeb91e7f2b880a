// The About section of the settings page: the About block and the Updates
// block over the stand-in bridge, with update:status events sent by the test.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';
import { open_settings, settings_record, settled, wait_for_calls } from './settings-support.mjs';

let page;
const pages = page_session(() => page);

const status = (extra = {}) => ({ enabled: true, checking: false, available: null, ready: null, message: null, ...extra });
const open = async (options) => (page = await open_settings(pages.open, { hash: 'about', ...options }));
const button = () => page.locator('ts-updates-block .update-button');
const line = () => page.locator('ts-updates-block [role=status]');
const emit = (payload) => page.evaluate((p) => fake_bridge.emit('update:status', p), payload);
async function shown() {
  await page.waitForSelector('ts-updates-block .update-button');
  await settled(page);
}

test('the About block shows the version, the note and the legal line, which opens the web site', async () => {
  await open({ answers: { update_status: status(), open_url: 'fail:That link can\'t be opened from here.' } });
  await shown();
  assert.equal(await page.locator('.about-version').innerText(), 'Version 0.8.1');
  assert.equal(await page.locator('.about-note').innerText(), 'Images you capture stay on this computer unless you share them.');
  assert.equal(await page.locator('.about-mark svg').getAttribute('aria-hidden'), 'true');
  await page.locator('.about-legal').click();
  await wait_for_calls(page, 'open_url');
  assert.deepEqual(await page.evaluate(() => fake_bridge.calls.find((c) => c.cmd === 'open_url').args), { url: 'https://tessarune.app/' });
  await settled(page);
  assert.equal(await page.locator('.about-legal').isVisible(), true); // a failure is ignored
});

test('the button follows the status: restart, download, checking, check', async () => {
  await open({ answers: { update_status: status() } });
  await shown();
  const cases = [
    [status({ ready: '0.9.0', available: '1.0.0' }), 'Restart to update', false, 'Tessarune 0.9.0 is ready. Restart to update.'],
    [status({ available: '0.9.0', message: 'Tessarune 0.9.0 is available.' }), 'Download 0.9.0', false, 'Tessarune 0.9.0 is available.'],
    [status({ available: '0.9.0', checking: true, message: 'Downloading Tessarune 0.9.0…' }), 'Checking…', true, 'Downloading Tessarune 0.9.0…'],
    [status({ message: "You're up to date." }), 'Check for updates', false, "You're up to date."],
    [status({ enabled: false, message: "This build doesn't check for updates." }), 'Check for updates', true, "This build doesn't check for updates."],
  ];
  for (const [payload, text, disabled, message] of cases) {
    if (payload.ready) payload.message = message;
    await emit(payload);
    await settled(page);
    assert.equal(await button().innerText(), text, JSON.stringify(payload));
    assert.equal(await button().isDisabled(), disabled, JSON.stringify(payload));
    assert.equal(await line().innerText(), message);
  }
  assert.equal(await button().evaluate((b) => getComputedStyle(b).opacity), '0.5');
});

test('an event before the status answer wins, and a failed answer leaves the block waiting', async () => {
  await open({ prepare: () => {
    window.answer_status = null;
    fake_bridge.on('update_status', () => new Promise((resolve) => { window.answer_status = resolve; }));
  } });
  await page.waitForFunction(() => window.answer_status);
  await page.evaluate(() => fake_bridge.emit('update:status', { enabled: true, checking: true, available: null, ready: null, message: null }));
  await page.evaluate(() => window.answer_status({ enabled: true, checking: false, available: null, ready: null, message: "You're up to date." }));
  await settled(page);
  assert.equal(await button().innerText(), 'Checking…');
  assert.equal(await line().innerText(), 'Updates install when you restart Tessarune.');

  await page.close_all();
  await open({ answers: { update_status: 'fail:poisoned lock: another task failed inside' } });
  await shown();
  assert.equal(await button().innerText(), 'Check for updates');
  assert.equal(await button().isDisabled(), true);
  assert.equal(await line().innerText(), 'Updates install when you restart Tessarune.');
});

test('clicks ask the back end and show its answer or its failure until the next click', async () => {
  await open({ answers: {
    update_status: status(),
    check_for_updates: status({ available: '0.9.0', message: 'Tessarune 0.9.0 is available.' }),
    download_update: 'fail:Something went wrong.',
  } });
  await shown();
  await button().click();
  await wait_for_calls(page, 'check_for_updates');
  await settled(page);
  assert.equal(await button().innerText(), 'Download 0.9.0');
  await button().click();
  await wait_for_calls(page, 'download_update');
  await settled(page);
  assert.equal(await line().innerText(), 'Something went wrong.');
  assert.equal(await button().innerText(), 'Download 0.9.0'); // the status stays

  await page.evaluate(() => fake_bridge.on('restart_to_update', () => { throw "Couldn't update (no). Try again later."; }));
  await emit(status({ ready: '0.9.0', message: 'Tessarune 0.9.0 is ready. Restart to update.' }));
  await settled(page);
  assert.equal(await line().innerText(), 'Something went wrong.');
  await button().click();
  await wait_for_calls(page, 'restart_to_update');
  await settled(page);
  assert.equal(await line().innerText(), "Couldn't update (no). Try again later.");
});

test('the switch patches autoUpdate and snaps back when the change fails', async () => {
  await open({ record: settings_record({ autoUpdate: true }), answers: { update_status: status() } });
  await shown();
  const toggle = page.getByRole('switch', { name: 'Download updates automatically' });
  assert.equal(await toggle.isChecked(), true);
  await toggle.click();
  await wait_for_calls(page, 'update_settings');
  await settled(page);
  assert.deepEqual(await page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'update_settings').map((c) => c.args.patch)), [{ autoUpdate: false }]);
  assert.equal(await toggle.isChecked(), false);

  await page.evaluate(() => { backend.refuse = "Couldn't save settings: disk full"; });
  await toggle.click();
  await wait_for_calls(page, 'update_settings', 2);
  await settled(page);
  assert.equal(await toggle.isChecked(), false);
  assert.equal(await page.locator('p.fail').innerText(), "Couldn't save settings: disk full");
});

test('leaving the section removes the block and its listener', async () => {
  await open({ answers: { update_status: status() } });
  await shown();
  await page.click('#nav-general');
  await settled(page);
  await page.waitForFunction(() => ![...fake_bridge.listeners.values()].some((l) => l.event === 'update:status'));
  assert.equal(await page.locator('ts-updates-block').count(), 0);
});
