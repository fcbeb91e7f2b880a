// Selecting on the overlay, as the page wires it: the picture's pointer
// events, the arrow keys and the snapping answers go through the selection's
// state machine (selection-machine.js), and this layer carries out what each
// step asks of the page. Also here: handing presses to the drawing tools,
// the window list, the size panel with its button, and the loupe.
import { failure_text, invoke } from '../shared/bridge.js';
import { frame_scale, is_valid, to_region } from './geometry.js';
import { selection_label } from './canvas.js';
import { loupe_span, pixel_under } from './loupe.js';
import * as machine from './selection-machine.js';
import { createSize, startArea } from './size-panel.js';
import { create_snapper } from './snap.js';
import { window_entries } from './windows.js';

const copied_ms = 1200;

// Fields of the machine's state that the page keeps in page.state and that
// a step may change; the page keeps drag_from, picked_window and
// moved_by_keys itself.
const state_fields = [
  'phase', 'mode', 'selection', 'start', 'last', 'pointer', 'lastPointer', 'handle', 'resizeFrom', 'snap',
  'windowClick', 'pressed',
];
const page_fields = ['drag_from', 'picked_window', 'moved_by_keys'];
// Read by the machine, never changed by it.
const context_fields = ['bounds', 'windows', 'spaceHeld', 'lockedElsewhere'];

// The machine's state as the page holds it now.
function read_selection(page) {
  const state = {};
  for (const key of [...state_fields, ...context_fields]) state[key] = page.state[key];
  for (const key of page_fields) state[key] = page[key];
  return state;
}

function write_selection(page, next) {
  for (const key of state_fields) page.state[key] = next[key];
  for (const key of page_fields) page[key] = next[key];
}

// What each effect of a step does on the page. `tools` is the record
// install_selection builds; `event` the event of the step.
const effects = {
  refresh: (tools) => tools.page.refresh(),
  // Only the pointer (or the snap under it) moved: nothing to draw again
  // unless something drawn follows the pointer, now or in the last drawing.
  draw: (tools) => {
    if (tools.page.pointer_drawn || view(tools).follows_pointer) tools.page.request_draw();
  },
  settle: (tools) => tools.page.settle(),
  settle_status: (tools) => tools.page.settle_status(),
  cursor: (tools) => {
    tools.page.canvas.style.cursor = cursor_for(tools, tools.page.state.pointer);
  },
  claim: (tools) => tools.page.claim(false),
  forget_undo: (tools) => {
    tools.page.undo_snapshot = null;
  },
  cancel_snap: (tools) => tools.snapper.cancel(),
  watch_snap: (tools) => tools.snapper.moved(tools.page.state.pointer),
  ink_move: (tools, event) => tools.page.ink_pointer.move(event.point, event.source),
  ink_release: (tools, event) => tools.page.ink_pointer.release(event.point, event.source),
  ink_cancel: (tools) => tools.page.ink_pointer.cancel_drag(),
  deselect_drawing: (tools) => tools.page.features.deselect_drawing(),
  offer_clear: (tools) => offer_clear(tools),
};

// Feeds one event to the machine: the page takes the next state, then
// carries out its effects in order. Answers whether the step changed
// anything.
export function step(tools, transition, event = {}) {
  const next = transition(read_selection(tools.page), event);
  if (!next) return false;
  write_selection(tools.page, next);
  for (const name of next.effects) effects[name](tools, event);
  return true;
}

// ---- What the canvas shows ----------------------------------------------

function hover_outline(tools) {
  const f = tools.page.features;
  return machine.hover_outline(read_selection(tools.page), { tool: f.tool_of(), has_drawings: f.has_drawings() });
}

function loupe_shown(tools) {
  const s = tools.page.state;
  if (!s.frame || !s.pointer) return false;
  if (s.pickingColor) return true;
  return (s.phase === 'idle' || s.phase === 'drawing' || s.phase === 'resizing')
    && s.mode !== 'window' && !hover_outline(tools);
}

// C over the loupe: the colour of the exact pixel under the pointer, asked
// for when the page does not have it yet.
async function copy_loupe_colour(tools) {
  const { page } = tools;
  const s = page.state;
  const at = pixel_under(s.frame, s.pointer, frame_scale(s));
  if (!at) return;
  const id = s.captureId;
  try {
    const hex = await page.frame_pixels.hex_of(at);
    if (!hex || id !== s.captureId) return;
    await invoke('copy_text', { text: hex });
    if (id !== s.captureId) return;
    s.loupeCopiedUntil = performance.now() + copied_ms;
    page.request_draw();
    setTimeout(() => page.request_draw(), copied_ms + 20);
  } catch (failure) {
    if (id === s.captureId) page.notices.error(failure_text(failure));
  }
}

