// The windows on the overlay's display, as `list_windows` tells them: their
// rectangles in CSS pixels of the page and the labels the page shows. The
// selection tools ask for the list (selection.js); this module only reads it.
import { contains } from './geometry.js';

// The application name, else the title, else "Window"; long labels are cut
// to 31 characters and "…".
export function window_label(app, title) {
  const text = (typeof app === 'string' && app !== '' ? app : typeof title === 'string' && title !== '' ? title : '')
    || 'Window';
  const chars = [...text];
  return chars.length > 32 ? `${chars.slice(0, 31).join('')}…` : text;
}

// The answer {windows, displayWidth} as entries {rect, app, title, label} in
// CSS pixels of a page `bounds` wide; anything unreadable is left out.
export function window_entries(answer, bounds) {
  const list = Array.isArray(answer?.windows) ? answer.windows : [];
  const display_width = Number(answer?.displayWidth);
  if (!(display_width > 0)) return [];
  const f = bounds.w / display_width;
  const out = [];
  for (const w of list) {
    if (![w?.x, w?.y, w?.w, w?.h].every(Number.isFinite) || w.w <= 0 || w.h <= 0) continue;
    out.push({
      rect: { x: bounds.x + w.x * f, y: bounds.y + w.y * f, w: w.w * f, h: w.h * f },
      app: typeof w.app === 'string' ? w.app : '',
      title: typeof w.title === 'string' ? w.title : '',
      label: window_label(w.app, w.title),
    });
  }
  return out;
}

// The first window (front to back) whose rectangle holds the point.
export function window_at(windows, point) {
  if (!point) return null;
  return windows.find((w) => contains(w.rect, point)) ?? null;
}
