// Selecting on the overlay: the pointer's state machine over the picture
// (drawing out, moving and resizing the selection, handing presses to the
// drawing tools), window picking and snapping, the size panel and the loupe.
import { invoke } from '../shared/t.js';
import {
  contains, dragged_rect, frame_scale, handle_at, handle_cursors, is_valid, moved_within, resized_by_handle,
  resized_evenly, same_rect, to_region, whole,
} from './geometry.js';
import { selection_label } from './canvas.js';
import { hex_at, pixel_under } from './loupe.js';
import { createSize, startArea } from './size-panel.js';
import { create_snapper } from './snap.js';
import { fetch_windows, window_at } from './windows.js';

const click_slop = 4;
const copied_ms = 1200;
const snapping_modes = new Set(['region', 'burst']);

const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

function message_of(failure) {
  if (typeof failure === 'string') return failure;
  return failure?.message ? String(failure.message) : String(failure);
}

export function install_selection(page) {
  const s = page.state;
  const f = page.features;
  const canvas = page.canvas;
  const ink = () => page.ink_pointer;
  let pressed = false; // a left-button press on the picture is in progress
  let offered_clear = -1; // the capture that was offered "Clear and select again"
  let size_opened_from = null;

  const snapper = create_snapper({
    scale: () => frame_scale(s),
    wanted: () => s.phase === 'idle' && snapping_modes.has(s.mode),
    found: (rect) => {
      if (!contains(rect, s.pointer)) return;
      s.snap = rect;
      page.request_draw();
    },
  });

  // ---- The size panel and its button over the size label ----------------

  const size_button = document.createElement('button');
  size_button.type = 'button';
  size_button.className = 'size-button';
  size_button.setAttribute('aria-label', 'Selection size');
  size_button.dataset.tip = 'Set an exact size';
  size_button.dataset.key = 'S';
  size_button.hidden = true;
  const size_panel = document.createElement('div');
  document.body.append(size_button, size_panel);
  const size = createSize({
    panel: size_panel,
    button: size_button,
    selection: () => s.selection,
    bounds: () => s.bounds,
    scale: () => frame_scale(s),
    physical: (rect) => to_region(rect, frame_scale(s)),
    set: (area, restoring) => {
      if (restoring) {
        const before = size_opened_from;
        s.mode = before.mode;
        s.selection = before.selection;
        s.phase = before.phase;
        page.picked_window = before.picked_window;
      } else {
        if (s.mode === 'window' || s.mode === 'full') s.mode = 'region';
        page.picked_window = null;
        s.selection = area;
        s.phase = 'selected';
      }
      page.refresh();
      // The focus may come back to the button at once: it must already
      // stand over the label of the selection put back.
      if (restoring) place_size_button();
    },
    done: (changed) => {
      if (changed || size_opened_from?.phase === 'idle') page.settle();
      else page.refresh();
    },
    hints: (list) => {
      page.hint_override = list;
      page.refresh();
    },
  });
  size_button.addEventListener('click', () => open_size_panel());

  function open_size_panel() {
    if (size.isOpen()) {
      size.close('done');
      return;
    }
    if (s.lockedElsewhere) return;
    const before = { mode: s.mode, selection: s.selection, phase: s.phase, picked_window: page.picked_window };
    if (!page.selection_shown()) {
      if (s.phase !== 'idle') return;
      page.claim(false);
      s.selection = startArea(s.bounds, frame_scale(s));
      if (s.mode !== 'scrolling' && s.mode !== 'burst') s.mode = 'region';
      page.picked_window = null;
      s.phase = 'selected';
    }
    size_opened_from = before;
    page.refresh();
    // The panel opens at the size button.
    place_size_button();
    size.open();
  }

  // Puts the size button over the selection's label now, not at the next frame.
  function place_size_button() {
    const v = view();
    v.placed_label(is_valid(s.selection) ? selection_label(canvas.getContext('2d'), s, v).box : null);
  }

  // ---- What the canvas shows ----------------------------------------------

  // The outline under the pointer: a window (revealed while idle) or a snap.
  function hover_outline() {
    const p = s.pointer;
    const idle_like = s.phase === 'idle' || (s.phase === 'drawing' && s.windowClick);
    if (idle_like && s.mode === 'window') {
      if (!p) return null;
      const w = window_at(s.windows, p);
      return w ? { rect: w.rect, label: w.label, revealed: true }
        : { rect: whole(s.bounds), label: 'Full screen', revealed: true };
    }
    if (idle_like && snapping_modes.has(s.mode) && s.snap) {
      return { rect: s.snap, label: 'Click to select', revealed: false };
    }
    if (s.phase === 'selected' && s.mode === 'window' && !f.tool_of() && !f.has_drawings() && p) {
      const w = window_at(s.windows, p);
      if (w && !same_rect(w.rect, s.selection)) return { rect: w.rect, label: w.label, revealed: false };
    }
    return null;
  }

  function loupe_shown() {
    if (!s.frame || !s.pointer) return false;
    if (s.pickingColor) return true;
    return (s.phase === 'idle' || s.phase === 'drawing' || s.phase === 'resizing')
      && s.mode !== 'window' && !hover_outline();
  }

  async function copy_loupe_colour() {
    const at = pixel_under(s.frame, s.pointer, frame_scale(s));
    if (!at) return;
    const id = s.captureId;
    try {
      await invoke('copy_text', { text: hex_at(s.frame, at) });
      if (id !== s.captureId) return;
      s.loupeCopiedUntil = performance.now() + copied_ms;
      page.request_draw();
      setTimeout(() => page.request_draw(), copied_ms + 20);
    } catch (failure) {
      if (id === s.captureId) page.notices.error(message_of(failure));
    }
  }

  // What draw_overlay needs beyond the state.
  function view() {
    const hover = hover_outline();
    const handles = is_valid(s.selection)
      && ['selected', 'moving', 'resizing', 'grabbing'].includes(s.phase);
    const toolbar = f.toolbar_rect();
    return {
      hover,
      handles,
      window_label: s.mode === 'window' ? page.picked_window?.label ?? null : null,
      avoid: [toolbar, ...(page.mode_bar?.cards() ?? [])].filter(Boolean),
      crosshair: (s.phase === 'idle' || s.phase === 'drawing') && !hover && s.mode !== 'window',
      loupe: loupe_shown(),
      copied: performance.now() < s.loupeCopiedUntil,
      draw_more: (g, state) => f.draw(g, state),
      placed_label: (rect) => {
        const show = !!rect && s.phase === 'selected' && is_valid(s.selection);
        size_button.hidden = !show;
        if (!show) return;
        size_button.style.left = `${rect.x}px`;
        size_button.style.top = `${rect.y}px`;
        size_button.style.width = `${rect.w}px`;
        size_button.style.height = `${rect.h}px`;
      },
    };
  }

  // ---- Pointer shape --------------------------------------------------------

  function cursor_at(p) {
    if (s.pickingColor || s.phase !== 'selected' || !is_valid(s.selection)) return 'crosshair';
    const from_ink = ink().cursor(p);
    const handle = handle_at(s.selection, p);
    const inside = contains(s.selection, p);
    if (handle) {
      const grip = f.selected_drawing() && from_ink && !['crosshair', 'default', 'text'].includes(from_ink);
      return grip ? from_ink : handle_cursors[handle];
    }
    if (from_ink) return from_ink;
    const tool = f.tool_of();
    if (tool === 'text') return inside ? 'text' : 'default';
    if (tool) return inside ? 'crosshair' : 'default';
    return inside ? 'move' : 'crosshair';
  }

  // ---- Press, move, release -------------------------------------------------

  const point_of = (e) => ({ x: e.clientX, y: e.clientY });

  function pick_colour(p) {
    const at = pixel_under(s.frame, p, frame_scale(s));
    s.pickingColor = false;
    if (at) f.use_picked_colour(hex_at(s.frame, at));
    page.refresh();
  }

  function offer_clear() {
    if (offered_clear === s.captureId) return;
    offered_clear = s.captureId;
    page.notices.show({
      text: 'Your drawings stay with this area.',
      action: { label: 'Clear and select again', run: () => f.clear_all_drawings() },
    });
  }

  // Steps on a shown selection; answers whether the press was taken.
  function press_on_selection(p, e, was_editing) {
    const sel = s.selection;
    if (ink().press_grip(p, e)) {
      if (s.phase === 'selected') s.phase = 'grabbing';
      return true;
    }
    const handle = handle_at(sel, p);
    if (handle) {
      s.handle = handle;
      s.resizeFrom = { ...sel };
      page.drag_from = { ...sel };
      s.phase = 'resizing';
      return true;
    }
    if (ink().press(p, e, was_editing)) return true;
    if (!f.tool_of()) {
      if (f.selected_drawing()) {
        f.deselect_drawing();
        pressed = false;
        return true;
      }
      if (contains(sel, p) && s.mode !== 'window') {
        page.drag_from = { ...sel };
        s.phase = 'moving';
        return true;
      }
    }
    if (f.has_drawings()) {
      offer_clear();
      pressed = false;
      return true;
    }
    return false;
  }

  function on_press(e) {
    if (e.button !== 0 || page.alert_showing()) return;
    const p = point_of(e);
    if (s.pickingColor) {
      pick_colour(p);
      return;
    }
    if (size.isOpen()) {
      size.close('done');
      return;
    }
    f.close_popovers();
    const was_editing = f.editing_text();
    f.commit_text();
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // A synthetic press has no pointer to capture.
    }
    s.start = p;
    s.last = p;
    s.pointer = p;
    pressed = true;
    if (s.phase === 'selected' && is_valid(s.selection) && press_on_selection(p, e, was_editing)) {
      page.refresh();
      return;
    }
    if (s.lockedElsewhere) {
      pressed = false;
      return;
    }
    page.claim(false);
    page.undo_snapshot = null;
    if (s.mode === 'full') s.mode = 'region';
    if (s.snap && !contains(s.snap, p)) s.snap = null;
    s.windowClick = s.mode === 'window' || (snapping_modes.has(s.mode) && !!s.snap);
    if (!s.windowClick) {
      s.selection = null;
      page.picked_window = null;
    }
    snapper.cancel();
    s.phase = 'drawing';
    page.refresh();
  }

  function drag_to(p, e) {
    switch (s.phase) {
      case 'drawing': {
        if (s.windowClick) {
          if (distance(p, s.start) < click_slop) return;
          s.windowClick = false;
          s.snap = null;
          s.selection = null;
          page.picked_window = null;
          if (s.mode === 'window') s.mode = 'region';
        }
        if (s.spaceHeld && s.selection) {
          const moved = moved_within(s.selection, p.x - s.last.x, p.y - s.last.y, s.bounds);
          s.start = { x: s.start.x + moved.x - s.selection.x, y: s.start.y + moved.y - s.selection.y };
          s.selection = moved;
        } else {
          s.selection = dragged_rect(s.start, p, { square: e.shiftKey, centred: e.altKey }, s.bounds);
        }
        break;
      }
      case 'resizing':
        s.selection = e.shiftKey
          ? resized_evenly(s.resizeFrom, s.handle, p, s.bounds)
          : resized_by_handle(s.resizeFrom, s.selection, s.handle, p, s.bounds);
        break;
      case 'moving':
        s.selection = moved_within(page.drag_from, p.x - s.start.x, p.y - s.start.y, s.bounds);
        break;
      case 'annotating':
      case 'grabbing':
        ink().move(p, e);
        break;
      default:
        return;
    }
  }

  function on_move(e) {
    const p = point_of(e);
    s.pointer = p;
    if (pressed) {
      drag_to(p, e);
      s.last = p;
      page.refresh();
      return;
    }
    canvas.style.cursor = cursor_at(p);
    if (s.phase === 'idle' && snapping_modes.has(s.mode)) {
      if (s.snap && !contains(s.snap, p)) s.snap = null;
      snapper.moved(p);
    }
    page.request_draw();
  }

  function on_release(e) {
    if (e.button !== 0 || !pressed) return;
    pressed = false;
    try {
      canvas.releasePointerCapture(e.pointerId);
    } catch {
      // Nothing was captured.
    }
    const p = point_of(e);
    s.pointer = p;
    switch (s.phase) {
      case 'drawing':
        if (s.windowClick) {
          s.windowClick = false;
          if (snapping_modes.has(s.mode) && s.snap) {
            s.selection = { ...s.snap };
            page.picked_window = null;
          } else {
            const w = window_at(s.windows, p);
            page.picked_window = w;
            s.selection = w ? { ...w.rect } : whole(s.bounds);
          }
          s.snap = null;
          s.phase = 'selected';
          page.settle();
        } else if (is_valid(s.selection)) {
          s.phase = 'selected';
          page.settle();
        } else {
          s.selection = null;
          s.phase = 'idle';
          page.refresh();
          page.settle_status();
        }
        break;
      case 'moving':
      case 'resizing': {
        const moved = !same_rect(page.drag_from, s.selection);
        page.drag_from = null;
        s.resizeFrom = null;
        s.handle = null;
        s.phase = 'selected';
        if (moved) page.settle();
        else page.refresh();
        break;
      }
      case 'annotating':
      case 'grabbing':
        ink().release(p, e);
        s.phase = 'selected';
        page.refresh();
        break;
      default:
        page.refresh();
    }
    canvas.style.cursor = cursor_at(p);
  }

  canvas.addEventListener('pointerdown', on_press);
  canvas.addEventListener('pointermove', on_move);
  canvas.addEventListener('pointerup', on_release);
  canvas.addEventListener('pointercancel', (e) => {
    if (!pressed) return;
    pressed = false;
    page.cancel_drag();
    void e;
  });
  canvas.addEventListener('dblclick', (e) => {
    if (s.phase === 'selected' && !f.tool_of()) {
      if (ink().double_click(point_of(e))) page.refresh();
    }
  });
  canvas.addEventListener('pointerleave', () => {
    if (pressed || s.phase !== 'idle') return;
    if (s.pointer) s.lastPointer = s.pointer;
    s.pointer = null;
    snapper.cancel();
    page.request_draw();
  });

  // ---- The window list ---------------------------------------------------------

  async function after_frame(id) {
    const list = await fetch_windows(s.bounds);
    if (id !== s.captureId) return;
    s.windows = list;
    if (s.phase === 'idle' && s.mode === 'window') {
      if (list.length > 0) page.mode_bar.select_window(page.mode_bar.window_to_pick());
      else s.mode = 'region';
    }
    page.refresh();
  }

  page.selection_tools = {
    view,
    hover_outline,
    size_panel: size,
    size_button,
    end_press: () => {
      pressed = false;
    },
    reset: () => {
      pressed = false;
      offered_clear = -1;
      snapper.cancel();
      size.close('drop');
      size_button.hidden = true;
    },
  };
  f.loupe_shown = loupe_shown;
  f.copy_loupe_colour = copy_loupe_colour;
  f.open_size_panel = open_size_panel;
  f.after_frame = after_frame;
}
