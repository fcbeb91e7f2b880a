// Drawings on a capture: plain records, one per drawing, in CSS pixels of the
// page that shows them. Every operation here answers new records and leaves
// the ones it was given untouched, so a list can sit in the undo history as
// it is.
//
// An Annotation is {id, tool, color, width} and, by tool:
//   arrow, line        from {x, y}, to {x, y}
//   rect, blur         rect {x, y, w, h}
//   pen, highlighter   points [{x, y}, ...]
//   text               at {x, y} (top left), text, style ("plain", "outline",
//                      "label"), optional ink ("black" or "white")
//   step               at {x, y} (centre), n (from 1)
import { swatchColors } from '../tokens.js';

export const tools = Object.freeze(['arrow', 'line', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step']);
export const toolKeys = Object.freeze({
  a: 'arrow', l: 'line', r: 'rect', p: 'pen', t: 'text', h: 'highlighter', b: 'blur', n: 'step',
});
export const textStyles = Object.freeze(['plain', 'outline', 'label']);
export const textInks = Object.freeze(['black', 'white']);
export const inkColor = '#15161A';
export const paperColor = '#F7F8FA';
export const defaultWidth = 4;
export const minWidth = 1;
export const maxWidth = 12;

const hex_colour = /^#[0-9a-f]{6}$/i;
let counter = 0;

// "a", the time in milliseconds and a per-page counter, both in base 36.
export function newId() {
  counter += 1;
  return `a${Date.now().toString(36)}${counter.toString(36)}`;
}

export function isTool(name) {
  return tools.includes(name);
}

// A colour name of the design tokens or "#" and six hexadecimal digits.
export function isColor(color) {
  return typeof color === 'string' && (Object.hasOwn(swatchColors, color) || hex_colour.test(color));
}

// The "#RRGGBB" a drawing's colour paints with; an unknown colour paints coral.
export function colorHex(color) {
  if (typeof color === 'string' && Object.hasOwn(swatchColors, color)) return swatchColors[color];
  return isColor(color) ? color : swatchColors.coral;
}

// A whole number from 1 to 12; anything that is not a number is the default.
export function normalizeWidth(width) {
  const n = Number(width);
  if (width === null || width === '' || !Number.isFinite(n)) return defaultWidth;
  return Math.min(maxWidth, Math.max(minWidth, Math.round(n)));
}

// Sizes that follow from a drawing's width.
export const textSize = (width) => 14 + 2 * width;
export const lineHeight = (size) => 1.3 * size;
export const stepRadius = (width) => 11 + width;
export const highlighterStroke = (width) => 4 * width + 8;
export const outlineStroke = (size) => Math.max(3, Math.round(size * 0.16));
export const labelPadding = (size) => ({ x: Math.round(0.4 * size), y: Math.round(0.3 * size) });

// The width of the line a drawing is stroked with.
export function strokeOf(d) {
  return d.tool === 'highlighter' ? highlighterStroke(d.width) : d.width;
}

function channel(c) {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

export function luminance(color) {
  const hex = colorHex(color);
  const [r, g, b] = [1, 3, 5].map((i) => channel(parseInt(hex.slice(i, i + 2), 16)));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// What reads on top of a colour: ink on light colours, paper on dark ones.
export function contrastInk(color) {
  return luminance(color) > 0.179 ? inkColor : paperColor;
}

// The colour a text's ink names, or null.
export function inkOf(ink) {
  if (ink === 'black') return inkColor;
  if (ink === 'white') return paperColor;
  return null;
}

export function textPadding(d) {
  const size = textSize(d.width);
  if (d.style === 'label') return labelPadding(size);
  if (d.style === 'outline') {
    const half = outlineStroke(size) / 2;
    return { x: half, y: half };
  }
  return { x: 0, y: 0 };
}

// The box of a text, without measuring glyphs: 0.6 of the size per
// character below U+2E80 and the whole size per wider character.
export function textBox(d) {
  const size = textSize(d.width);
  const lines = String(d.text ?? '').split('\n');
  let widest = 0;
  for (const line of lines) {
    let units = 0;
    for (const ch of line) units += ch.codePointAt(0) < 0x2e80 ? 0.6 : 1;
    widest = Math.max(widest, units);
  }
  const pad = textPadding(d);
  return {
    x: d.at.x - pad.x,
    y: d.at.y - pad.y,
    w: Math.max(widest, 0.6) * size + 2 * pad.x,
    h: lines.length * lineHeight(size) + 2 * pad.y,
  };
}

const point = (p) => ({ x: p.x, y: p.y });

// A drawing of `tool` begun at `p` with the settings {color, width, style, ink}.
export function newDraft(tool, p, { color = 'coral', width = defaultWidth, style = 'plain', ink = null } = {}) {
  const base = { id: newId(), tool, color: isColor(color) ? color : 'coral', width: normalizeWidth(width) };
  switch (tool) {
    case 'arrow':
    case 'line':
      return { ...base, from: point(p), to: point(p) };
    case 'rect':
    case 'blur':
      return { ...base, rect: { x: p.x, y: p.y, w: 0, h: 0 } };
    case 'pen':
    case 'highlighter':
      return { ...base, points: [point(p)] };
    case 'text': {
      const d = { ...base, at: point(p), text: '', style: textStyles.includes(style) ? style : 'plain' };
      if (textInks.includes(ink)) d.ink = ink;
      return d;
    }
    case 'step':
      return { ...base, at: point(p), n: 1 };
    default:
      throw new TypeError(`Unknown drawing tool ${JSON.stringify(tool)}.`);
  }
}

// `p` turned about `origin` to the nearest multiple of 45 degrees, at the
// same distance.
export function snap45(origin, p) {
  const dx = p.x - origin.x;
  const dy = p.y - origin.y;
  const distance = Math.hypot(dx, dy);
  if (distance === 0) return point(p);
  const step = Math.PI / 4;
  const angle = Math.round(Math.atan2(dy, dx) / step) * step;
  return { x: origin.x + distance * Math.cos(angle), y: origin.y + distance * Math.sin(angle) };
}

// The rectangle dragged from `start` to `p`: Shift makes a square of the
// larger side, Alt puts the start in the centre.
export function dragRect(start, p, shift = false, alt = false) {
  let dx = p.x - start.x;
  let dy = p.y - start.y;
  if (shift) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = (dx < 0 ? -1 : 1) * side;
    dy = (dy < 0 ? -1 : 1) * side;
  }
  if (alt) {
    const w = Math.abs(dx);
    const h = Math.abs(dy);
    return { x: start.x - w, y: start.y - h, w: 2 * w, h: 2 * h };
  }
  return { x: Math.min(start.x, start.x + dx), y: Math.min(start.y, start.y + dy), w: Math.abs(dx), h: Math.abs(dy) };
}

export function intersectRect(a, b) {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  return {
    x,
    y,
    w: Math.max(0, Math.min(a.x + a.w, b.x + b.w) - x),
    h: Math.max(0, Math.min(a.y + a.h, b.y + b.h) - y),
  };
}

// The draft after the pointer moved to `p`; `start` is where it began,
// `keys` {shift, alt}, `selection` the area blur is kept inside.
export function updateDraft(draft, start, p, { shift = false, alt = false } = {}, selection = null) {
  switch (draft.tool) {
    case 'arrow':
    case 'line':
      return { ...draft, to: shift ? snap45(draft.from, p) : point(p) };
    case 'rect':
      return { ...draft, rect: dragRect(start, p, shift, alt) };
    case 'blur': {
      const rect = dragRect(start, p, shift, alt);
      return { ...draft, rect: selection ? intersectRect(rect, selection) : rect };
    }
    case 'pen':
    case 'highlighter': {
      if (shift) return { ...draft, points: [point(start), snap45(start, p)] };
      const last = draft.points[draft.points.length - 1];
      if (last && Math.hypot(p.x - last.x, p.y - last.y) <= 1.5) return draft;
      return { ...draft, points: [...draft.points, point(p)] };
    }
    default:
      return draft;
  }
}

// Whether a finished drawing is too small to keep.
export function tooSmall(d) {
  switch (d.tool) {
    case 'arrow':
    case 'line':
      return Math.hypot(d.to.x - d.from.x, d.to.y - d.from.y) < 6;
    case 'rect':
    case 'blur':
      return d.rect.w < 4 || d.rect.h < 4;
    case 'pen':
    case 'highlighter':
      return !d.points || d.points.length === 0;
    case 'text':
      return String(d.text ?? '').trim() === '';
    default:
      return false;
  }
}

function box_of(points) {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

const grow = (r, by) => ({ x: r.x - by, y: r.y - by, w: r.w + 2 * by, h: r.h + 2 * by });

// The box a stroke or a rectangle drawing covers before its line is added.
export function shapeBox(d) {
  switch (d.tool) {
    case 'arrow':
    case 'line':
      return box_of([d.from, d.to]);
    case 'rect':
    case 'blur':
      return { ...d.rect };
    case 'pen':
    case 'highlighter':
      return d.points.length > 0 ? box_of(d.points) : null;
    default:
      return null;
  }
}

// What a drawing covers on screen, for the selected frame and placing.
export function bounds(d) {
  if (d.tool === 'step') {
    const r = stepRadius(d.width) + 4;
    return { x: d.at.x - r, y: d.at.y - r, w: 2 * r, h: 2 * r };
  }
  if (d.tool === 'text') return textBox(d);
  const box = shapeBox(d);
  return box ? grow(box, strokeOf(d) / 2 + 4) : null;
}

export function translate(d, dx, dy) {
  const move = (p) => ({ x: p.x + dx, y: p.y + dy });
  switch (d.tool) {
    case 'arrow':
    case 'line':
      return { ...d, from: move(d.from), to: move(d.to) };
    case 'rect':
    case 'blur':
      return { ...d, rect: { ...d.rect, x: d.rect.x + dx, y: d.rect.y + dy } };
    case 'pen':
    case 'highlighter':
      return { ...d, points: d.points.map(move) };
    default:
      return { ...d, at: move(d.at) };
  }
}

// The number the next new step gets: one more than the highest in the list.
export function nextStepNumber(list) {
  return list.reduce((n, d) => (d.tool === 'step' ? Math.max(n, d.n) : n), 0) + 1;
}

// A new numbered step at `p` that follows the list's steps.
export function nextStep(list, p, { color = 'coral', width = defaultWidth } = {}) {
  return { ...newDraft('step', p, { color, width }), n: nextStepNumber(list) };
}

// The list with a copy of `d` added 12 px right and down under a new id; a
// copied step takes the next free number.
export function duplicate(list, d) {
  const copy = { ...translate(d, 12, 12), id: newId() };
  if (copy.tool === 'step') copy.n = nextStepNumber(list);
  return [...list, copy];
}

// The list without the drawing `id`; steps after a removed step move up one.
export function remove(list, id) {
  const gone = list.find((d) => d.id === id);
  if (!gone) return list;
  return list.filter((d) => d !== gone).map((d) => (
    gone.tool === 'step' && d.tool === 'step' && d.n > gone.n ? { ...d, n: d.n - 1 } : d));
}

// `d` with some of its fields changed: color, width, text, style, ink (null
// removes the ink). Fields a drawing of its kind lacks are ignored.
export function merge(d, fields) {
  const out = { ...d };
  if (fields.color !== undefined && isColor(fields.color)) out.color = fields.color;
  if (fields.width !== undefined) out.width = normalizeWidth(fields.width);
  if (d.tool === 'text') {
    if (fields.text !== undefined) out.text = String(fields.text);
    if (fields.style !== undefined && textStyles.includes(fields.style)) out.style = fields.style;
    if (fields.ink !== undefined) {
      if (textInks.includes(fields.ink)) out.ink = fields.ink;
      else delete out.ink;
    }
  }
  return out;
}

export function setTextStyle(d, style) {
  return d.tool === 'text' ? merge(d, { style }) : d;
}

export function setTextInk(d, ink) {
  return d.tool === 'text' ? merge(d, { ink: ink ?? null }) : d;
}

// The list with the drawing `id` replaced by `change(drawing)`.
export function replaceIn(list, id, change) {
  return list.map((d) => (d.id === id ? change(d) : d));
}
