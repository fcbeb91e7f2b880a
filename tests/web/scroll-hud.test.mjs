// The heads-up windows of scrolling capture (scroll.html?part=frame, strip,
// panel), over a stand-in bridge: the panel's texts for each state and over
// time, its buttons, the strip's one-request-at-a-time loading, and the look.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { page_session, web_dir } from './support.mjs';

let page;
const pages = page_session(() => page);

// Opens a part with `query`, over a fake clock unless `clock` is false;
// `language` answers the language command, whose dictionary is the product's.
async function open_part(query, { language = 'en', clock = true } = {}) {
  const setup = async (p) => {
    await p.route('**/locales/*.json', (route) => route.fulfill({
      contentType: 'application/json',
      body: readFileSync(join(web_dir, 'public', 'locales', new URL(route.request().url()).pathname.split('/').pop())),
    }));
    if (clock) await p.clock.install();
  };
  page = await pages.open(`scroll-hud-page.html${query}`, { bridge: true, setup });
  if (clock) await page.clock.pauseAt(Date.now() + 60_000);
  await page.evaluate(async (language) => {
    fake_bridge.on('language', () => language);
    fake_bridge.on('stop_scrolling', () => null);
    fake_bridge.on('scroll_preview', () => new ArrayBuffer(0));
    window.running = await tessarune.start();
    await window.running?.ready;
  }, language);
}

const progress = (height, state = 'ok', extra = {}) =>
  page.evaluate((p) => fake_bridge.emit('scroll:progress', p), { height, state, message: null, preview: 0, max: 20000, ...extra });

const panel = () => page.evaluate(() => {
  const block = document.querySelector('.panel');
  return {
    state: block.dataset.state ?? null,
    title: block.querySelector('.title').textContent,
    line: block.querySelector('.line').textContent,
    done: block.querySelector('.done').disabled,
    cancel: block.querySelector('.cancel').disabled,
  };
});

test('the panel starts with its names, its first hint and no Take button', async () => {
  await open_part('?part=panel&look=dark&keys=PrtSc');
  const look = await page.evaluate(() => {
    const block = document.querySelector('.panel');
    return {
      look: document.documentElement.dataset.look,
      label: block.getAttribute('aria-label'),
      live: block.querySelector('.title').getAttribute('aria-live'),
      cancel: [block.querySelector('.cancel').getAttribute('aria-label'), block.querySelector('.cancel').title],
      take: [block.querySelector('.take').textContent, block.querySelector('.take').hidden],
      done: block.querySelector('.done').textContent,
    };
  });
  assert.deepEqual(look, {
    look: 'dark', label: 'Scrolling capture', live: 'polite',
    cancel: ['Cancel scrolling capture', 'Cancel'], take: ['Take', true], done: 'Done',
  });
  assert.deepEqual(await panel(), {
    state: null, title: 'Scroll down inside the outline', line: 'Starting…', done: false, cancel: false,
  });
});

test('the panel says what each state means, with numbers grouped', async () => {
  await open_part('?part=panel&keys=Ctrl%2BShift%2BS');
  await progress(0, 'ok');
  const cases = [
    [[12345, 'ok'], { state: 'ok', title: 'Scroll at your own pace', line: '12,345 of 20,000 px' }],
    [[12345, 'still'], { state: 'still', title: 'Scroll at your own pace', line: '12,345 of 20,000 px' }],
    [[12345, 'lost'], { state: 'lost', title: 'Scroll back up a little', line: 'It carries on once it finds where it left off' }],
    [[20000, 'full'], { state: 'full', title: 'That’s as tall as it goes', line: '20,000 px · Press Done to copy' }],
    [[1500, 'error', { message: 'The screen couldn\'t be captured (gone).' }],
      { state: 'error', title: 'The screen couldn\'t be captured (gone).', line: '1,500 px so far · Press Done to keep it' }],
    [[1500, 'error'], { state: 'error', title: 'Scrolling capture stopped', line: '1,500 px so far · Press Done to keep it' }],
  ];
  for (const [[height, state, extra], expected] of cases) {
    await progress(height, state, extra);
    const seen = await panel();
    assert.deepEqual({ state: seen.state, title: seen.title, line: seen.line }, expected, `${state} ${height}`);
  }
});

test('an error before any height leaves only Cancel', async () => {
  await open_part('?part=panel');
  await progress(0, 'error', { message: 'That display isn\'t connected anymore.' });
  assert.deepEqual(await panel(), {
    state: 'error', title: 'That display isn\'t connected anymore.', line: 'Press Cancel and try again',
    done: true, cancel: false,
  });
});

test('the hints follow the time: nothing moving after 3 s, the end after 2 s without growth', async () => {
  await open_part('?part=panel&keys=Ctrl%2BShift%2BS');
  await progress(600, 'ok');
  let seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['Scroll down inside the outline', '600 of 20,000 px']);
  await page.clock.runFor(2999);
  await progress(600, 'still');
  seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['Scroll down inside the outline', '600 of 20,000 px']);
  await page.clock.runFor(1);
  await progress(600, 'still');
  seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['Nothing’s moving yet', 'Scroll with the pointer over the page']);

  await progress(900, 'ok');
  seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['Scroll at your own pace', '900 of 20,000 px']);
  await page.clock.runFor(1999);
  await progress(900, 'still');
  assert.equal((await panel()).title, 'Scroll at your own pace');
  await page.clock.runFor(1);
  await progress(900, 'still');
  seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['Reached the end?', 'Press Done or Ctrl+Shift+S']);
  // Growth again takes the hint away.
  await progress(1200, 'ok');
  assert.equal((await panel()).title, 'Scroll at your own pace');
});

