// Where the toolbar and its popovers go: which items a layout shows, the
// order in which groups give way to the More panel, and the placement rules
// around the selection and the mode bar. Rectangles are CSS pixels {x, y, w, h}.
import { clamp, inflate, intersects } from './geometry.js';

export const toolbar_items = Object.freeze([
  'arrow', 'line', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step',
  'copy-text', 'redact', 'ask', 'colors', 'width', 'undo', 'redo', 'save', 'link', 'send',
]);
const minimal_items = Object.freeze([
  'arrow', 'rect', 'pen', 'text', 'highlighter', 'blur', 'colors', 'undo', 'save', 'link',
]);

// The groups that move into the More panel, first to last.
export const overflow_groups = Object.freeze([
  ['copy-text', 'redact', 'ask'], ['colors'], ['width', 'undo', 'redo'], ['step'], ['blur'],
  ['highlighter'], ['text'], ['pen'], ['line'], ['rect'], ['arrow'],
]);
// The toolbar turns compact before this many last groups move.
export const compact_before_last = 2;

const edge = 12;
const gap = 12;
const modebar_margin = 8;

// The items a toolbar layout ({preset, items}) shows, in toolbar order.
export function shown_items(layout) {
  if (layout?.preset === 'minimal') return new Set(minimal_items);
  if (layout?.preset === 'custom') {
    const listed = new Set(Array.isArray(layout.items) ? layout.items : []);
    return new Set(toolbar_items.filter((id) => listed.has(id)));
  }
  return new Set(toolbar_items);
}

function covers_modebar(rect, modebar) {
  return !!modebar && intersects(rect, inflate(modebar, modebar_margin));
}

// The toolbar's automatic place for a toolbar of `size` {w, h} under, above
// or inside `reference` (the selection, or the display in window and full
// mode): {x, y}.
export function place_toolbar(size, reference, bounds, modebar) {
  const x = clamp(reference.x + reference.w / 2 - size.w / 2, bounds.x + edge, bounds.x + bounds.w - size.w - edge);
  const fits = (y) => {
    const rect = { x, y, w: size.w, h: size.h };
    return y >= bounds.y && y + size.h <= bounds.y + bounds.h && !covers_modebar(rect, modebar);
  };
  const below = reference.y + reference.h + gap;
  if (fits(below)) return { x, y: below };
  const above = reference.y - gap - size.h;
  if (fits(above)) return { x, y: above };
  const bottom = Math.min(reference.y + reference.h, bounds.y + bounds.h);
  return { x, y: bottom - gap - size.h };
}

// A position the user dragged the toolbar to, kept 12 px inside the window;
// over the mode bar it jumps just below or above it, whichever is nearer.
export function keep_moved(position, size, bounds, modebar) {
  const hold = (p) => ({
    x: clamp(p.x, bounds.x + edge, bounds.x + bounds.w - size.w - edge),
    y: clamp(p.y, bounds.y + edge, bounds.y + bounds.h - size.h - edge),
  });
  const held = hold(position);
  if (!covers_modebar({ ...held, w: size.w, h: size.h }, modebar)) return held;
  const zone = inflate(modebar, modebar_margin);
  const below = zone.y + zone.h;
  const above = zone.y - size.h;
  const nearer = Math.abs(below - held.y) <= Math.abs(above - held.y) ? below : above;
  return hold({ x: held.x, y: nearer });
}

// A popover of `size` opened from the toolbar: above it when it fits there,
// or when it does not fit below and the room above is at least the room
// below; otherwise below. Answers {x, y, max_h, side}.
export function place_popover(size, toolbar, bounds) {
  const room_above = toolbar.y - bounds.y - 20;
  const room_below = bounds.y + bounds.h - (toolbar.y + toolbar.h) - 20;
  const up = size.h <= room_above || (size.h > room_below && room_above >= room_below);
  const room = up ? room_above : room_below;
  const h = Math.min(size.h, Math.max(120, room));
  const x = clamp(toolbar.x + toolbar.w / 2 - size.w / 2, bounds.x + edge, bounds.x + bounds.w - size.w - edge);
  const y = up ? toolbar.y - 8 - h : toolbar.y + toolbar.h + 8;
  return { x, y, max_h: h < size.h ? h : null, side: up ? 'above' : 'below' };
}

// A small popover centred 12 px above its button (below when there is no
// room, or when `prefer_below`), kept 8 px inside the window.
export function place_at_button(size, button, bounds, prefer_below = false) {
  const inside = 8;
  const x = clamp(button.x + button.w / 2 - size.w / 2, bounds.x + inside, bounds.x + bounds.w - size.w - inside);
  const above = button.y - gap - size.h;
  const below = button.y + button.h + gap;
  const up = !prefer_below && above >= bounds.y + inside;
  const y = up ? above : below;
  return { x, y: clamp(y, bounds.y + inside, Math.max(bounds.y + inside, bounds.y + bounds.h - size.h - inside)) };
}
