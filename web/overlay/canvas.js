// The overlay's canvas. The frozen picture itself lies beneath the page (the
// window draws it), so the canvas stays clear where the picture should show
// as it is: it dims the display, leaves the selection and revealed outlines
// undimmed, and draws the outlines, handles, labels, crosshair and loupe; the
// drawing tools add their drawings inside the selection.
import { colorTokens } from '../shared/tokens.js';
import { translate } from '../shared/bridge.js';
import { draw_loupe } from './loupe.js';
import { frame_scale, handle_order, handle_point, inflate, intersects, to_region } from './geometry.js';

const glow = 'rgba(212, 255, 63, 1)';
const label_h = 24;
const label_font = '600 12px ui-sans-serif, system-ui, sans-serif';

export function size_canvas(canvas, bounds) {
  const ratio = globalThis.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(bounds.w * ratio));
  const h = Math.max(1, Math.round(bounds.h * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return ratio;
}

// Lets go of the canvas's pixels: a canvas of no size holds none.
export function release_canvas(canvas) {
  if (canvas.width !== 0) canvas.width = 0;
  if (canvas.height !== 0) canvas.height = 0;
}

// The size label's text: "{w} × {h}" in physical pixels, after the window's
// label and two spaces in window mode.
export function size_text(rect, scale, window_label) {
  const r = to_region(rect, scale);
  const size = `${r.w} × ${r.h}`;
  return window_label ? `${window_label}  ${size}` : size;
}

// Where a label box of `size` goes for the selection: the first spot of
// above-left, inside top-left, above-right, inside top-right, below-left,
// below-right that lies 8 px inside the window and clear of `avoid`; else the
// first, kept inside.
export function label_spot(size, sel, bounds, avoid = []) {
  const right = sel.x + sel.w;
  const bottom = sel.y + sel.h;
  const spots = [
    { x: sel.x, y: sel.y - 8 - size.h },
    { x: sel.x + 8, y: sel.y + 8 },
    { x: right - size.w, y: sel.y - 8 - size.h },
    { x: right - 8 - size.w, y: sel.y + 8 },
    { x: sel.x, y: bottom + 8 },
    { x: right - size.w, y: bottom + 8 },
  ].map((p) => ({ ...p, w: size.w, h: size.h }));
  const inside = (r) => r.x >= bounds.x + 8 && r.y >= bounds.y + 8
    && r.x + r.w <= bounds.x + bounds.w - 8 && r.y + r.h <= bounds.y + bounds.h - 8;
  const free = spots.find((r) => inside(r) && !avoid.some((a) => intersects(r, a)));
  if (free) return free;
  const first = spots[0];
  return {
    ...first,
    x: Math.min(Math.max(first.x, bounds.x + 8), bounds.x + bounds.w - 8 - size.w),
    y: Math.min(Math.max(first.y, bounds.y + 8), bounds.y + bounds.h - 8 - size.h),
  };
}

function touches(rect, bounds) {
  return {
    left: rect.x <= bounds.x,
    top: rect.y <= bounds.y,
    right: rect.x + rect.w >= bounds.x + bounds.w,
    bottom: rect.y + rect.h >= bounds.y + bounds.h,
  };
}

// A lime line with glow along every side of the rectangle that touches the
// display's edge.
function edge_glow(g, rect, bounds) {
  const t = touches(rect, bounds);
  const r = rect.x + rect.w;
  const b = rect.y + rect.h;
  const lines = [];
  if (t.left) lines.push([rect.x + 1.5, rect.y, rect.x + 1.5, b]);
  if (t.right) lines.push([r - 1.5, rect.y, r - 1.5, b]);
  if (t.top) lines.push([rect.x, rect.y + 1.5, r, rect.y + 1.5]);
  if (t.bottom) lines.push([rect.x, b - 1.5, r, b - 1.5]);
  if (lines.length === 0) return;
  g.save();
  g.strokeStyle = glow;
  g.lineWidth = 3;
  g.shadowColor = glow;
  g.shadowBlur = 10;
  g.beginPath();
  for (const [x0, y0, x1, y1] of lines) {
    g.moveTo(x0, y0);
    g.lineTo(x1, y1);
  }
  g.stroke();
  g.restore();
}

function draw_handles(g, sel) {
  g.save();
  g.fillStyle = colorTokens.white;
  g.strokeStyle = 'rgba(21, 22, 26, 0.55)';
  g.lineWidth = 1;
  for (const name of handle_order) {
    const p = handle_point(sel, name);
    g.fillRect(p.x - 4.5, p.y - 4.5, 9, 9);
    g.strokeRect(p.x - 4.5, p.y - 4.5, 9, 9);
  }
  g.restore();
}

function pencil(g, x, y, color) {
  g.save();
  g.strokeStyle = color;
  g.lineWidth = 1.4;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  g.beginPath();
  g.moveTo(x, y + 9);
  g.lineTo(x + 1, y + 6);
  g.lineTo(x + 7, y);
  g.lineTo(x + 9, y + 2);
  g.lineTo(x + 3, y + 8);
  g.closePath();
  g.stroke();
  g.restore();
}

// The size label box's size for a text.
export function label_size(g, text) {
  g.save();
  g.font = label_font;
  const w = Math.ceil(g.measureText(text).width) + 20 + 14;
  g.restore();
  return { w, h: label_h };
}

// The selection's size label: its text and box for the view.
export function selection_label(g, state, view) {
  const text = size_text(state.selection, frame_scale(state), view.window_label);
  const avoid = (view.avoid ?? []).map((r) => inflate(r, 4));
  return { text, box: label_spot(label_size(g, text), state.selection, state.bounds, avoid) };
}

function draw_label_box(g, box, text, chrome, mark = false) {
  g.save();
  g.beginPath();
  g.roundRect(box.x, box.y, box.w, box.h, 7);
  g.fillStyle = chrome?.solid ?? colorTokens.glass;
  g.fill();
  g.fillStyle = chrome?.text ?? colorTokens.onGlass;
  g.font = label_font;
  g.textBaseline = 'middle';
  g.textAlign = 'left';
  g.fillText(text, box.x + 10, box.y + box.h / 2 + 0.5);
  if (mark) pencil(g, box.x + box.w - 19, box.y + 7.5, chrome?.muted ?? colorTokens.onGlassMuted);
  g.restore();
}

function draw_hover(g, hover, state) {
  const { rect, label, revealed } = hover;
  const t = touches(rect, state.bounds);
  const radii = [t.top || t.left ? 0 : 10, t.top || t.right ? 0 : 10, t.bottom || t.right ? 0 : 10,
    t.bottom || t.left ? 0 : 10];
  g.save();
  if (revealed) {
    g.save();
    g.beginPath();
    g.roundRect(rect.x, rect.y, rect.w, rect.h, radii);
    g.clip();
    g.clearRect(rect.x, rect.y, rect.w, rect.h);
    g.restore();
  }
  g.globalAlpha = revealed ? 1 : 0.55;
  g.strokeStyle = glow;
  g.lineWidth = 2;
  g.shadowColor = glow;
  g.shadowBlur = 10;
  g.beginPath();
  g.roundRect(rect.x + 1, rect.y + 1, Math.max(0, rect.w - 2), Math.max(0, rect.h - 2), radii);
  g.stroke();
  g.restore();
  const text = `${translate(label)}  ${size_text(rect, frame_scale(state))}`;
  const size = label_size(g, text);
  size.w -= 14;
  const x = Math.min(Math.max(rect.x, state.bounds.x + 8), state.bounds.x + state.bounds.w - 8 - size.w);
  const y = rect.y - state.bounds.y < 40 ? rect.y + 10 : rect.y - 38;
  draw_label_box(g, { x, y, ...size }, text, state.chrome);
}

function draw_crosshair(g, p, bounds) {
  g.save();
  g.strokeStyle = 'rgba(255, 255, 255, 0.28)';
  g.lineWidth = 1;
  g.beginPath();
  g.moveTo(bounds.x, Math.floor(p.y) + 0.5);
  g.lineTo(bounds.x + bounds.w, Math.floor(p.y) + 0.5);
  g.moveTo(Math.floor(p.x) + 0.5, bounds.y);
  g.lineTo(Math.floor(p.x) + 0.5, bounds.y + bounds.h);
  g.stroke();
  g.restore();
}

// Draws the whole overlay. `view` tells what the selection tools show:
// {hover, handles, window_label, avoid, loupe, copied, crosshair,
// draw_more(g, state), placed_label(rect or null)}.
export function draw_overlay(canvas, state, view) {
  const ratio = size_canvas(canvas, state.bounds);
  const g = canvas.getContext('2d');
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const { bounds, selection } = state;
  g.fillStyle = colorTokens.dim;
  g.fillRect(bounds.x, bounds.y, bounds.w, bounds.h);
  let label = null;
  if (selection && selection.w >= 1 && selection.h >= 1) {
    g.clearRect(selection.x, selection.y, selection.w, selection.h);
    g.save();
    g.beginPath();
    g.rect(selection.x, selection.y, selection.w, selection.h);
    g.clip();
    view.draw_more?.(g, state);
    g.restore();
    g.strokeStyle = 'rgba(255, 255, 255, 0.92)';
    g.lineWidth = 1;
    g.strokeRect(selection.x + 0.5, selection.y + 0.5, Math.max(0, selection.w - 1), Math.max(0, selection.h - 1));
    edge_glow(g, selection, bounds);
    if (view.handles) draw_handles(g, selection);
    const { text, box } = selection_label(g, state, view);
    label = box;
    draw_label_box(g, label, text, state.chrome, true);
  }
  view.placed_label?.(label);
  if (view.hover) draw_hover(g, view.hover, state);
  if (view.crosshair && state.pointer) draw_crosshair(g, state.pointer, bounds);
  if (view.loupe) {
    draw_loupe(g, {
      frame: state.frame, pointer: state.pointer, scale: frame_scale(state), bounds,
      chrome: state.chrome, copied: view.copied,
    });
  }
}
