// The toolbar's elements: the grip, the tool groups, colours, width, undo
// and redo, save and share, Copy and Close, each with its label, tip and key.
import { icon } from './toolbar-icons.js';

export const tools = Object.freeze([
  ['arrow', 'Arrow', 'A'], ['line', 'Line', 'L'], ['rect', 'Rectangle', 'R'], ['pen', 'Pen', 'P'],
  ['text', 'Text', 'T'], ['highlighter', 'Highlighter', 'H'], ['blur', 'Blur', 'B'], ['step', 'Numbered step', 'N'],
]);

function button(item, label, { tip = label, key = null, icon_name = item, text = null } = {}) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'tb-button';
  b.dataset.item = item;
  b.setAttribute('aria-label', label);
  b.dataset.tip = tip;
  if (key) b.dataset.key = key;
  b.append(icon(icon_name));
  if (text) {
    const span = document.createElement('span');
    span.className = 'tb-text';
    span.textContent = text;
    b.append(span);
  }
  return b;
}

function group(name, children) {
  const g = document.createElement('div');
  g.className = 'tb-group';
  g.dataset.group = name;
  g.append(...children);
  return g;
}

function divider() {
  const d = document.createElement('span');
  d.className = 'tb-divider';
  d.setAttribute('aria-hidden', 'true');
  return d;
}

// Builds the toolbar in `root`. Answers {bar, grip, groups, items, swatches,
// custom, picker, more, copy, copy_text, ...}: `items` maps a layout item to
// its elements.
export function build_toolbar(root) {
  const bar = document.createElement('div');
  bar.className = 'toolbar';
  bar.setAttribute('role', 'toolbar');
  bar.hidden = true;

  const grip = button('grip', 'Move toolbar', { tip: 'Drag to move. Double-click to put it back', icon_name: 'grip' });
  grip.classList.add('tb-grip');

  const tool_buttons = tools.map(([id, label, key]) => {
    const b = button(id, label, { key });
    b.setAttribute('aria-pressed', 'false');
    return b;
  });
  const copy_text = button('copy-text', 'Copy text', { key: 'mod shift C' });
  const redact = button('redact', 'Auto-redact', { tip: 'Blur emails, keys and numbers', key: 'mod shift R' });
  const ask = button('ask', 'Ask about this capture', { key: 'mod shift A' });

  const swatches = [1, 2, 3, 4, 5].map((n) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'tb-swatch';
    b.dataset.item = 'colors';
    b.dataset.key = String(n);
    b.setAttribute('aria-pressed', 'false');
    b.append(document.createElement('span'));
    return b;
  });
  const custom = document.createElement('button');
  custom.type = 'button';
  custom.className = 'tb-swatch tb-custom';
  custom.dataset.item = 'colors';
  custom.dataset.key = '6';
  custom.dataset.tip = 'Your colour';
  custom.setAttribute('aria-pressed', 'false');
  custom.append(document.createElement('span'));
  const picker = button('colors', 'Any colour', { icon_name: 'picker' });
  picker.classList.add('tb-picker');
  picker.setAttribute('aria-haspopup', 'dialog');
  picker.setAttribute('aria-expanded', 'false');

  const width = button('width', 'Stroke width', { key: '[ / ]' });
  width.setAttribute('aria-haspopup', 'dialog');
  width.setAttribute('aria-expanded', 'false');
  const undo = button('undo', 'Undo', { tip: 'Undo · hold to clear all', key: 'mod Z' });
  const redo = button('redo', 'Redo', { key: 'mod shift Z' });

  const more = button('more', 'More tools', { icon_name: 'more' });
  more.classList.add('tb-more');
  more.setAttribute('aria-haspopup', 'dialog');
  more.setAttribute('aria-expanded', 'false');
  more.hidden = true;
  const dot = document.createElement('span');
  dot.className = 'tb-more-dot';
  dot.hidden = true;
  more.append(dot);
  const save = button('save', 'Save', { key: 'mod S' });
  const save_as = button('save', 'Save as…', { key: 'mod shift S', icon_name: 'save-as' });
  save_as.classList.add('tb-save-as');
  save_as.setAttribute('aria-haspopup', 'dialog');
  save_as.setAttribute('aria-expanded', 'false');
  const link = button('link', 'Share as link');
  const send = button('send', 'Send', { tip: 'Send to an app', key: 'mod shift ⏎' });
  send.setAttribute('aria-haspopup', 'menu');
  send.setAttribute('aria-expanded', 'false');
  const copy = button('copy', 'Copy', { key: '⏎', text: 'Copy' });
  copy.classList.add('tb-copy');
  const close = button('close', 'Close', { key: 'Esc' });

  const groups = [
    group('tools', tool_buttons),
    group('smart', [copy_text, redact, ask]),
    group('colors', [...swatches, custom, picker]),
    group('edit', [width, undo, redo]),
    group('share', [more, save, save_as, link, send]),
    group('finish', [copy, close]),
  ];
  bar.append(grip);
  groups.forEach((g, i) => {
    if (i > 0) bar.append(divider());
    bar.append(g);
  });
  root.append(bar);

  const items = new Map();
  for (const el of bar.querySelectorAll('[data-item]')) {
    const id = el.dataset.item;
    if (['grip', 'more', 'copy', 'close'].includes(id)) continue;
    if (!items.has(id)) items.set(id, []);
    items.get(id).push(el);
  }
  return {
    bar, grip, groups, items, tool_buttons, swatches, custom, picker, width, undo, redo, more, dot,
    save, save_as, link, send, copy, close, ask, copy_text, redact,
  };
}
