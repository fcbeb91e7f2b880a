// The command and event helpers over a stand-in page bridge.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

test('invoke passes arguments, bytes and headers through and answers as the command does', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    const { invoke } = tessarune.t;
    fake_bridge.on('echo', (args) => args);
    fake_bridge.on('fail', () => {
      throw 'The capture is no longer available. Take it again.';
    });
    fake_bridge.on('bytes', () => new Uint8Array([9, 8, 7]).buffer);
    const failure = await invoke('fail', { a: 1 }).then(() => 'resolved', (e) => e);
    const bytes = await invoke('bytes');
    return {
      echoed: await invoke('echo', { autoCopy: true, list: [1, 'x'] }),
      failure,
      bytes: [bytes instanceof ArrayBuffer, [...new Uint8Array(bytes)]],
      raw: await invoke('echo', new Uint8Array([1, 2, 3]), { headers: { 'x-width': '1', 'x-height': '1' } }),
      calls: fake_bridge.calls,
    };
  });
  assert.deepEqual(out.echoed, { autoCopy: true, list: [1, 'x'] });
  assert.equal(out.failure, 'The capture is no longer available. Take it again.');
  assert.deepEqual(out.bytes, [true, [9, 8, 7]]);
  assert.deepEqual(out.calls.map((c) => [c.cmd, c.args, c.options]), [
    ['fail', { a: 1 }, {}],
    ['bytes', {}, {}],
    ['echo', { autoCopy: true, list: [1, 'x'] }, {}],
    ['echo', { bytes: [1, 2, 3] }, { headers: { 'x-width': '1', 'x-height': '1' } }],
  ]);
});

test('listen builds the target from the options', async () => {
  page = await pages.open('modules.html');
  const targets = await page.evaluate(async () => {
    const { listen } = tessarune.t;
    await listen('capture:ready', () => {}, { target: 'overlay-2' });
    await listen('capture:ready', () => {}, { target: { kind: 'WebviewWindow', label: 'toast' } });
    await listen('settings:changed', () => {});
    return fake_bridge.calls.map((c) => [c.cmd, c.args.event, c.args.target, typeof c.args.handler]);
  });
  assert.deepEqual(targets, [
    ['plugin:event|listen', 'capture:ready', { kind: 'AnyLabel', label: 'overlay-2' }, 'number'],
    ['plugin:event|listen', 'capture:ready', { kind: 'WebviewWindow', label: 'toast' }, 'number'],
    ['plugin:event|listen', 'settings:changed', { kind: 'Any' }, 'number'],
  ]);
});

test('a listener hears its events until its remover runs', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    const heard = [];
    const remove = await tessarune.t.listen('toast:saved', (e) => heard.push(e));
    const listen_call = fake_bridge.calls.at(-1);
    fake_bridge.emit('toast:saved', { name: 'a.png' });
    fake_bridge.emit('toast:other', { name: 'b.png' });
    const event_id = [...fake_bridge.listeners.keys()][0];
    await remove();
    fake_bridge.emit('toast:saved', { name: 'c.png' });
    return {
      heard,
      event_id,
      unlisten: fake_bridge.calls.at(-1),
      callback_left: fake_bridge.callbacks.has(listen_call.args.handler),
    };
  });
  assert.deepEqual(out.heard, [{ event: 'toast:saved', id: out.event_id, payload: { name: 'a.png' } }]);
  assert.deepEqual(out.unlisten, {
    cmd: 'plugin:event|unlisten',
    args: { event: 'toast:saved', eventId: out.event_id },
    options: {},
  });
  assert.equal(out.callback_left, false);
});

test('a refused listen rejects with the shell text and keeps no callback', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    fake_bridge.refused.add('plugin:event|listen');
    const result = await tessarune.t.listen('settings:section', () => {}).then(() => 'resolved', (e) => e);
    return { result, callbacks: fake_bridge.callbacks.size };
  });
  assert.deepEqual(out, { result: 'Command plugin:event|listen not allowed by ACL', callbacks: 0 });
});

test('without a page bridge, invoke and listen reject', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    delete window.__TESSARUNE_BRIDGE__;
    const { invoke, listen } = tessarune.t;
    return [
      await invoke('language').then(() => 'resolved', (e) => e),
      await listen('settings:changed', () => {}).then(() => 'resolved', (e) => e),
    ];
  });
  assert.deepEqual(out, ['The page bridge is not available.', 'The page bridge is not available.']);
});

test('translate looks a text up exactly', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    const { translate, dictionary } = tessarune.t;
    const empty = [translate('Copied'), translate(''), translate(' Copied ')];
    await tessarune.i18n.use('de');
    return {
      empty,
      shared: dictionary.Copied,
      found: translate('Copied'),
      spaced: translate(' Copied '),
      pattern: translate('Saved · a.png'),
      inherited: translate('toString'),
    };
  });
  assert.deepEqual(out, {
    empty: ['Copied', '', ' Copied '],
    shared: 'Kopiert',
    found: 'Kopiert',
    spaced: ' Copied ',
    pattern: 'Saved · a.png',
    inherited: 'toString',
  });
});

test("failure_text: the back end's sentences and the page's own errors as they are, anything else as the generic sentence", async () => {
  page = await pages.open('modules.html');
  const got = await page.evaluate(() => {
    const { failure_text } = tessarune.t;
    const cases = [
      'The disk is full, so the screenshot wasn\'t saved. Free up some space, then press Save again.',
      "Couldn't save settings: Permission denied (os error 13)",
      'スクリーンショットの画像を読み取れませんでした。',
      '  Nothing was copied.  ',
      "notes.txt isn't an app Tessarune can open.",
      'command copy_region not found',
      'Command plugin:window|close not allowed by ACL',
      'The page bridge is not available.',
      'poisoned lock: another task failed inside',
      'missing or invalid x-width header',
      'No such file or directory',
      '',
      new Error('The picture couldn\'t be read.'),
      new TypeError('Failed to fetch'),
      new DOMException('The size is wrong.', 'IndexSizeError'),
      { message: 'Refused.' },
      null,
      undefined,
      7,
    ];
    return cases.map((c) => failure_text(c));
  });
  const generic = 'Something went wrong. Try again.';
  assert.deepEqual(got, [
    'The disk is full, so the screenshot wasn\'t saved. Free up some space, then press Save again.',
    "Couldn't save settings: Permission denied (os error 13)",
    'スクリーンショットの画像を読み取れませんでした。',
    'Nothing was copied.',
    "notes.txt isn't an app Tessarune can open.",
    generic, generic, generic, generic, generic, generic, generic,
    'The picture couldn\'t be read.',
    generic, generic, generic, generic, generic, generic,
  ]);
});

test("failure_text gives the generic sentence in the page's language", async () => {
  page = await pages.open('modules.html');
  const got = await page.evaluate(() => {
    const { dictionary, failure_text } = tessarune.t;
    dictionary['Something went wrong. Try again.'] = 'Etwas ist schiefgelaufen.';
    const out = [failure_text('command x not found'), failure_text('Nothing was copied.')];
    delete dictionary['Something went wrong. Try again.'];
    return out;
  });
  assert.deepEqual(got, ['Etwas ist schiefgelaufen.', 'Nothing was copied.']);
});
