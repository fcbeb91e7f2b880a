// The text bar: the style (plain, outlined, in a label), the ink (black or
// white) and the size of the text being edited or the selected text
// drawing. Pressing it leaves the focus where it was, so typing goes on.
import { maxWidth, minWidth } from '../shared/ink/annotation.js';

const gap = 8;

function bar_button(text, tip, glyph, run) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'ink-bar-button';
  b.setAttribute('aria-label', text);
  b.dataset.tip = tip;
  const mark = document.createElement('span');
  mark.className = `ink-glyph ink-glyph-${glyph}`;
  mark.setAttribute('aria-hidden', 'true');
  mark.setAttribute('data-no-translate', '');
  mark.textContent = glyph === 'black' || glyph === 'white' ? '' : 'A';
  b.append(mark);
  b.addEventListener('click', () => run());
  return b;
}

function divider() {
  const d = document.createElement('span');
  d.className = 'ink-bar-divider';
  return d;
}

// `actions`: style (name), ink (name or null), width (delta); each gets
// what the bar currently shows through `shown()`.
export function create_text_bar(actions, root = document.body) {
  const bar = document.createElement('div');
  bar.className = 'ink-textbar';
  bar.setAttribute('role', 'toolbar');
  bar.hidden = true;
  let values = { style: 'plain', ink: null, width: 4 };

  const styles = {
    plain: bar_button('Plain text', 'Plain text', 'plain', () => actions.style('plain')),
    outline: bar_button('Outlined text', 'Outlined: readable on any background', 'outline', () => actions.style('outline')),
    label: bar_button('Text in a label', 'Label: text on a filled box', 'label', () => actions.style('label')),
  };
  const inks = {
    black: bar_button('Black text', 'Black text', 'black', () => actions.ink(values.ink === 'black' ? null : 'black')),
    white: bar_button('White text', 'White text', 'white', () => actions.ink(values.ink === 'white' ? null : 'white')),
  };
  const smaller = bar_button('Smaller text', 'Smaller text', 'smaller', () => actions.width(-1));
  const bigger = bar_button('Bigger text', 'Bigger text', 'bigger', () => actions.width(1));
  bar.append(
    styles.plain, styles.outline, styles.label, divider(),
    inks.black, inks.white, divider(),
    smaller, bigger,
  );
  // Pressing a button does not take the focus from the text field.
  bar.addEventListener('mousedown', (e) => e.preventDefault());
  root.append(bar);

  function update(next) {
    values = next;
    for (const [name, b] of Object.entries(styles)) b.setAttribute('aria-pressed', String(next.style === name));
    for (const [name, b] of Object.entries(inks)) b.setAttribute('aria-pressed', String(next.ink === name));
    smaller.disabled = next.width <= minWidth;
    bigger.disabled = next.width >= maxWidth;
  }

  // 8 px above the text's box (below when there is no room), its left edge
  // 4 px left of the text, kept 8 px inside the area.
  function show(box, area, next) {
    update(next);
    bar.hidden = false;
    const w = bar.offsetWidth;
    const h = bar.offsetHeight;
    const left = Math.min(Math.max(box.x - 4, area.x + gap), area.x + area.w - w - gap);
    let top = box.y - gap - h;
    if (top < area.y + gap) top = box.y + box.h + gap;
    top = Math.min(Math.max(top, area.y + gap), area.y + area.h - h - gap);
    bar.style.left = `${Math.round(left)}px`;
    bar.style.top = `${Math.round(top)}px`;
  }

  return {
    element: bar,
    show,
    hide: () => {
      bar.hidden = true;
    },
    shown: () => values,
  };
}
