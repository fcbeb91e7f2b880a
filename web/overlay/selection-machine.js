// The selection as a state machine. Every step takes the selection's state
// and an event and answers the next state, or null when the event changes
// nothing; nothing here touches the page, so the steps run without one.
//
// The state carries the page's own field names: phase, mode, selection,
// start, last, pointer, lastPointer, handle, resizeFrom, snap, windowClick
// and pressed (page.state), drag_from, picked_window and moved_by_keys (the
// page). bounds, windows, spaceHeld and lockedElsewhere are read, never set.
//
// `effects` of the next state lists, in order, what the page does once it
// has taken that state:
//   refresh, draw, settle, settle_status  lay out and draw; a selection came
//                                         to rest; announce its size
//   cursor                                 the pointer shape follows the pointer
//   claim, forget_undo                     this overlay takes the capture; the
//                                         undo of a mode switch goes
//   cancel_snap, watch_snap                snapping stops, or asks again once
//                                         the pointer rests
//   ink_move, ink_release, ink_cancel      the drawing tools carry on the drag
//                                         they own; they end it in `selected`
//   deselect_drawing, offer_clear          a press outside the drawings
import {
  contains, dragged_rect, handle_at, handle_cursors, is_valid, moved_within, resized_by_handle, resized_evenly,
  resized_within, same_rect, whole,
} from './geometry.js';
import { window_at } from './windows.js';

// Pointer travel (CSS px) that turns a click on a window or a snap into a drag.
export const click_slop = 4;
export const snapping_modes = new Set(['region', 'burst']);
// Phases that show the selection with its label and toolbar.
export const shown_phases = new Set(['selected', 'moving', 'resizing', 'annotating', 'grabbing']);
// Phases whose drag belongs to the drawing tools.
const ink_phases = new Set(['annotating', 'grabbing']);
const handle_phases = new Set(['selected', 'moving', 'resizing', 'grabbing']);

const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
const to = (state, changes, effects) => ({ ...state, ...changes, effects });

// ---- Questions about a state ----------------------------------------------

// The selection shows (with its label and toolbar) in an area-copying mode.
export function selection_shown(state) {
  return is_valid(state.selection) && shown_phases.has(state.phase)
    && state.mode !== 'scrolling' && state.mode !== 'burst';
}

// A press now lands on a selection at rest: its handles, its inside, the
// drawings over it.
export function on_selection(state) {
  return state.phase === 'selected' && is_valid(state.selection);
}

// The handle of the selection at rest under the point, or null.
export function handle_under(state, point) {
  return on_selection(state) ? handle_at(state.selection, point) : null;
}

// The selection's handles are drawn.
export function handles_shown(state) {
  return is_valid(state.selection) && handle_phases.has(state.phase);
}

// Snapping may still use an answer.
export function snap_wanted(state) {
  return state.phase === 'idle' && snapping_modes.has(state.mode);
}

// The outline under the pointer, {rect, label, revealed}, or null: the
// window there (revealed while nothing is selected yet), the snap, or in
// window mode another window than the one selected. `tool` and
// `has_drawings` are the drawing tools' answers.
export function hover_outline(state, { tool = false, has_drawings = false } = {}) {
  const p = state.pointer;
  const idle_like = state.phase === 'idle' || (state.phase === 'drawing' && state.windowClick);
  if (idle_like && state.mode === 'window') {
    if (!p) return null;
    const w = window_at(state.windows, p);
    return w ? { rect: w.rect, label: w.label, revealed: true }
      : { rect: whole(state.bounds), label: 'Full screen', revealed: true };
  }
  if (idle_like && snapping_modes.has(state.mode) && state.snap) {
    return { rect: state.snap, label: 'Click to select', revealed: false };
  }
  if (state.phase === 'selected' && state.mode === 'window' && !tool && !has_drawings && p) {
    const w = window_at(state.windows, p);
    if (w && !same_rect(w.rect, state.selection)) return { rect: w.rect, label: w.label, revealed: false };
  }
  return null;
}

// The pointer shape at `point`. `picking`: a colour is being picked from
// the picture; `ink_cursor`: the drawing tools' shape there (or null);
// `drawing_selected`, `tool`: the drawing tools' state.
export function cursor_at(state, point, { picking = false, ink_cursor = null, drawing_selected = false, tool = null } = {}) {
  if (picking || !on_selection(state)) return 'crosshair';
  const handle = handle_at(state.selection, point);
  const inside = contains(state.selection, point);
  if (handle) {
    const grip = drawing_selected && ink_cursor && !['crosshair', 'default', 'text'].includes(ink_cursor);
    return grip ? ink_cursor : handle_cursors[handle];
  }
  if (ink_cursor) return ink_cursor;
  if (tool === 'text') return inside ? 'text' : 'default';
  if (tool) return inside ? 'crosshair' : 'default';
  return inside ? 'move' : 'crosshair';
}

// ---- The pointer ------------------------------------------------------------

