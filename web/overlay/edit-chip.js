// Changing the selected drawing: its grips (the ends of arrows and lines,
// the eight handles of the other shapes' boxes), reshaping by a grip, the
// pointer shapes over them, and the "Selected drawing" chip with Duplicate
// and Delete. Loaded the first time a drawing is selected.
import { bounds, inkColor, shapeBox, snap45, tooSmall } from '../shared/ink/annotation.js';
import { shortcut_attribute } from './tips.js';

const reach = 8;
const min_side = 3;
const box_tools = new Set(['rect', 'blur', 'pen', 'highlighter']);
// Corners first, then the sides.
const handle_order = ['nw', 'ne', 'se', 'sw', 'n', 'e', 's', 'w'];
const resize_shapes = {
  nw: 'nwse-resize', se: 'nwse-resize', ne: 'nesw-resize', sw: 'nesw-resize',
  n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize',
};

function handle_point(box, name) {
  const x = name.includes('w') ? box.x : name.includes('e') ? box.x + box.w : box.x + box.w / 2;
  const y = name.includes('n') ? box.y : name.includes('s') ? box.y + box.h : box.y + box.h / 2;
  return { x, y };
}

// The box whose handles a drawing shows, or null (too small or no box).
function grip_box(d) {
  if (!box_tools.has(d.tool)) return null;
  const box = shapeBox(d);
  return box && box.w >= 1 && box.h >= 1 ? box : null;
}

// The grips of a drawing: [{name, x, y, round}].
export function grips(d) {
  if (d.tool === 'arrow' || d.tool === 'line') {
    return [{ name: 'from', ...d.from, round: true }, { name: 'to', ...d.to, round: true }];
  }
  const box = grip_box(d);
  return box ? handle_order.map((name) => ({ name, ...handle_point(box, name), round: false })) : [];
}

export function gripAt(d, p) {
  if (!d) return null;
  for (const g of grips(d)) if (Math.hypot(p.x - g.x, p.y - g.y) <= reach) return g.name;
  return null;
}

const clamp = (v, low, high) => Math.min(Math.max(v, low), high);

function clamp_point(p, area) {
  if (!area) return { x: p.x, y: p.y };
  return { x: clamp(p.x, area.x, area.x + area.w), y: clamp(p.y, area.y, area.y + area.h) };
}

// The box with the grabbed edges at the pointer (kept inside the area); an
// edge only moves when the box keeps at least 3 px on that side.
function resized_box(box, grip, p, area) {
  const q = clamp_point(p, area);
  let left = box.x;
  let top = box.y;
  let right = box.x + box.w;
  let bottom = box.y + box.h;
  if (grip.includes('w') && right - q.x >= min_side) left = q.x;
  if (grip.includes('e') && q.x - left >= min_side) right = q.x;
  if (grip.includes('n') && bottom - q.y >= min_side) top = q.y;
  if (grip.includes('s') && q.y - top >= min_side) bottom = q.y;
  return { x: left, y: top, w: right - left, h: bottom - top };
}

// `d` reshaped by dragging `grip` to `p` inside `area` (Shift turns an end
// in 45-degree steps around the other end), or null when the result would
// be too small to keep.
export function reshape(d, grip, p, area, shift = false) {
  let out = d;
  if (grip === 'from' || grip === 'to') {
    const other = grip === 'from' ? d.to : d.from;
    const end = clamp_point(shift ? snap45(other, p) : p, area);
    out = { ...d, [grip]: end };
  } else {
    const box = grip_box(d);
    if (!box) return null;
    const next = resized_box(box, grip, p, area);
    if (d.tool === 'rect' || d.tool === 'blur') {
      out = { ...d, rect: next };
    } else {
      const sx = next.w / box.w;
      const sy = next.h / box.h;
      out = {
        ...d,
        points: d.points.map((q) => ({ x: next.x + (q.x - box.x) * sx, y: next.y + (q.y - box.y) * sy })),
      };
    }
  }
  return tooSmall(out) ? null : out;
}

export function cursor(d, p) {
  const name = gripAt(d, p);
  if (!name) return null;
  return name === 'from' || name === 'to' ? 'move' : resize_shapes[name];
}

// Round grips at the ends, 9 × 9 squares on boxes.
export function drawGrips(g, d) {
  g.save();
  g.lineWidth = 1.5;
  g.strokeStyle = inkColor;
  g.fillStyle = '#FFFFFF';
  for (const grip of grips(d)) {
    g.beginPath();
    if (grip.round) g.arc(grip.x, grip.y, 5, 0, 2 * Math.PI);
    else g.rect(grip.x - 4.5, grip.y - 4.5, 9, 9);
    g.fill();
    g.stroke();
  }
  g.restore();
}

function chip_button(text, key, icon, run) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'ink-chip-button';
  b.setAttribute('aria-label', text);
  b.dataset.tip = text;
  b.dataset.key = key;
  b.setAttribute('aria-keyshortcuts', shortcut_attribute(key));
  const glyph = document.createElement('span');
  glyph.className = `ink-chip-icon ink-chip-${icon}`;
  glyph.setAttribute('aria-hidden', 'true');
  b.append(glyph);
  b.addEventListener('click', () => run());
  return b;
}

const overlaps = (a, b) => !!a && !!b && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// The grips and the chip for the page; `duplicate` and `remove` act on the
// selected drawing. The chip is added to `root`.
export function createEdit({ duplicate, remove }, root = document.body) {
  const chip = document.createElement('div');
  chip.className = 'ink-chip';
  chip.setAttribute('role', 'toolbar');
  chip.setAttribute('aria-label', 'Selected drawing');
  chip.hidden = true;
  chip.append(
    chip_button('Duplicate', 'mod D', 'duplicate', () => duplicate()),
    chip_button('Delete', '⌫', 'delete', () => remove()),
  );
  root.append(chip);

  // Centred 12 px below the drawing, above it when there is no room below
  // or the chip would cover the toolbar; 8 px inside the window. Hidden
  // without a drawing.
  function place(d, area, toolbar) {
    const box = d ? bounds(d) : null;
    if (!box) {
      chip.hidden = true;
      return;
    }
    chip.hidden = false;
    const w = chip.offsetWidth;
    const h = chip.offsetHeight;
    const left = clamp(box.x + box.w / 2 - w / 2, area.x + 8, area.x + area.w - w - 8);
    let top = box.y + box.h + 12;
    const below = { x: left, y: top, w, h };
    if (top + h > area.y + area.h - 8 || overlaps(below, toolbar)) top = box.y - 12 - h;
    top = clamp(top, area.y + 8, area.y + area.h - h - 8);
    chip.style.left = `${Math.round(left)}px`;
    chip.style.top = `${Math.round(top)}px`;
  }

  return { gripAt, reshape, cursor, draw: drawGrips, place, element: chip };
}
