// The key hints: a row of keycaps and what they do, chosen by what the user
// is doing, placed at the bottom or, when that covers the selection or the
// toolbar, at the top under the mode bar, else hidden.
import { inflate, intersects } from './geometry.js';

// Keycaps that are words in the user's language; the others are key names.
const word_keys = new Set(['Click', 'Drag', 'Space']);

const hint = (keys, text) => ({ keys, text });

// The hints for a situation: {pickingColor, editingText, mode, shown,
// phase, tool, hasDrawings, drawingSelected}.
export function choose_hints(at) {
  if (at.pickingColor) return [hint(['Click'], 'Use this colour'), hint(['Esc'], 'Cancel')];
  if (at.editingText) {
    return [hint(['⏎'], 'Done'), hint(['⇧', '⏎'], 'New line'), hint(['Esc'], 'Cancel')];
  }
  if ((at.mode === 'scrolling' || at.mode === 'burst') && at.hasSelection) {
    return [hint(['⏎'], 'Start'), hint(['Esc'], 'Close')];
  }
  if (at.phase === 'drawing') {
    return [hint(['⇧'], 'Square'), hint(['Alt'], 'From center'), hint(['Space'], 'Move'), hint(['Esc'], 'Cancel')];
  }
  if (at.phase === 'idle') {
    if (at.mode === 'window') {
      return [
        hint(['Click'], 'Capture window'), hint(['Drag'], 'Select an area'), hint(['Space'], 'Next mode'),
        hint(['?'], 'All shortcuts'), hint(['Esc'], 'Cancel'),
      ];
    }
    return [
      hint(['Drag'], 'Select an area'), hint(['S'], 'Type a size'), hint(['Space'], 'Next mode'),
      hint(['⏎'], 'Copy whole screen'), hint(['?'], 'All shortcuts'), hint(['Esc'], 'Cancel'),
    ];
  }
  if (at.mode === 'window' && at.shown && !at.tool && !at.hasDrawings) {
    return [hint(['Click'], 'Another window'), hint(['⏎'], 'Copy'), hint(['Space'], 'Next mode'), hint(['Esc'], 'Close')];
  }
  if (at.drawingSelected) {
    return [hint(['Drag'], 'Move'), hint(['⌫'], 'Delete'), hint(['Ctrl', 'D'], 'Duplicate'), hint(['Esc'], 'Deselect')];
  }
  if (at.tool === 'text' || at.tool === 'step') {
    return [
      hint(['Click'], at.tool === 'text' ? 'Add text' : 'Add the next step'), hint(['Ctrl', 'Z'], 'Undo'),
      hint(['⏎'], 'Copy'), hint(['Esc'], 'Close'),
    ];
  }
  if (at.tool) {
    const square = at.tool === 'rect' || at.tool === 'rectangle' || at.tool === 'blur';
    return [
      hint(['Drag'], 'Draw'), hint(['⇧'], square ? 'Square' : 'Straight'), hint(['Ctrl', 'Z'], 'Undo'),
      hint(['⏎'], 'Copy'), hint(['Esc'], 'Close'),
    ];
  }
  return [
    hint(['⏎'], 'Copy'), hint(['Ctrl', 'S'], 'Save'), hint(['A L R P T H B N'], 'Tools'),
    hint(['1–5'], 'Colours'), hint(['Esc'], 'Close'),
  ];
}

// Rebuilds the row only when the hints changed, so nothing flickers.
export function render_hints(row, hints) {
  const signature = JSON.stringify(hints);
  if (row.dataset.signature === signature) return;
  row.dataset.signature = signature;
  row.replaceChildren(...hints.map(({ keys, text }) => {
    const item = document.createElement('span');
    item.className = 'hint';
    for (const k of keys) {
      const cap = document.createElement('kbd');
      cap.textContent = k;
      if (!word_keys.has(k)) cap.setAttribute('data-no-translate', '');
      item.append(cap);
    }
    const label = document.createElement('span');
    label.textContent = text;
    item.append(label);
    return item;
  }));
}

// Where the row goes: {place: 'bottom' | 'top' | 'hidden', top} in CSS
// pixels for a row of the given size; `covers` are the selection and the
// toolbar (either may be null).
export function place_hints(size, bounds, top_inset, covers) {
  const left = bounds.x + (bounds.w - size.w) / 2;
  const fits = (top) => {
    const spare = inflate({ x: left, y: top, w: size.w, h: size.h }, 28);
    return !covers.some((c) => intersects(spare, c));
  };
  const bottom = bounds.y + bounds.h - 28 - size.h;
  if (fits(bottom)) return { place: 'bottom', top: bottom };
  const top = bounds.y + top_inset + 76;
  if (fits(top)) return { place: 'top', top };
  return { place: 'hidden', top };
}
