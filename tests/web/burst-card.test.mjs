// The overlay's burst card over a stand-in bridge: which stored choice it
// starts from, how choices change the options and the stored value, and a
// start that goes out once with the area and the options.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);
const area = { x: 10, y: 20, w: 300, h: 200 };

// Opens the card with `stored` (a text, or null for nothing) in local storage.
async function open_card(stored, { start_answer = 'hold' } = {}) {
  const setup = async (p) => {
    await p.addInitScript((stored) => {
      if (stored === null) localStorage.removeItem('tessarune.burst');
      else localStorage.setItem('tessarune.burst', stored);
    }, stored);
  };
  page = await pages.open('burst-card-page.html', { bridge: true, setup });
  await page.evaluate(async ({ area, start_answer }) => {
    window.start_answer = null;
    fake_bridge.on('start_burst', () => (start_answer === 'hold'
      ? new Promise((done, refuse) => { window.start_answer = { done, refuse }; })
      : null));
    window.card = await tessarune.start(area);
  }, { area, start_answer });
}

const start_calls = () => page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'start_burst').map((c) => c.args));

// The options the card sends now.
async function sent_options() {
  await page.evaluate(() => { window.start_answer = null; });
  await page.click('[data-action="burst-start"]');
  await page.waitForFunction(() => window.start_answer !== null);
  const calls = await start_calls();
  await page.evaluate(() => window.start_answer.done(null));
  return calls.at(-1).options;
}

const checked = () => page.evaluate(() => [...document.querySelectorAll('.burst-choice[aria-checked="true"]')].map((b) => b.textContent));
const stored = () => page.evaluate(() => localStorage.getItem('tessarune.burst'));
const defaults = { perSecond: 2, seconds: 10, manual: false };

test('the card starts from a stored choice only when it follows the rules', async () => {
  const cases = [
    [null, defaults],
    ['not json', defaults],
    ['[2, 10]', defaults],
    ['{"perSecond":2,"seconds":20,"manual":false}', defaults],
    ['{"perSecond":3,"seconds":10,"manual":false}', defaults],
    ['{"perSecond":5,"manual":false}', defaults],
    ['{"perSecond":5,"seconds":30,"manual":false}', { perSecond: 5, seconds: 30, manual: false }],
    ['{"perSecond":null,"seconds":null,"manual":false}', { perSecond: null, seconds: null, manual: false }],
    ['{"perSecond":null,"seconds":5,"manual":"yes"}', { perSecond: null, seconds: 5, manual: false }],
    ['{"perSecond":null,"seconds":5,"manual":true}', { perSecond: null, seconds: 5, manual: true }],
  ];
  for (const [value, expected] of cases) {
    await open_card(value);
    assert.deepEqual(await sent_options(), expected, String(value));
    await page.close_all();
  }
});

test('choices set the options, show as selected and are stored', async () => {
  await open_card(null);
  assert.deepEqual(await checked(), ['2/s', '10 s']);
  await page.click('.burst-choice[data-value="5"][data-key="perSecond"]');
  await page.click('.burst-choice[data-value="30"]');
  assert.deepEqual(await checked(), ['5/s', '30 s']);
  assert.deepEqual(JSON.parse(await stored()), { perSecond: 5, seconds: 30, manual: false });

  await page.click('.burst-choice[data-value="press"]');
  assert.deepEqual(await checked(), ['When you press', '30 s']);
  const for_row_hidden = () => page.evaluate(() => document.querySelector('[aria-label="For"]').hidden);
  assert.equal(await for_row_hidden(), true);
  // The hidden length is still sent.
  assert.deepEqual(await sent_options(), { perSecond: null, seconds: 30, manual: true });

  await page.click('.burst-choice[data-value="null"][data-key="perSecond"]');
  assert.equal(await for_row_hidden(), false);
  assert.deepEqual(await checked(), ['When it changes', '30 s']);
  assert.deepEqual(JSON.parse(await stored()), { perSecond: null, seconds: 30, manual: false });
  // A mouse choice gives the focus up.
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
});

test('a double Start invokes start_burst once, then started', async () => {
  await open_card(null);
  await page.click('[data-action="burst-start"]');
  await page.evaluate(() => window.card.start());
  await page.click('[data-action="burst-start"]');
  assert.deepEqual(await start_calls(), [{ region: area, options: defaults }]);
  assert.deepEqual(await page.evaluate(() => tessarune.seen), []);
  await page.evaluate(() => window.start_answer.done(null));
  await page.waitForFunction(() => tessarune.seen.length === 1);
  assert.deepEqual(await page.evaluate(() => tessarune.seen), ['started']);
});

test('a failing start goes to the error callback and a new start may follow', async () => {
  await open_card(null);
  await page.click('[data-action="burst-start"]');
  await page.evaluate(() => window.start_answer.refuse('A burst is already running.'));
  await page.waitForFunction(() => tessarune.seen.length === 1);
  assert.deepEqual(await page.evaluate(() => tessarune.seen), [['error', 'A burst is already running.']]);
  await page.click('[data-action="burst-start"]');
  assert.equal((await start_calls()).length, 2);
});
