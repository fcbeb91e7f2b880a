// Drives the command channel and events from a real page; the native test reads the results.
import { invoke, listen } from '../shared/bridge.js';

const params = new URLSearchParams(location.search);
const port = params.get('port');
const results = [];

function check(name, ok, detail = '') {
  results.push({ name, ok: Boolean(ok), detail: String(detail) });
}

async function rejection(promise) {
  try {
    const value = await promise;
    return { resolved: value };
  } catch (e) {
    return { rejected: e };
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function second() {
  await listen('test:label', (e) => invoke('second_saw', { payload: e.payload }), { target: 'toast' });
  await invoke('second_ready');
  // Answered only after this window has been destroyed.
  await invoke('slow_answer').catch(() => {});
}

async function main() {
  const echoed = await invoke('echo', { a: 1, s: 'x', list: [true, null] });
  check('json round trip', JSON.stringify(echoed) === '{"a":1,"list":[true,null],"s":"x"}',
    JSON.stringify(echoed));

  const body = new Uint8Array(10 * 25 * 4);
  for (let i = 0; i < body.length; i++) body[i] = (i * 7) & 255;
  const back = await invoke('rgba_reverse', body, { headers: { 'x-width': '10', 'x-height': '25' } });
  const got = new Uint8Array(back);
  let same = back instanceof ArrayBuffer && got.length === body.length;
  for (let i = 0; same && i < got.length; i++) same = got[i] === body[body.length - 1 - i];
  check('raw bytes round trip', same, got.length);

  const short = await rejection(invoke('rgba_reverse', body.subarray(1),
    { headers: { 'x-width': '10', 'x-height': '25' } }));
  check('short body refused', short.rejected === "image bytes don't match the given size",
    JSON.stringify(short));

  const header = await rejection(invoke('rgba_reverse', body, { headers: { 'x-width': '1 0', 'x-height': '25' } }));
  check('bad header refused', header.rejected === 'missing or invalid x-width header', JSON.stringify(header));

  const failed = await rejection(invoke('fail_with', { text: 'That went wrong. Try again.' }));
  check('failure text', failed.rejected === 'That went wrong. Try again.', JSON.stringify(failed));

  const unknown = await rejection(invoke('get_framE'));
  check('unknown command', unknown.rejected === 'command get_framE not found', JSON.stringify(unknown));

  const wrongKind = await rejection(invoke('echo_bool', { value: 'true' }));
  check('argument of the wrong kind',
    wrongKind.rejected === 'invalid args `value` for command `echo_bool`: invalid type: string "true", expected a boolean',
    JSON.stringify(wrongKind));

  const bytesForKey = await rejection(invoke('echo_bool', new Uint8Array(4)));
  check('bytes where a key is read',
    bytesForKey.rejected === 'invalid args `value` for command `echo_bool`: command echo_bool expected a value for key value but the IPC call used a bytes payload',
    JSON.stringify(bytesForKey));

  const together = await Promise.all([invoke('rendezvous'), invoke('rendezvous')]);
  check('async commands run at once', together.every((v) => v === true), JSON.stringify(together));

  const seen = [];
  await listen('test:broadcast', (e) => seen.push(['broadcast', e.payload.n]));
  await listen('test:label', (e) => seen.push(['label', e.payload.n]), { target: 'overlay' });
  await invoke('emit_events');
  for (let i = 0; i < 50 && seen.length < 2; i++) await sleep(20);
  await sleep(100);
  check('events reach their windows', JSON.stringify(seen) === '[["broadcast",1],["label",2]]',
    JSON.stringify(seen));

  const emit = await rejection(invoke('plugin:event|emit', { event: 'test:broadcast', payload: {} }));
  check('built-in emit refused', emit.rejected === 'Command plugin:event|emit not allowed by ACL',
    JSON.stringify(emit));
  const close = await rejection(invoke('plugin:window|close'));
  check('built-in close refused', close.rejected === 'Command plugin:window|close not allowed by ACL',
    JSON.stringify(close));

  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
  const image = await new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('refused');
    img.src = `http://127.0.0.1:${port}/remote.png`;
  });
  check('remote image refused', image === 'refused', image);
  const remoteFetch = await rejection(fetch(`http://127.0.0.1:${port}/remote.json`));
  check('remote fetch refused', 'rejected' in remoteFetch, JSON.stringify(remoteFetch));
  await sleep(50);
  check('policy reported the refusals', violations.length >= 2, JSON.stringify(violations));

  const link = document.createElement('a');
  link.href = `http://127.0.0.1:${port}/away.html`;
  link.target = '_blank';
  document.body.append(link);
  link.click();
  location.href = `http://127.0.0.1:${port}/away.html`;
  await sleep(700);
  check('navigation away refused', location.href.startsWith('tessarune://localhost/bridge.html'), location.href);

  await invoke('report', { results });
}

if (params.get('role') === 'second') {
  second();
} else {
  main().catch((e) => invoke('report', { results: [...results, { name: 'page script', ok: false, detail: String(e) }] }));
}
