// The small helpers every page shares: the text of a failure, and a plain
// element.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { message_of } from '../../web/shared/page-helpers.js';
import { page_session } from './support.mjs';

let page;
const pages = page_session(() => page);

test('message_of: a failure text as it is, else the message, else the failure as text', () => {
  const cases = [
    ['The disk is full.', 'The disk is full.'],
    ['', ''],
    [new Error('No frame.'), 'No frame.'],
    [new DOMException('The size is wrong.', 'IndexSizeError'), 'The size is wrong.'],
    [{ message: 'Refused.' }, 'Refused.'],
    [{ message: 404 }, '404'],
    // An empty message says nothing: the failure's own text stands in.
    [new Error(''), 'Error'],
    [new TypeError(''), 'TypeError'],
    [null, 'null'],
    [undefined, 'undefined'],
    [7, '7'],
  ];
  for (const [failure, text] of cases) assert.equal(message_of(failure), text, String(failure));
});

test('a refused command shows its text through message_of, whatever the bridge rejects with', async () => {
  page = await pages.open('modules.html');
  const out = await page.evaluate(async () => {
    const { invoke } = tessarune.t;
    const { message_of } = tessarune.helpers;
    fake_bridge.on('text', () => {
      throw 'The clipboard is busy.';
    });
    fake_bridge.on('error', () => {
      throw new Error('The folder is full.');
    });
    const texts = [];
    for (const cmd of ['text', 'error']) texts.push(await invoke(cmd).then(() => 'resolved', message_of));
    return texts;
  });
  assert.deepEqual(out, ['The clipboard is busy.', 'The folder is full.']);
});

test('element builds a detached element with the class and text given, text never read as markup', async () => {
  page = await pages.open('modules.html');
  const cases = [
    // tag, class, text, [tag name, class attribute, classes, text, child elements]
    [['div', 'card', 'Copied'], ['DIV', 'card', ['card'], 'Copied', 0]],
    [['span'], ['SPAN', null, [], '', 0]],
    [['p', '', 'x'], ['P', null, [], 'x', 0]],
    [['li', 'save-row primary'], ['LI', 'save-row primary', ['save-row', 'primary'], '', 0]],
    [['b', null, 0], ['B', null, [], '0', 0]],
    [['p', null, '<b>bold</b>'], ['P', null, [], '<b>bold</b>', 0]],
  ];
  const got = await page.evaluate((list) => list.map((args) => {
    const el = tessarune.helpers.element(...args);
    return {
      shape: [el.tagName, el.getAttribute('class'), [...el.classList], el.textContent, el.children.length],
      connected: el.isConnected,
    };
  }), cases.map(([args]) => args));
  got.forEach(({ shape, connected }, i) => {
    assert.deepEqual(shape, cases[i][1], JSON.stringify(cases[i][0]));
    assert.equal(connected, false);
  });
});
