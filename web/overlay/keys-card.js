// The keyboard-shortcuts card: a modal card over a backdrop listing the
// overlay's keys in three columns. Built once, on first use.
import { key_groups } from './tips.js';

const columns = [
  ['Select', [
    ['Drag', 'Select an area'], ['S', 'Type a size'], ['mod A', 'Select the whole display'],
    ['↑↓←→', 'Move the selection'], ['alt ↑↓←→', 'Resize the selection'], ['Space', 'Next mode'],
    ['M', 'Show the modes'],
  ]],
  ['Draw', [
    ['A', 'Arrow'], ['L', 'Line'], ['R', 'Rectangle'], ['P', 'Pen'], ['T', 'Text'], ['H', 'Highlighter'],
    ['B', 'Blur'], ['N', 'Numbered step'], ['1–5 / 6', 'Colours'], ['[ / ]', 'Thinner, thicker'],
    ['mod Z / mod shift Z', 'Undo, redo'], ['mod D', 'Duplicate'], ['⌫', 'Delete'],
    ['mod shift ⌫', 'Clear all drawings'], ['C', 'Copy the colour under the loupe'],
  ]],
  ['Finish', [
    ['⏎ / mod C', 'Copy'], ['mod S', 'Save'], ['mod shift S', 'Save as…'], ['mod P', 'Print…'],
    ['mod shift ⏎', 'Send to an app'], ['mod shift C', 'Copy text'], ['mod shift R', 'Auto-redact'],
    ['mod shift A', 'Ask about this capture'], ['Esc', 'Close'], ['?', 'Keyboard shortcuts'],
  ]],
];
const word_keys = new Set(['Drag', 'Space']);

let next_id = 1;

function keycaps(text) {
  const cell = document.createElement('span');
  cell.className = 'keys-card-keys';
  for (const group of key_groups(text)) {
    const combo = document.createElement('span');
    combo.className = 'keys-card-combo';
    group.forEach((word, i) => {
      if (i > 0) combo.append('+');
      const cap = document.createElement('kbd');
      cap.textContent = word;
      if (!word_keys.has(word)) cap.setAttribute('data-no-translate', '');
      combo.append(cap);
    });
    cell.append(combo);
  }
  return cell;
}

// host: {has_ai() -> bool, picture: the element that takes the focus back
// when the remembered one is gone}. Answers {toggle, close, is_open}.
export function createKeysCard(host) {
  const backdrop = document.createElement('div');
  backdrop.className = 'keys-backdrop';
  backdrop.hidden = true;
  const card = document.createElement('div');
  card.className = 'keys-card';
  card.setAttribute('role', 'dialog');
  card.setAttribute('aria-modal', 'true');
  const heading = document.createElement('h2');
  heading.id = `keys-card-title-${next_id++}`;
  heading.textContent = 'Keyboard shortcuts';
  card.setAttribute('aria-labelledby', heading.id);
  const close_button = document.createElement('button');
  close_button.type = 'button';
  close_button.className = 'keys-card-close';
  close_button.setAttribute('aria-label', 'Close');
  close_button.textContent = '×';
  const head = document.createElement('div');
  head.className = 'keys-card-head';
  head.append(heading, close_button);

  const body = document.createElement('div');
  body.className = 'keys-card-columns';
  let ask_row = null;
  for (const [title, rows] of columns) {
    const column = document.createElement('section');
    const h = document.createElement('h3');
    h.textContent = title;
    const list = document.createElement('dl');
    for (const [keys, text] of rows) {
      const row = document.createElement('div');
      row.className = 'keys-card-row';
      const dt = document.createElement('dt');
      dt.textContent = text;
      const dd = document.createElement('dd');
      dd.append(keycaps(keys));
      row.append(dt, dd);
      list.append(row);
      if (keys === 'mod shift A') ask_row = row;
    }
    column.append(h, list);
    body.append(column);
  }
  const note = document.createElement('p');
  note.className = 'keys-card-note';
  note.textContent = 'Add Shift to move or resize by 10 px';
  card.append(head, body, note);
  backdrop.append(card);
  document.body.append(backdrop);

  let remembered = null;

  function open() {
    remembered = document.activeElement;
    ask_row.hidden = !host.has_ai();
    backdrop.hidden = false;
    close_button.focus();
  }

  function close() {
    if (backdrop.hidden) return false;
    backdrop.hidden = true;
    const back = remembered;
    remembered = null;
    if (back && back !== document.body && back.isConnected && !back.closest('[hidden]')) back.focus();
    else host.picture?.focus({ preventScroll: true });
    return true;
  }

  close_button.addEventListener('click', close);
  backdrop.addEventListener('pointerdown', (e) => {
    if (!card.contains(e.target)) close();
  });
  card.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Escape' || (e.key === '?' && !e.ctrlKey && !e.altKey)) {
      e.preventDefault();
      close();
    } else if (e.key === 'Tab') {
      e.preventDefault();
      close_button.focus();
    }
  });

  return {
    toggle: () => (backdrop.hidden ? open() : close()),
    close,
    is_open: () => !backdrop.hidden,
    element: backdrop,
  };
}