// A press on the selection at rest that is not the drawing tools': a handle
// resizes, the inside moves, and with drawings the press goes no further.
function press_on_selection(state, point, { tool, drawing_selected, has_drawings }) {
  const sel = state.selection;
  const handle = handle_at(sel, point);
  if (handle) {
    return to(state, { handle, resizeFrom: { ...sel }, drag_from: { ...sel }, phase: 'resizing' }, ['refresh']);
  }
  if (!tool) {
    if (drawing_selected) return to(state, { pressed: false }, ['deselect_drawing', 'refresh']);
    if (contains(sel, point) && state.mode !== 'window') {
      return to(state, { drag_from: { ...sel }, phase: 'moving' }, ['refresh']);
    }
  }
  if (has_drawings) return to(state, { pressed: false }, ['offer_clear', 'refresh']);
  return null;
}

// The left button goes down at `point`. The drawing tools are asked first
// on a selection at rest: `drawing` is 'grip' when they took the press on a
// grip of the selected drawing, 'taken' when they took it otherwise (never
// asked on a handle). `tool`, `drawing_selected` and `has_drawings` are
// their state. Otherwise the press starts a new selection, or a click on
// the window or the snap under it.
export function press(state, { point, drawing = null, tool = false, drawing_selected = false, has_drawings = false }) {
  const s = { ...state, start: point, last: point, pointer: point, pressed: true };
  if (drawing === 'grip') return to(s, { phase: 'grabbing' }, ['refresh']);
  if (drawing === 'taken') return to(s, {}, ['refresh']);
  if (on_selection(s)) {
    const taken = press_on_selection(s, point, { tool, drawing_selected, has_drawings });
    if (taken) return taken;
  }
  if (s.lockedElsewhere) return to(s, { pressed: false }, []);
  const mode = s.mode === 'full' ? 'region' : s.mode;
  const snap = s.snap && !contains(s.snap, point) ? null : s.snap;
  const windowClick = mode === 'window' || (snapping_modes.has(mode) && !!snap);
  return to(s, {
    mode,
    snap,
    windowClick,
    selection: windowClick ? s.selection : null,
    picked_window: windowClick ? s.picked_window : null,
    phase: 'drawing',
  }, ['claim', 'forget_undo', 'cancel_snap', 'refresh']);
}

// A drag step while drawing out a selection: past the click slop a window or
// snap click becomes a drawn region; Space held moves the rectangle instead.
function drawn(state, point, { shift, alt }) {
  let s = state;
  if (s.windowClick) {
    if (distance(point, s.start) < click_slop) return {};
    s = {
      ...s, windowClick: false, snap: null, selection: null, picked_window: null,
      mode: s.mode === 'window' ? 'region' : s.mode,
    };
  }
  if (s.spaceHeld && s.selection) {
    const moved = moved_within(s.selection, point.x - s.last.x, point.y - s.last.y, s.bounds);
    const start = { x: s.start.x + moved.x - s.selection.x, y: s.start.y + moved.y - s.selection.y };
    return { ...s, start, selection: moved };
  }
  return { ...s, selection: dragged_rect(s.start, point, { square: shift, centred: alt }, s.bounds) };
}

// The pointer moves to `point`; `shift` and `alt` are the modifier keys held.
// While pressed it drags; otherwise it hovers, and snapping follows it.
export function move(state, { point, shift = false, alt = false }) {
  if (!state.pressed) {
    const s = { ...state, pointer: point };
    if (!snap_wanted(s)) return to(s, {}, ['cursor', 'draw']);
    const snap = s.snap && !contains(s.snap, point) ? null : s.snap;
    return to(s, { snap }, ['cursor', 'watch_snap', 'draw']);
  }
  const s = { ...state, pointer: point };
  let changes = {};
  const effects = [];
  switch (s.phase) {
    case 'drawing':
      changes = drawn(s, point, { shift, alt });
      break;
    case 'resizing':
      changes.selection = shift
        ? resized_evenly(s.resizeFrom, s.handle, point, s.bounds)
        : resized_by_handle(s.resizeFrom, s.selection, s.handle, point, s.bounds);
      break;
    case 'moving':
      changes.selection = moved_within(s.drag_from, point.x - s.start.x, point.y - s.start.y, s.bounds);
      break;
    case 'annotating':
    case 'grabbing':
      effects.push('ink_move');
      break;
    default:
  }
  return to(s, { ...changes, last: point }, [...effects, 'refresh']);
}

