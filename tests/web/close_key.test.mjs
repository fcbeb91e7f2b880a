// The close-key chunk: the component framework and the shortcut helpers,
// fed with real keyboard events.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page, { keep_open: true });
before(async () => {
  page = await pages.open('modules.html');
});

const typing = 'Add Ctrl or Alt so the shortcut doesn’t block typing.';
const typing_mac = 'Add ⌘, ⌃ or ⌥ so the shortcut doesn’t block typing.';
const unusable = "That key can't be part of a shortcut.";

// Each case: key event init ("c" Control, "a" Alt, "s" Shift, "m" the Windows
// or Command key), Mac or not, expected answer.
const recording = [
  [['KeyS', 's'], false, { kind: 'invalid', message: typing }],
  [['KeyA', ''], false, { kind: 'invalid', message: typing }],
  [['Space', 's'], false, { kind: 'invalid', message: typing }],
  [['KeyS', 's'], true, { kind: 'invalid', message: typing_mac }],
  [['PrintScreen', ''], false, { kind: 'done', accelerator: 'PrintScreen' }],
  [['Pause', ''], false, { kind: 'done', accelerator: 'Pause' }],
  [['F5', 's'], false, { kind: 'done', accelerator: 'Shift+F5' }],
  [['F24', ''], false, { kind: 'done', accelerator: 'F24' }],
  [['KeyA', 'ca'], false, { kind: 'done', accelerator: 'Control+Alt+KeyA' }],
  [['Digit4', 'msc'], false, { kind: 'done', accelerator: 'Control+Shift+Super+Digit4' }],
  [['KeyQ', 'm'], false, { kind: 'done', accelerator: 'Super+KeyQ' }],
  [['Backslash', 'as'], false, { kind: 'done', accelerator: 'Alt+Shift+Backslash' }],
  [['ArrowLeft', 'c'], false, { kind: 'done', accelerator: 'Control+ArrowLeft' }],
  [['KeyK', 'm'], true, { kind: 'done', accelerator: 'Super+KeyK' }],
  [['ControlLeft', 'c'], false, { kind: 'pending', keys: ['Ctrl'] }],
  [['ShiftRight', 'msc'], false, { kind: 'pending', keys: ['Ctrl', 'Shift', 'Win'] }],
  [['CapsLock', ''], false, { kind: 'pending', keys: [] }],
  [['MetaLeft', 'ma'], true, { kind: 'pending', keys: ['⌥', '⌘'] }],
  [['MediaPlayPause', ''], false, { kind: 'invalid', message: unusable }],
  [['MediaPlayPause', 'c'], false, { kind: 'invalid', message: unusable }],
  [['F25', 'c'], false, { kind: 'invalid', message: unusable }],
  [['Numpad1', 'ca'], false, { kind: 'invalid', message: unusable }],
  [['Enter', 'c'], true, { kind: 'invalid', message: unusable }],
];

test('shortcut_from_key reads key presses into pending, invalid or done', async () => {
  const got = await page.evaluate((cases) => cases.map(([[code, mods], mac]) => {
    const event = new KeyboardEvent('keydown', {
      code,
      ctrlKey: mods.includes('c'),
      altKey: mods.includes('a'),
      shiftKey: mods.includes('s'),
      metaKey: mods.includes('m'),
    });
    return tessarune.keys.shortcut_from_key(event, mac);
  }), recording);
  recording.forEach(([event, mac, want], i) => assert.deepEqual(got[i], want, `${event} mac=${mac}`));
});

