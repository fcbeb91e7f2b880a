// Rectangles of the overlay page: CSS pixels of the window, and the physical
// pixels of the frozen frame that the back end's commands take.

// Physical pixels per CSS pixel: the frame's width over the page's, or the
// device pixel ratio until the frame has arrived.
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
