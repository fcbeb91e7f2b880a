// The delayed-capture countdown (scroll.html?part=countdown), over a stand-in
// bridge. The toast's own tests are in toast.test.mjs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

// Opens the countdown with `query`; toolbar_look answers `look` (a failure
// when null).
async function open_countdown(query, look = 'dark') {
  page = await pages.open(`countdown-page.html${query}`, { bridge: true });
  await page.evaluate(async (look) => {
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('toolbar_look', () => {
      if (look === null) throw 'No settings.';
      return look;
    });
    fake_bridge.on('cancel_delay', () => null);
    window.countdown = await tessarune.start();
    await window.countdown.ready;
  }, look);
}

const shown = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
  const panel = document.querySelector('.countdown');
  resolve({
    number: panel.querySelector('.number').textContent,
    title: panel.querySelector('.title').textContent,
    left: panel.style.getPropertyValue('--left'),
  });
}))));

test('the count starts from the address: at least 1, and 3 when missing, not a number or 0', async () => {
  page = await pages.open('countdown-page.html', { bridge: true });
  const cases = [['?part=countdown&from=5', 5], ['?part=countdown', 3], ['?from=abc', 3], ['?from=0', 3],
    ['?from=-4', 1], ['?from=60', 60], ['', 3]];
  const out = await page.evaluate(async (cases) => Promise.all(cases.map(([q]) => tessarune.count_from(q))), cases);
  assert.deepEqual(out, cases.map(([, n]) => n));
});

test('the countdown shows the seconds left and empties its ring a second at a time', async () => {
  await open_countdown('?part=countdown&from=5');
  const look = await page.evaluate(() => ({
    look: document.documentElement.dataset.look,
    label: document.querySelector('.countdown').getAttribute('aria-label'),
    note: document.querySelector('.note').textContent,
    cancel: [document.querySelector('.cancel').getAttribute('aria-label'), document.querySelector('.cancel').title],
  }));
  assert.deepEqual(look, {
    look: 'dark', label: 'Delayed capture', note: 'Open the menu you want',
    cancel: ['Cancel delayed capture', 'Cancel'],
  });
  assert.deepEqual(await shown(), { number: '5', title: 'Capturing in 5 seconds', left: '0.8' });
  const listens = await page.evaluate(() => fake_bridge.calls
    .filter((c) => c.cmd === 'plugin:event|listen').map((c) => [c.args.event, c.args.target]));
  assert.deepEqual(listens.filter(([e]) => e === 'countdown:tick'),
    [['countdown:tick', { kind: 'AnyLabel', label: 'countdown' }]]);

  for (const [tick, expected] of [
    [4, { number: '4', title: 'Capturing in 4 seconds', left: '0.6' }],
    [1, { number: '1', title: 'Capturing in 1 second', left: '0' }],
  ]) {
    await page.evaluate((n) => fake_bridge.emit('countdown:tick', n), tick);
    assert.deepEqual(await shown(), expected);
  }
});

test('the look falls back to light frosted, and a page without "from" counts from 3', async () => {
  await open_countdown('?part=countdown', null);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.look), 'light-frosted');
  assert.deepEqual(await shown(), { number: '3', title: 'Capturing in 3 seconds', left: '0.6666666666666666' });
});

test('Cancel asks the back end to cancel and does nothing else', async () => {
  await open_countdown('?part=countdown&from=3');
  await page.click('.cancel');
  await page.waitForFunction(() => fake_bridge.calls.some((c) => c.cmd === 'cancel_delay'));
  const names = await page.evaluate(() => fake_bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:')));
  assert.deepEqual(names.sort(), ['cancel_delay', 'language', 'toolbar_look']);
  assert.equal(await page.isVisible('.countdown'), true);
});

test('another part of the capture panels page shows no countdown', async () => {
  page = await pages.open('countdown-page.html?part=scroll-panel', { bridge: true });
  await page.evaluate(async () => {
    fake_bridge.on('language', () => 'en');
    window.running = await tessarune.start();
  });
  assert.equal(await page.evaluate(() => window.running), null);
  assert.equal(await page.evaluate(() => document.querySelector('.countdown')), null);
});
