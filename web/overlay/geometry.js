// Rectangles of the overlay page: CSS pixels of the window, and the physical
// pixels of the frozen frame that the back end's commands take.

// Physical pixels per CSS pixel: the frame's width over the page's, or the
// device pixel ratio while there is no capture.
export function frame_scale(state) {
  if (state.frame && state.bounds.w > 0) return state.frame.width / state.bounds.w;
  return globalThis.devicePixelRatio || 1;
}

// A CSS rectangle {x, y, w, h} as the back end's Region {x, y, w, h}.
export function to_region(rect, scale) {
  const x = Math.round(rect.x * scale);
  const y = Math.round(rect.y * scale);
  return {
    x,
    y,
    w: Math.max(1, Math.round((rect.x + rect.w) * scale) - x),
    h: Math.max(1, Math.round((rect.y + rect.h) * scale) - y),
  };
}

export function whole(bounds) {
  return { x: bounds.x, y: bounds.y, w: bounds.w, h: bounds.h };
}

// A selection counts from 3 × 3 CSS pixels on.
export function is_valid(rect) {
  return !!rect && rect.w >= 3 && rect.h >= 3;
}

export function intersects(a, b) {
  return !!a && !!b && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

export function inflate(rect, by) {
  return { x: rect.x - by, y: rect.y - by, w: rect.w + 2 * by, h: rect.h + 2 * by };
}

export function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// The rectangle moved by (dx, dy), kept inside the bounds.
export function moved_within(rect, dx, dy, bounds) {
  return {
    x: clamp(rect.x + dx, bounds.x, bounds.x + bounds.w - rect.w),
    y: clamp(rect.y + dy, bounds.y, bounds.y + bounds.h - rect.h),
    w: rect.w,
    h: rect.h,
  };
}

// The rectangle grown (or shrunk) at its right and bottom edges, at least
// 3 px and never past the bounds.
export function resized_within(rect, dw, dh, bounds) {
  return {
    x: rect.x,
    y: rect.y,
    w: clamp(rect.w + dw, 3, bounds.x + bounds.w - rect.x),
    h: clamp(rect.h + dh, 3, bounds.y + bounds.h - rect.y),
  };
}

export function contains(rect, point) {
  return !!rect && !!point && point.x >= rect.x && point.x < rect.x + rect.w
    && point.y >= rect.y && point.y < rect.y + rect.h;
}

export function same_rect(a, b) {
  return !!a && !!b && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
}

// The part of the rectangle inside the bounds (possibly 0 × 0).
export function clip_to(rect, bounds) {
  const x = clamp(rect.x, bounds.x, bounds.x + bounds.w);
  const y = clamp(rect.y, bounds.y, bounds.y + bounds.h);
  return {
    x,
    y,
    w: clamp(rect.x + rect.w, bounds.x, bounds.x + bounds.w) - x,
    h: clamp(rect.y + rect.h, bounds.y, bounds.y + bounds.h) - y,
  };
}

// The rectangle dragged out from `start` to `pointer`: with `square` a square
// of the larger side, with `centred` the start is its centre; kept inside the
// bounds.
export function dragged_rect(start, pointer, { square = false, centred = false } = {}, bounds) {
  let dx = pointer.x - start.x;
  let dy = pointer.y - start.y;
  if (square) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = Math.sign(dx || 1) * side;
    dy = Math.sign(dy || 1) * side;
  }
  const rect = centred
    ? { x: start.x - Math.abs(dx), y: start.y - Math.abs(dy), w: 2 * Math.abs(dx), h: 2 * Math.abs(dy) }
    : { x: Math.min(start.x, start.x + dx), y: Math.min(start.y, start.y + dy), w: Math.abs(dx), h: Math.abs(dy) };
  return clip_to(rect, bounds);
}

// The eight handles in the order a press tries them.
export const handle_order = ['nw', 'ne', 'se', 'sw', 'n', 'e', 's', 'w'];

export function handle_point(rect, name) {
  const x = name.includes('w') ? rect.x : name.includes('e') ? rect.x + rect.w : rect.x + rect.w / 2;
  const y = name.includes('n') ? rect.y : name.includes('s') ? rect.y + rect.h : rect.y + rect.h / 2;
  return { x, y };
}

// The handle within `reach` px of the point, or null.
export function handle_at(rect, point, reach = 8) {
  if (!rect || !point) return null;
  for (const name of handle_order) {
    const p = handle_point(rect, name);
    if (Math.abs(p.x - point.x) <= reach && Math.abs(p.y - point.y) <= reach) return name;
  }
  return null;
}

export const handle_cursors = {
  nw: 'nwse-resize', se: 'nwse-resize', ne: 'nesw-resize', sw: 'nesw-resize',
  n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize',
};

// Resizing from `from` (the selection at the press) by dragging `handle` to
// `pointer`. `current` is the selection before this move: a side keeps its
// place when moving it would leave less than 3 px.
export function resized_by_handle(from, current, handle, pointer, bounds) {
  const right = bounds.x + bounds.w;
  const bottom = bounds.y + bounds.h;
  let l = current.x;
  let t = current.y;
  let r = current.x + current.w;
  let b = current.y + current.h;
  const px = clamp(pointer.x, bounds.x, right);
  const py = clamp(pointer.y, bounds.y, bottom);
  if (handle.includes('w') && r - px >= 3) l = px;
  if (handle.includes('e') && px - l >= 3) r = px;
  if (handle.includes('n') && b - py >= 3) t = py;
  if (handle.includes('s') && py - t >= 3) b = py;
  return { x: l, y: t, w: r - l, h: b - t };
}

// Resizing with Shift: width and height of `from` change by the same amount,
// the travel beyond the grabbed corner (the mean of both axes) or across the
// grabbed edge. Sides opposite the handle stay; along an axis the handle does
// not move, the selection grows about its centre.
export function resized_evenly(from, handle, pointer, bounds) {
  const west = handle.includes('w');
  const east = handle.includes('e');
  const north = handle.includes('n');
  const south = handle.includes('s');
  const right = bounds.x + bounds.w;
  const bottom = bounds.y + bounds.h;
  const out_x = east ? pointer.x - (from.x + from.w) : west ? from.x - pointer.x : null;
  const out_y = south ? pointer.y - (from.y + from.h) : north ? from.y - pointer.y : null;
  let d = out_x !== null && out_y !== null ? (out_x + out_y) / 2 : (out_x ?? out_y);
  const room_x = east ? right - (from.x + from.w) : west ? from.x - bounds.x : bounds.w - from.w;
  const room_y = south ? bottom - (from.y + from.h) : north ? from.y - bounds.y : bounds.h - from.h;
  d = Math.min(d, room_x, room_y);
  d = Math.max(d, 3 - Math.min(from.w, from.h));
  const w = from.w + d;
  const h = from.h + d;
  const x = east ? from.x : west ? from.x + from.w - w : clamp(from.x + from.w / 2 - w / 2, bounds.x, right - w);
  const y = south ? from.y : north ? from.y + from.h - h : clamp(from.y + from.h / 2 - h / 2, bounds.y, bottom - h);
  return { x, y, w, h };
}
