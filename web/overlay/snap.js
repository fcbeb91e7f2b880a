// Snapping: once the pointer has rested for 60 ms the back end is asked for
// the element under it (`snap_at`, physical pixels). Only the answer to the
// latest question counts, and only while the page still waits for one.
import { invoke } from '../shared/bridge.js';

export const snap_rest_ms = 60;

// `wanted()` says whether an answer may still be used; `found(rect)` gets the
// rectangle in CSS pixels (the caller keeps it when it holds the pointer).
export function create_snapper({ scale, wanted, found }) {
  let timer = null;
  let asked = 0;

  function cancel() {
    clearTimeout(timer);
    timer = null;
    asked += 1;
  }

  // The pointer moved to `point` (CSS pixels).
  function moved(point) {
    cancel();
    const ticket = asked;
    timer = setTimeout(async () => {
      timer = null;
      const k = scale();
      let rect = null;
      try {
        rect = await invoke('snap_at', { x: Math.round(point.x * k), y: Math.round(point.y * k) });
      } catch {
        rect = null;
      }
      if (ticket !== asked || !wanted()) return;
      if (!rect || ![rect.x, rect.y, rect.w, rect.h].every(Number.isFinite) || rect.w <= 0 || rect.h <= 0) return;
      found({ x: rect.x / k, y: rect.y / k, w: rect.w / k, h: rect.h / k });
    }, snap_rest_ms);
  }

  return { moved, cancel };
}