test('format_accelerator shows modifiers in their order and keys by their labels', async () => {
  const cases = [
    ['Control+Super+Shift+Digit4', false, ['Ctrl', 'Win', 'Shift', '4']],
    ['Shift+Super+Alt+Control+KeyA', false, ['Ctrl', 'Win', 'Alt', 'Shift', 'A']],
    ['Shift+Super+Alt+Control+KeyA', true, ['⌃', '⌥', '⇧', '⌘', 'A']],
    ['Alt+PrintScreen', false, ['Alt', 'PrtSc']],
    ['PrintScreen', false, ['PrtSc']],
    ['Control+F5', false, ['Ctrl', 'F5']],
    ['Control+Space', false, ['Ctrl', 'Space']],
    ['Control+Minus', false, ['Ctrl', '-']],
    ['Control+Equal', false, ['Ctrl', '=']],
    ['Control+BracketLeft', false, ['Ctrl', '[']],
    ['Control+BracketRight', false, ['Ctrl', ']']],
    ['Control+Backslash', false, ['Ctrl', '\\']],
    ['Control+Semicolon', false, ['Ctrl', ';']],
    ['Control+Quote', false, ['Ctrl', "'"]],
    ['Control+Comma', false, ['Ctrl', ',']],
    ['Control+Period', false, ['Ctrl', '.']],
    ['Control+Slash', false, ['Ctrl', '/']],
    ['Control+Backquote', false, ['Ctrl', '`']],
    ['Alt+ArrowUp', false, ['Alt', '↑']],
    ['Alt+ArrowDown', false, ['Alt', '↓']],
    ['Alt+ArrowLeft', false, ['Alt', '←']],
    ['Alt+ArrowRight', false, ['Alt', '→']],
    ['Alt+PageUp', false, ['Alt', 'Page Up']],
    ['Alt+PageDown', false, ['Alt', 'Page Down']],
    ['Alt+Home', false, ['Alt', 'Home']],
    ['Alt+Insert', false, ['Alt', 'Insert']],
    ['Alt+Digit0', false, ['Alt', '0']],
    [null, false, []],
  ];
  const got = await page.evaluate(
    (cases) => cases.map(([acc, mac]) => tessarune.keys.format_accelerator(acc, mac)),
    cases,
  );
  cases.forEach(([acc, mac, want], i) => assert.deepEqual(got[i], want, `${acc} mac=${mac}`));
});

test('same_accelerator compares the parts in any order', async () => {
  const cases = [
    [null, null, true],
    [null, 'Control+KeyA', false],
    ['Control+KeyA', null, false],
    ['Alt+Control+KeyA', 'Control+Alt+KeyA', true],
    ['Control+KeyA', 'Control+KeyA', true],
    ['Control+KeyA', 'Control+KeyB', false],
    ['Control+Alt+KeyA', 'Control+KeyA', false],
    ['PrintScreen', 'Shift+PrintScreen', false],
  ];
  const got = await page.evaluate((cases) => cases.map(([a, b]) => tessarune.keys.same_accelerator(a, b)), cases);
  assert.deepEqual(got, cases.map(([, , want]) => want));
});

test('is_close_key is Ctrl+W, or Command+W on a Mac, and nothing more', async () => {
  const cases = [
    [['w', 'c'], false, true],
    [['W', 'c'], false, true],
    [['w', 'cs'], false, false],
    [['w', 'ca'], false, false],
    [['w', 'cm'], false, false],
    [['w', ''], false, false],
    [['q', 'c'], false, false],
    [['w', 'm'], false, false],
    [['w', 'm'], true, true],
    [['W', 'm'], true, true],
    [['w', 'mc'], true, false],
    [['w', 'ms'], true, false],
    [['w', 'ma'], true, false],
    [['w', 'c'], true, false],
  ];
  const got = await page.evaluate((cases) => cases.map(([[key, mods], mac]) => tessarune.keys.is_close_key(
    new KeyboardEvent('keydown', {
      key,
      code: 'KeyW',
      ctrlKey: mods.includes('c'),
      altKey: mods.includes('a'),
      shiftKey: mods.includes('s'),
      metaKey: mods.includes('m'),
    }),
    mac,
  )), cases);
  cases.forEach(([event, mac, want], i) => assert.equal(got[i], want, `${event} mac=${mac}`));
});

test('the chunk carries a working component framework', async () => {
  const out = await page.evaluate(async () => {
    const { LitElement, html, css } = tessarune.keys;
    class Probe extends LitElement {
      static properties = { name: {} };
      static styles = css`b { color: rgb(1, 2, 3); }`;
      render() {
        return html`<b>${this.name}</b>`;
      }
    }
    customElements.define('ts-probe', Probe);
    const el = document.createElement('ts-probe');
    el.name = 'Region';
    document.body.append(el);
    await el.updateComplete;
    const b = el.shadowRoot.querySelector('b');
    return [b.textContent, getComputedStyle(b).color];
  });
  assert.deepEqual(out, ['Region', 'rgb(1, 2, 3)']);
});
