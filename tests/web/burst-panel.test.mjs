// The burst's panel (scroll.html?part=panel&kind=burst) over a stand-in
// bridge: its names, its texts for each kind of burst and state, Take only for
// a manual burst, and Done, Cancel and Take sent to the back end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { page_session, web_dir } from './support.mjs';

let page;
const pages = page_session(() => page);

async function open_panel({ language = 'en', stop } = {}) {
  const setup = async (p) => {
    await p.route('**/locales/*.json', (route) => route.fulfill({
      contentType: 'application/json',
      body: readFileSync(join(web_dir, 'public', 'locales', new URL(route.request().url()).pathname.split('/').pop())),
    }));
  };
  page = await pages.open('scroll-hud-page.html?part=panel&kind=burst&keys=PrtSc', { bridge: true, setup });
  await page.evaluate(async ({ language, stop }) => {
    fake_bridge.on('language', () => language);
    fake_bridge.on('take_burst_frame', () => null);
    window.stop_answer = null;
    fake_bridge.on('stop_burst', () => new Promise((done, refuse) => {
      window.stop_answer = { done, refuse };
    }));
    if (stop === 'now') fake_bridge.on('stop_burst', () => null);
    window.running = await tessarune.start();
    await window.running?.ready;
  }, { language, stop });
}

const progress = (p) => page.evaluate((p) => fake_bridge.emit('burst:progress', p), {
  frames: 0, ms: 0, limitMs: 10000, perSecond: 2, manual: false, state: 'ok', message: null, ...p,
});

const panel = () => page.evaluate(() => {
  const block = document.querySelector('.panel');
  const q = (s) => block.querySelector(s);
  return {
    state: block.dataset.state ?? null,
    manual: block.classList.contains('manual'),
    title: q('.title').textContent,
    line: q('.line').textContent,
    take: q('.take').hidden,
    done: q('.done').disabled,
    cancel: q('.cancel').disabled,
  };
});

const calls = (cmd) => page.evaluate((cmd) => fake_bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args), cmd);

test('the burst panel starts with its own names and no Take', async () => {
  await open_panel();
  const names = await page.evaluate(() => {
    const block = document.querySelector('.panel');
    return [block.getAttribute('aria-label'), block.querySelector('.cancel').getAttribute('aria-label')];
  });
  assert.deepEqual(names, ['Burst', 'Cancel burst']);
  const seen = await panel();
  assert.deepEqual([seen.title, seen.take, seen.state], ['Burst', true, null]);
});

test('the texts follow the kind of burst and its state', async () => {
  await open_panel();
  const rows = [
    // timed
    [{ frames: 1, ms: 500 }, { state: 'ok', title: '2 frames a second', line: '1 frame · 0.5 of 10 s' }],
    [{ frames: 12, ms: 6049 }, { state: 'ok', title: '2 frames a second', line: '12 frames · 6.0 of 10 s' }],
    [{ frames: 21, ms: 10400, perSecond: 1 }, { state: 'ok', title: '1 frame a second', line: '21 frames · 10 of 10 s' }],
    // on change, no limit given
    [{ frames: 3, ms: 12345, perSecond: null, limitMs: null },
      { state: 'ok', title: 'A frame each time it changes', line: '3 frames · 12 s' }],
    [{ frames: 4, ms: 2000, state: 'black', message: 'It\'s coming out black. Protected videos (Netflix and the like) can\'t be captured.' },
      { state: 'lost', title: 'It’s coming out black', line: 'Protected videos can’t be captured' }],
    [{ frames: 300, ms: 30000, perSecond: 10, limitMs: null, state: 'full' },
      { state: 'full', title: 'That’s as many frames as a burst keeps', line: '300 frames · 30 s' }],
    [{ frames: 7, ms: 4000, state: 'error', message: 'The screen couldn\'t be captured (gone).' },
      { state: 'error', title: 'The screen couldn\'t be captured (gone).', line: '7 frames · Press Done to keep them' }],
    // manual
    [{ frames: 0, ms: 500, manual: true }, { state: 'ok', title: 'Take a frame whenever you like', line: 'Or press the shortcut again' }],
    [{ frames: 1, ms: 900, manual: true }, { state: 'ok', title: '1 frame', line: 'Or press the shortcut again' }],
    [{ frames: 5, ms: 900, manual: true }, { state: 'ok', title: '5 frames', line: 'Or press the shortcut again' }],
    [{ frames: 300, ms: 900, manual: true, state: 'full' },
      { state: 'full', title: 'That’s as many frames as a burst keeps', line: 'Or press the shortcut again' }],
    [{ frames: 2, ms: 900, manual: true, state: 'error', message: 'That display isn\'t connected anymore.' },
      { state: 'error', title: 'That display isn\'t connected anymore.', line: '2 frames · Press Done to keep them' }],
  ];
  for (const [event, expected] of rows) {
    await progress(event);
    const seen = await panel();
    assert.deepEqual({ state: seen.state, title: seen.title, line: seen.line }, expected, JSON.stringify(event));
    assert.equal(seen.take, event.manual !== true);
    assert.equal(seen.manual, event.manual === true);
  }
});

test('Take asks for a frame each time; Done and Cancel send one stop and wait for it', async () => {
  await open_panel();
  await progress({ manual: true });
  await page.click('.take');
  await page.click('.take');
  assert.equal((await calls('take_burst_frame')).length, 2);

  await page.click('.done');
  let seen = await panel();
  assert.deepEqual([seen.done, seen.cancel], [true, true]);
  await page.evaluate(() => document.querySelector('.cancel').click());  // disabled: nothing goes
  assert.deepEqual(await calls('stop_burst'), [{ cancel: false }]);
  await page.evaluate(() => window.stop_answer.refuse('The burst is gone.'));
  await page.waitForFunction(() => !document.querySelector('.done').disabled);
  seen = await panel();
  assert.deepEqual([seen.title, seen.line, seen.cancel], ['The burst is gone.', 'Press Done or Cancel to try again', false]);

  await page.click('.cancel');
  assert.deepEqual(await calls('stop_burst'), [{ cancel: false }, { cancel: true }]);
  await page.evaluate(() => window.stop_answer.done(null));
  await page.waitForFunction(() => document.querySelector('.done').disabled && document.querySelector('.cancel').disabled);
});

test('a failure without a sentence says the burst could not stop', async () => {
  await open_panel();
  await page.click('.done');
  await page.evaluate(() => window.stop_answer.refuse(''));
  await page.waitForFunction(() => !document.querySelector('.done').disabled);
  assert.equal((await panel()).title, 'Burst couldn’t stop');
});

test('the panel reads in the page language, composed lines part by part', async () => {
  await open_panel({ language: 'de' });
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  await progress({ frames: 12, ms: 6049 });
  await page.waitForFunction(() => document.querySelector('.line').textContent.includes('Bilder'));
  const seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['2 Bilder pro Sekunde', '12 Bilder · 6,0 von 10 Sek.']);
});