// What draw_overlay needs beyond the state.
function view(tools) {
  const { page, size_button } = tools;
  const s = page.state;
  const f = page.features;
  const hover = hover_outline(tools);
  const toolbar = f.toolbar_rect();
  const crosshair = (s.phase === 'idle' || s.phase === 'drawing') && !hover && s.mode !== 'window';
  const loupe = loupe_shown(tools);
  // The loupe's pixels come in tiles around the pointer.
  if (loupe) page.frame_pixels.want(pixel_under(s.frame, s.pointer, frame_scale(s)), loupe_span);
  return {
    hover,
    handles: machine.handles_shown(s),
    window_label: s.mode === 'window' ? page.picked_window?.label ?? null : null,
    avoid: [toolbar, ...(page.mode_bar?.cards() ?? [])].filter(Boolean),
    crosshair,
    loupe,
    follows_pointer: !!hover || loupe || (crosshair && !!s.pointer),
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

function cursor_for(tools, point) {
  const { page } = tools;
  const f = page.features;
  const state = read_selection(page);
  const picking = page.state.pickingColor;
  return machine.cursor_at(state, point, {
    picking,
    ink_cursor: !picking && machine.on_selection(state) ? page.ink_pointer.cursor(point) : null,
    drawing_selected: !!f.selected_drawing(),
    tool: f.tool_of(),
  });
}

// ---- The size panel and its button over the size label ----------------

function open_size_panel(tools) {
  const { page, size } = tools;
  const s = page.state;
  if (size.isOpen()) {
    size.close('done');
    return;
  }
  const before = { mode: s.mode, selection: s.selection, phase: s.phase, picked_window: page.picked_window };
  if (!step(tools, machine.size_opened, { area: startArea(s.bounds, frame_scale(s)) })) return;
  tools.size_opened_from = before;
  // The panel opens at the size button.
  place_size_button(tools);
  size.open();
}

// Puts the size button over the selection's label now, not at the next frame.
function place_size_button(tools) {
  const { page } = tools;
  const v = view(tools);
  v.placed_label(is_valid(page.state.selection) ? selection_label(page.canvas.getContext('2d'), page.state, v).box : null);
}

function build_size_panel(tools) {
  const { page } = tools;
  const s = page.state;
  const size_button = document.createElement('button');
  size_button.type = 'button';
  size_button.className = 'size-button';
  size_button.setAttribute('aria-label', 'Selection size');
  size_button.dataset.tip = 'Set an exact size';
  size_button.dataset.key = 'S';
  size_button.hidden = true;
  const size_panel = document.createElement('div');
  document.body.append(size_button, size_panel);
  tools.size_button = size_button;
  tools.size = createSize({
    panel: size_panel,
    button: size_button,
    selection: () => s.selection,
    bounds: () => s.bounds,
    scale: () => frame_scale(s),
    physical: (rect) => to_region(rect, frame_scale(s)),
    set: (area, restoring) => {
      if (restoring) {
        step(tools, machine.size_restored, { before: tools.size_opened_from });
        // The focus may come back to the button at once: it must already
        // stand over the label of the selection put back.
        place_size_button(tools);
      } else {
        step(tools, machine.sized, { area });
      }
    },
    done: (changed) => {
      if (changed || tools.size_opened_from?.phase === 'idle') page.settle();
      else page.refresh();
    },
    hints: (list) => {
      page.hint_override = list;
      page.refresh();
    },
  });
  size_button.addEventListener('click', () => open_size_panel(tools));
}

// ---- Press, move, release -------------------------------------------------

const point_of = (e) => ({ x: e.clientX, y: e.clientY });

// A click while picking: the exact pixel's colour becomes the custom colour
// (asked for when the page does not have it yet).
function pick_colour(tools, p) {
  const { page } = tools;
  const s = page.state;
  const at = pixel_under(s.frame, p, frame_scale(s));
  s.pickingColor = false;
  page.refresh();
  if (!at) return;
  const id = s.captureId;
  page.frame_pixels.hex_of(at).then((hex) => {
    if (hex && id === s.captureId) page.features.use_picked_colour(hex);
  }, (failure) => {
    if (id === s.captureId) page.notices.error(failure_text(failure));
  });
}

function offer_clear(tools) {
  const { page } = tools;
  if (tools.offered_clear === page.state.captureId) return;
  tools.offered_clear = page.state.captureId;
  page.notices.show({
    text: 'Your drawings stay with this area.',
    action: { label: 'Clear and select again', run: () => page.features.clear_all_drawings() },
  });
}

// On a selection at rest the drawing tools have the press first: a grip of
// the selected drawing, then (off the handles) a tool or a drawing. Answers
// how they took it, as machine.press wants it.
function drawing_press(tools, p, e, was_editing) {
  const { page } = tools;
  const state = read_selection(page);
  if (!machine.on_selection(state)) return null;
  if (page.ink_pointer.press_grip(p, e)) return 'grip';
  if (!machine.handle_under(state, p) && page.ink_pointer.press(p, e, was_editing)) return 'taken';
  return null;
}

function on_press(tools, e) {
  const { page } = tools;
  const f = page.features;
  if (e.button !== 0 || page.alert_showing()) return;
  const p = point_of(e);
  if (page.state.pickingColor) {
    pick_colour(tools, p);
    return;
  }
  if (tools.size.isOpen()) {
    tools.size.close('done');
    return;
  }
  f.close_popovers();
  const was_editing = f.editing_text();
  f.commit_text();
  try {
    page.canvas.setPointerCapture(e.pointerId);
  } catch {
    // A synthetic press has no pointer to capture.
  }
  const drawing = drawing_press(tools, p, e, was_editing);
  step(tools, machine.press, {
    point: p,
    drawing,
    tool: !!f.tool_of(),
    drawing_selected: !!f.selected_drawing(),
    has_drawings: f.has_drawings(),
  });
}

function on_move(tools, e) {
  step(tools, machine.move, { point: point_of(e), shift: e.shiftKey, alt: e.altKey, source: e });
}

function on_release(tools, e) {
  if (e.button !== 0 || !tools.page.state.pressed) return;
  try {
    tools.page.canvas.releasePointerCapture(e.pointerId);
  } catch {
    // Nothing was captured.
  }
  step(tools, machine.release, { point: point_of(e), source: e });
}

function wire_canvas(tools) {
  const { page } = tools;
  const canvas = page.canvas;
  canvas.addEventListener('pointerdown', (e) => on_press(tools, e));
  canvas.addEventListener('pointermove', (e) => on_move(tools, e));
  canvas.addEventListener('pointerup', (e) => on_release(tools, e));
  canvas.addEventListener('pointercancel', () => {
    if (page.state.pressed) page.cancel_drag();
  });
  canvas.addEventListener('dblclick', (e) => {
    if (page.state.phase === 'selected' && !page.features.tool_of()) {
      if (page.ink_pointer.double_click(point_of(e))) page.refresh();
    }
  });
  canvas.addEventListener('pointerleave', () => step(tools, machine.leave));
}

// ---- The window list ---------------------------------------------------------

// The list for this capture; a failure counts as no windows.
async function fetch_windows(bounds) {
  try {
    return window_entries(await invoke('list_windows'), bounds);
  } catch {
    return [];
  }
}

async function after_frame(tools, id) {
  const { page } = tools;
  const s = page.state;
  const list = await fetch_windows(s.bounds);
  if (id !== s.captureId) return;
  s.windows = list;
  if (s.phase === 'idle' && s.mode === 'window') {
    if (list.length > 0) page.mode_bar.select_window(page.mode_bar.window_to_pick());
    else s.mode = 'region';
  }
  page.refresh();
}

// ---- The page's table ----------------------------------------------------------

export function install_selection(page) {
  const f = page.features;
  const tools = {
    page,
    snapper: null,
    size: null,
    size_button: null,
    // The capture that was offered "Clear and select again".
    offered_clear: -1,
    // The selection, mode and window when the size panel opened.
    size_opened_from: null,
  };
  tools.snapper = create_snapper({
    scale: () => frame_scale(page.state),
    wanted: () => machine.snap_wanted(page.state),
    found: (rect) => step(tools, machine.snapped, { rect }),
  });
  build_size_panel(tools);
  wire_canvas(tools);

  page.selection_tools = {
    view: () => view(tools),
    size_panel: tools.size,
    size_button: tools.size_button,
    step: (transition, event) => step(tools, transition, event),
    reset: () => {
      tools.offered_clear = -1;
      tools.snapper.cancel();
      tools.size.close('drop');
      tools.size_button.hidden = true;
    },
  };
  f.loupe_shown = () => loupe_shown(tools);
  f.copy_loupe_colour = () => copy_loupe_colour(tools);
  f.open_size_panel = () => open_size_panel(tools);
  f.after_frame = (id) => after_frame(tools, id);
}