// The left button comes up at `point`: a drawn selection, a window or snap
// click, a move or a resize comes to rest.
export function release(state, { point }) {
  if (!state.pressed) return null;
  const s = { ...state, pressed: false, pointer: point };
  switch (s.phase) {
    case 'drawing': {
      if (s.windowClick) {
        const snapped = snapping_modes.has(s.mode) && s.snap;
        const w = snapped ? null : window_at(s.windows, point);
        const selection = snapped ? { ...s.snap } : w ? { ...w.rect } : whole(s.bounds);
        return to(s, { windowClick: false, selection, picked_window: w, snap: null, phase: 'selected' },
          ['settle', 'cursor']);
      }
      if (is_valid(s.selection)) return to(s, { phase: 'selected' }, ['settle', 'cursor']);
      return to(s, { selection: null, phase: 'idle' }, ['refresh', 'settle_status', 'cursor']);
    }
    case 'moving':
    case 'resizing': {
      const moved = !same_rect(s.drag_from, s.selection);
      return to(s, { drag_from: null, resizeFrom: null, handle: null, phase: 'selected' },
        [moved ? 'settle' : 'refresh', 'cursor']);
    }
    case 'annotating':
    case 'grabbing':
      return to(s, {}, ['ink_release', 'refresh', 'cursor']);
    default:
      return to(s, {}, ['refresh', 'cursor']);
  }
}

// The pointer leaves the picture while nothing is pressed or selected.
export function leave(state) {
  if (state.pressed || state.phase !== 'idle') return null;
  const lastPointer = state.pointer ?? state.lastPointer;
  return to(state, { lastPointer, pointer: null }, ['cancel_snap', 'draw']);
}

// The back end's answer to a snap question: kept while it holds the pointer.
export function snapped(state, { rect }) {
  if (!snap_wanted(state) || !contains(rect, state.pointer)) return null;
  return to(state, { snap: rect }, ['draw']);
}

// ---- Ending a drag early ----------------------------------------------------------

// A drag of the selection or of a drawing ends where it began; a selection
// being drawn goes.
export function cancel(state) {
  const s = { ...state, pressed: false, drag_from: null, resizeFrom: null, handle: null };
  if (ink_phases.has(state.phase)) return to(s, {}, ['ink_cancel', 'refresh']);
  const before = state.drag_from ?? state.resizeFrom;
  const changes = {};
  if ((state.phase === 'moving' || state.phase === 'resizing') && before) changes.selection = before;
  if (state.phase === 'drawing') {
    changes.selection = null;
    changes.phase = 'idle';
  } else if (state.phase !== 'idle') {
    changes.phase = 'selected';
  }
  return to(s, changes, ['refresh']);
}

// Escape during a gesture: the selection being drawn goes, a drag is
// cancelled. Null when no gesture is under way.
export function escape(state) {
  if (state.phase === 'drawing') {
    return to(state, { pressed: false, selection: null, start: null, windowClick: null, phase: 'idle' },
      ['refresh', 'settle_status']);
  }
  if (['moving', 'resizing', 'annotating', 'grabbing'].includes(state.phase)) return cancel(state);
  return null;
}

// ---- The keyboard -------------------------------------------------------------

// Ctrl+A: the whole display.
export function select_all(state) {
  return to(state, { picked_window: null, selection: whole(state.bounds), phase: 'selected' },
    state.phase === 'idle' ? ['claim', 'settle'] : ['settle']);
}

// An arrow key moves the selection by (dx, dy), inside the display.
export function nudge(state, { dx, dy }) {
  if (!state.selection) return null;
  return to(state, { selection: moved_within(state.selection, dx, dy, state.bounds), moved_by_keys: true },
    ['refresh']);
}

// Alt and an arrow key grow or shrink the selection at its right and bottom
// edges; a window or the full display becomes a region.
export function resize_by(state, { dw, dh }) {
  if (!state.selection) return null;
  const mode = state.mode === 'window' || state.mode === 'full' ? 'region' : state.mode;
  return to(state, { mode, selection: resized_within(state.selection, dw, dh, state.bounds), moved_by_keys: true },
    ['refresh']);
}

// The arrow key comes up: a selection the keys moved comes to rest.
export function arrows_released(state) {
  if (!state.moved_by_keys) return null;
  return to(state, { moved_by_keys: false }, ['settle']);
}

// ---- The size panel ---------------------------------------------------------------

// The size panel opens. Without a selection shown, an idle page selects
// `area` (the panel's starting size) in region mode, or in scrolling and
// burst mode as they are. Null when the panel may not open.
export function size_opened(state, { area }) {
  if (state.lockedElsewhere) return null;
  if (selection_shown(state)) return to(state, {}, ['refresh']);
  if (state.phase !== 'idle') return null;
  const mode = state.mode !== 'scrolling' && state.mode !== 'burst' ? 'region' : state.mode;
  return to(state, { selection: area, mode, picked_window: null, phase: 'selected' }, ['claim', 'refresh']);
}

// The size panel sets `area` as the selection; a window or the full display
// becomes a region.
export function sized(state, { area }) {
  const mode = state.mode === 'window' || state.mode === 'full' ? 'region' : state.mode;
  return to(state, { mode, picked_window: null, selection: area, phase: 'selected' }, ['refresh']);
}

// The size panel is cancelled: the selection, mode and window from before
// it opened come back.
export function size_restored(state, { before }) {
  const { mode, selection, phase, picked_window } = before;
  return to(state, { mode, selection, phase, picked_window }, ['refresh']);
}