test('without a shortcut the end hint asks only for Done', async () => {
  await open_part('?part=panel');
  await progress(100, 'ok');
  await progress(400, 'ok');
  await page.clock.runFor(2000);
  await progress(400, 'still');
  const seen = await panel();
  assert.deepEqual([seen.title, seen.line], ['Reached the end?', 'Press Done when you have everything']);
});

test('numbers are grouped in the page language', async () => {
  await open_part('?part=panel', { language: 'de', clock: false });
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  await progress(0, 'ok');
  await progress(12345, 'ok');
  const seen = await panel();
  assert.equal(seen.title, 'Scrolle in deinem eigenen Tempo');
  assert.equal(seen.line, '12.345 von 20.000 px');
});

test('Done and Cancel stop the capture, and a failure lets the user try again', async () => {
  await open_part('?part=panel', { clock: false });
  await progress(500, 'ok');
  await page.evaluate(() => {
    window.answer = null;
    fake_bridge.on('stop_scrolling', () => new Promise((resolve, reject) => { window.answer = { resolve, reject }; }));
  });
  await page.click('.done');
  await page.waitForFunction(() => window.answer !== null);
  let seen = await panel();
  assert.deepEqual([seen.done, seen.cancel], [true, true]);
  await page.evaluate(() => window.answer.reject('Scrolling capture has already finished.'));
  await page.waitForFunction(() => !document.querySelector('.done').disabled);
  seen = await panel();
  assert.deepEqual(seen, {
    state: 'ok', title: 'Scrolling capture has already finished.', line: 'Press Done or Cancel to try again',
    done: false, cancel: false,
  });

  await page.evaluate(() => { window.answer = null; });
  await page.click('.cancel');
  await page.waitForFunction(() => window.answer !== null);
  await page.evaluate(() => window.answer.reject(''));
  await page.waitForFunction(() => !document.querySelector('.cancel').disabled);
  assert.equal((await panel()).title, 'Scrolling capture couldn’t stop');

  await page.evaluate(() => { window.answer = null; });
  await page.click('.cancel');
  await page.waitForFunction(() => window.answer !== null);
  await page.evaluate(() => window.answer.resolve(null));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  seen = await panel();
  assert.deepEqual([seen.done, seen.cancel], [true, true], 'the buttons stay off until the windows close');
  const calls = await page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'stop_scrolling').map((c) => c.args));
  assert.deepEqual(calls, [{ cancel: false }, { cancel: true }, { cancel: true }]);
});

test('the strip runs one preview request at a time and ends on the newest one', async () => {
  page = await pages.open('scroll-hud-page.html?part=strip', { bridge: true });
  await page.evaluate(async () => {
    fake_bridge.on('language', () => 'en');
    window.revoked = [];
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.revokeObjectURL = (url) => { window.revoked.push(url); revoke(url); };
    window.pending = [];
    window.running_now = 0;
    window.most = 0;
    fake_bridge.on('scroll_preview', () => new Promise((resolve) => {
      window.running_now++;
      window.most = Math.max(window.most, window.running_now);
      window.pending.push(() => {
        window.running_now--;
        // A one-pixel PNG.
        resolve(Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0)).buffer);
      });
    }));
    window.running = await tessarune.start();
    await window.running.ready;
  });
  const previews = () => page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'scroll_preview').length);
  assert.equal(await previews(), 1, 'one load when the page starts');
  for (const n of [1, 2, 3]) await page.evaluate((n) => fake_bridge.emit('scroll:progress', { height: 10, state: 'ok', message: null, preview: n, max: 20000 }), n);
  assert.equal(await previews(), 1, 'no second request while one runs');
  const first_src = await page.evaluate(() => document.querySelector('.strip img').src);
  // The first answer (for 0) ends; one more request follows, for the newest wanted (3).
  await page.evaluate(() => window.pending.shift()());
  await page.waitForFunction(() => window.pending.length === 1);
  assert.equal(await previews(), 2);
  const shown_src = await page.evaluate(() => document.querySelector('.strip img').src);
  assert.notEqual(shown_src, first_src);
  await page.evaluate(() => window.pending.shift()());
  await page.waitForFunction(() => window.running_now === 0);
  await page.evaluate(() => fake_bridge.emit('scroll:progress', { height: 10, state: 'lost', message: null, preview: 3, max: 20000 }));
  assert.equal(await previews(), 2, 'nothing newer wanted: no request');
  const strip = await page.evaluate(() => ({
    most: window.most,
    ready: document.querySelector('.strip').classList.contains('ready'),
    state: document.querySelector('.strip').dataset.state,
    look: document.documentElement.dataset.look,
  }));
  assert.equal(strip.most, 1);
  assert.equal(strip.ready, true);
  assert.equal(strip.state, 'lost');
  assert.equal(strip.look, 'light-frosted', 'no look in the address: light frosted');
  const now_src = await page.evaluate(() => document.querySelector('.strip img').src);
  assert.notEqual(now_src, shown_src);
  assert.deepEqual(await page.evaluate(() => window.revoked), [shown_src], 'the replaced picture was released');
});

test('the outline turns amber while lost and takes no look', async () => {
  await open_part('?part=frame', { clock: false });
  const colour = () => page.evaluate(() => getComputedStyle(document.querySelector('.frame')).borderTopColor);
  assert.equal(await colour(), 'rgb(212, 255, 63)');
  await progress(100, 'lost');
  assert.equal(await page.evaluate(() => document.querySelector('.frame').dataset.state), 'lost');
  assert.equal(await colour(), 'rgb(255, 200, 97)');
  await progress(300, 'ok');
  assert.equal(await colour(), 'rgb(212, 255, 63)');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.look ?? null), null);
});
