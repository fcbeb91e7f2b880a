// The overlay page: one per overlay window, alive for the whole process.
// Each capture re-initialises it: it hears of the capture (capture:ready or
// pending_capture), lets the user work at once, and ends with a copy, a
// cancel, or the back end closing it. The picture itself is drawn beneath the
// page by the window; the page dims it and draws over it, and takes the
// frame's pixels only where something needs them (frame-pixels.js).
import { failure_text, invoke, listen } from '../shared/bridge.js';
import { apply_look } from '../shared/look.js';
import { create_alert } from './alert.js';
import { draw_overlay, release_canvas } from './canvas.js';
import { install_drawing } from './drawing.js';
import { default_features } from './features.js';
import { create_frame_pixels, frame_of_capture, unreadable_frame_failure } from './frame-pixels.js';
import { frame_scale, is_valid, to_region, whole } from './geometry.js';
import { choose_hints, place_hints, render_hints } from './hints.js';
import { on_key_down, on_key_up } from './keys.js';
import { install_modes } from './modes.js';
import { create_notices } from './notices.js';
import { install_selection } from './selection.js';
import { arrows_released, cancel, escape, nudge, resize_by, select_all, selection_shown } from './selection-machine.js';
import { play_capture_sound } from './sound.js';
import { capture_modes, capture_settings, modes, new_state, window_bounds } from './state.js';
import { create_tips, mark_shortcuts } from './tips.js';
import { install_toolbar } from './toolbar.js';
import './overlay.css';

export const timing_label = 'frame on screen after overlay shown';
const auto_copy_ms = 200;
const status_ms = 300;
const moving_phases = new Set(['drawing', 'moving', 'resizing']);
const escape_warning_ms = 2400;

// The window's label as the shell gives it to the page; `overlay` otherwise.
export function own_label() {
  const label = globalThis.__TESSARUNE_BRIDGE__?.label;
  return typeof label === 'string' && label !== '' ? label : 'overlay';
}

export class OverlayPage {
  constructor(label) {
    this.label = label;
    this.state = new_state();
    this.features = default_features();
    this.last_generation = 0;
    this.heard = 0;
    this.top_inset = 0;
    this.auto_copy_timer = null;
    this.copy_chain = Promise.resolve(true);
    this.copies_in_flight = 0;
    // What the last copy of this capture put on the clipboard (the region and the
    // drawings as they were), and a count of the drawings' changes to tell them apart.
    this.copied_key = null;
    this.drawings_version = 0;
    this.status_timer = null;
    this.draw_requested = false;
    this.moved_by_keys = false;
    // Set by the selection tools, cleared by a reset: the selection before a
    // drag, the undo snapshot of a mode switch, the moved toolbar's place.
    this.drag_from = null;
    this.undo_snapshot = null;
    this.toolbar_position = null;
    // The window picked in window mode (its label goes before the size), and
    // the key hints an open panel shows instead of the page's.
    this.picked_window = null;
    this.hint_override = null;
    this.frame_pixels = create_frame_pixels(this);
    // Whether the last drawing showed something that follows the pointer.
    this.pointer_drawn = true;
    // Between captures the page is hidden: its canvas holds no pixels then.
    // Before the first it keeps what it drew as it started, which readies the
    // engine's painting so that the first capture shows at once.
    this.at_rest = false;
  }

  // Builds the page's elements in `root` and starts following the keyboard
  // and the window's size.
  mount(root = document.body) {
    // The look is there before any capture: a failure card may be the first
    // thing this page ever shows.
    this.state.chrome = apply_look('light-frosted');
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'picture';
    this.canvas.tabIndex = -1;
    this.hints = document.createElement('div');
    this.hints.className = 'hints';
    this.hints.setAttribute('aria-hidden', 'true');
    this.status = document.createElement('div');
    this.status.className = 'status';
    this.status.setAttribute('role', 'status');
    root.append(this.canvas, this.hints, this.status);
    this.notices = create_notices(root);
    this.alert = create_alert(root, {
      on_try_again: () => this.try_again(),
      on_close: () => this.close_alert(),
    });
    this.tips = create_tips(root);
    install_selection(this);
    install_modes(this);
    install_drawing(this);
    install_toolbar(this);
    mark_shortcuts(root);
    addEventListener('keydown', (e) => {
      if (on_key_down(this, e)) e.preventDefault();
    });
    addEventListener('keyup', (e) => on_key_up(this, e));
    addEventListener('resize', () => this.refresh());
    this.refresh();
  }

  // Page load: the language once, then the listeners, then the capture that
  // may already be waiting.
  async load() {
    invoke('language')
      .then((code) => (code === 'en' ? null : import('../shared/i18n.js').then((m) => m.use(code))))
      .catch(() => {
        // Without a language the page stays English.
      });
    const listeners = [
      ['capture:ready', (e) => {
        this.heard += 1;
        this.start_capture(e.payload);
      }],
      ['capture:failed', (e) => {
        this.heard += 1;
        this.show_failure(e.payload);
      }],
      ['overlay:closed', () => {
        this.heard += 1;
        this.reset();
      }],
      ['overlay:released', (e) => this.on_released(e.payload)],
    ];
    await Promise.allSettled(listeners.map(([event, handler]) => listen(event, handler, { target: this.label })));
    const heard = this.heard;
    let pending = null;
    try {
      pending = await invoke('pending_capture');
    } catch {
      pending = null;
    }
    if (pending && typeof pending === 'object' && this.heard === heard) this.start_capture(pending);
  }

  // ---- A capture's life ------------------------------------------------

  start_capture(p) {
    if (!p || typeof p !== 'object') return;
    if (p.generation !== undefined && p.generation !== null) {
      if (!(p.generation > this.last_generation)) return;
      this.last_generation = p.generation;
    }
    const s = this.state;
    const f = this.features;
    const started = performance.now();
    this.at_rest = false;
    this.alert.hide();
    s.failed = null;
    s.captureId += 1;
    this.copied_key = null;
    const id = s.captureId;
    this.toolbar_position = null;
    s.busy = false;
    s.windows = [];
    s.windowClick = null;
    this.drop_frame();
    const sized = [p.width, p.height].every((n) => Number.isInteger(n) && n > 0);
    s.frame = sized ? frame_of_capture(p) : null;
    s.selection = null;
    s.lockedElsewhere = p.locked === true;
    s.lockSent = false;

    s.mode = p.mode !== 'full' && modes.includes(p.mode) ? p.mode : 'region';
    for (const [key, fallback] of Object.entries(capture_settings)) {
      s[key] = Object.hasOwn(p, key) && p[key] !== undefined ? p[key] : fallback;
    }
    f.apply_capture(p);
    this.mode_bar.apply_layout(p.modebar);
    this.picked_window = null;
    s.snap = null;
    s.chrome = apply_look(p.toolbarLook ?? 'light-frosted');

    this.top_inset = Number.isFinite(p.topInset) ? p.topInset : 0;
    document.documentElement.style.setProperty('--top-inset', `${this.top_inset}px`);

    s.tool = null;
    f.clear_drawings();
    f.end_text_editing();
    this.notices.hide();
    if (this.label === 'overlay') this.take_focus();

    const b = window_bounds();
    const cursor = Array.isArray(p.cursor) && Number.isFinite(p.cursor[0]) && Number.isFinite(p.cursor[1])
      ? { x: b.x + p.cursor[0] * b.w, y: b.y + p.cursor[1] * b.h }
      : null;
    s.pointer = cursor;
    s.lastPointer = cursor;
    s.phase = 'idle';
    this.refresh();
    if (!sized) this.notices.error(unreadable_frame_failure().message);
    this.ready(p, id, started);
  }

  // The page can act as soon as it has the capture: the picture already
  // lies beneath it. The timing goes with the first drawing after that.
  async ready(p, id, started) {
    const s = this.state;
    requestAnimationFrame(() => {
      if (id !== s.captureId) return;
      invoke('report_timing', { label: timing_label, ms: performance.now() - started }).catch(() => {});
    });
    try {
      if (p.mode === 'full' && s.frame) this.enter_full_mode();
      if (this.label !== 'overlay') await invoke('show_overlay');
      if (id === s.captureId) this.features.after_frame(id);
    } catch (failure) {
      if (id === s.captureId) this.notices.error(failure_text(failure));
    }
  }

  // The capture's frame goes, with whatever of its pixels the page took.
  drop_frame() {
    this.frame_pixels.drop();
    this.state.frame = null;
  }

  // The whole display as the selection, as choosing full mode has it (the
  // selection settles, so an auto-copy follows).
  enter_full_mode() {
    this.mode_bar.switch_mode('full');
  }

  // capture:failed: the alert with Try again and Close.
  show_failure(p) {
    const s = this.state;
    this.at_rest = false;
    s.captureId += 1;
    this.copied_key = null;
    if (typeof p?.toolbarLook === 'string') s.chrome = apply_look(p.toolbarLook);
    this.drop_frame();
    s.selection = null;
    this.features.clear_drawings();
    this.features.end_text_editing();
    this.notices.hide();
    s.failed = p?.mode ?? null;
    this.alert.show(failure_text(p?.message ?? ''));
    this.take_focus();
    s.phase = 'idle';
    this.alert.focus_try_again();
    this.refresh();
  }

  alert_showing() {
    return this.alert.showing();
  }

  try_again() {
    const s = this.state;
    const mode = capture_modes.includes(s.failed) ? s.failed : 'region';
    this.alert.hide();
    s.failed = null;
    invoke('capture_again', { mode }).catch(() => {});
    this.refresh();
  }

  close_alert() {
    this.close(false);
  }

  // Everything of the capture goes; the page waits for the next one.
  reset() {
    const s = this.state;
    const f = this.features;
    this.at_rest = true;
    s.captureId += 1;
    this.copied_key = null;
    clearTimeout(this.status_timer);
    this.status.textContent = '';
    this.toolbar_position = null;
    s.busy = false;
    f.close_popovers();
    s.pickingColor = false;
    this.tips.hide();
    f.reset_send();
    this.alert.hide();
    s.failed = null;
    this.cancel_auto_copy();
    f.end_text_editing();
    this.drop_frame();
    s.selection = null;
    s.keptArea = null;
    this.undo_snapshot = null;
    this.drag_from = null;
    s.start = null;
    s.handle = null;
    s.resizeFrom = null;
    s.spaceHeld = false;
    s.pressed = false;
    s.lockedElsewhere = false;
    s.lockSent = false;
    f.clear_drawings();
    s.tool = null;
    this.notices.hide();
    s.phase = 'idle';
    s.copied = false;
    s.snap = null;
    s.windowClick = null;
    this.picked_window = null;
    this.selection_tools.reset();
    this.hint_override = null;
    f.on_reset();
    this.refresh();
  }

  // Every finishing action ends here: reset, then the back end closes the
  // overlays and, after a copy, shows the toast.
  close(toast) {
    this.reset();
    invoke('hide_overlay', { toast: !!toast }).catch(() => {});
  }

  // Escape with nothing else left to close.
  async escape_close() {
    const s = this.state;
    const f = this.features;
    if (!s.autoCopy && !s.copied && f.has_drawings() && !this.notices.showing_escape_warning()) {
      this.notices.show({
        text: 'Press Esc again to discard your drawings',
        action: { label: 'Copy', run: () => this.copy_and_close() },
        hold: escape_warning_ms,
        escape_warning: true,
      });
      return;
    }
    const id = s.captureId;
    const was_copying = this.copies_in_flight > 0;
    await this.copy_chain;
    if (id !== s.captureId) return;
    const text_running = !!f.text_job();
    if (this.auto_copy_timer !== null || (s.autoCopy && (s.copied || was_copying) && text_running)) {
      await this.copy();
    }
    if (id !== s.captureId) return;
    if (s.copied) this.play_sound();
    this.close(s.copied);
  }

  // ---- Copying ---------------------------------------------------------

  // The selection as the back end's Region, or the whole display.
  physical_region() {
    const s = this.state;
    const area = is_valid(s.selection) ? s.selection : whole(s.bounds);
    return to_region(area, frame_scale(s));
  }

  // Copies the selection (with its drawings) to the clipboard; copies run
  // one after another. Answers whether this copy worked. What the clipboard
  // already holds from this capture is not copied again: Ctrl+C after the
  // auto-copy only closes.
  copy({ wait_for_text = true } = {}) {
    const s = this.state;
    const f = this.features;
    this.cancel_auto_copy();
    const id = s.captureId;
    const job = wait_for_text ? f.text_job() : null;
    this.copies_in_flight += 1;
    const run = async () => {
      try {
        if (job) await Promise.resolve(job).catch(() => {});
        if (id !== s.captureId || !s.frame) return false;
        const region = this.physical_region();
        const drawn = f.has_drawings() && !!f.flatten;
        const key = JSON.stringify([region, drawn ? this.drawings_version : null]);
        if (s.copied && key === this.copied_key) return true;
        this.copied_key = null;
        if (drawn) {
          const flat = await f.flatten(region);
          await invoke('copy_rgba', flat.bytes, {
            headers: { 'x-width': String(flat.width), 'x-height': String(flat.height) },
          });
        } else {
          await invoke('copy_region', { region });
        }
        if (id !== s.captureId) return false;
        s.copied = true;
        this.copied_key = key;
        this.notices.hide_error();
        f.copied_feedback();
        return true;
      } catch (failure) {
        if (id === s.captureId) this.notices.error(failure_text(failure));
        return false;
      } finally {
        this.copies_in_flight -= 1;
      }
    };
    const done = this.copy_chain.then(run);
    this.copy_chain = done;
    return done;
  }

  // Copy, then close with the toast; a failed copy leaves the overlay open
  // with the error notice.
  async copy_and_close() {
    const id = this.state.captureId;
    this.features.commit_text();
    if ((await this.copy()) && id === this.state.captureId) {
      this.play_sound();
      this.close(true);
    }
  }

  restart_auto_copy() {
    this.cancel_auto_copy();
    if (!this.state.autoCopy || !this.selection_shown()) return;
    this.auto_copy_timer = setTimeout(() => {
      this.auto_copy_timer = null;
      this.copy({ wait_for_text: false });
    }, auto_copy_ms);
  }

  cancel_auto_copy() {
    clearTimeout(this.auto_copy_timer);
    this.auto_copy_timer = null;
  }

  play_sound() {
    if (this.state.sound) play_capture_sound();
  }

  // ---- Which overlay holds the capture -----------------------------------

  claim(locked) {
    this.state.lockSent = locked;
    invoke('overlay_claim', { locked }).catch(() => {});
  }

  // The drawing tools call this after every change of the drawings.
  drawings_changed() {
    this.drawings_version += 1;
    const has = this.features.has_drawings();
    if (has !== this.state.lockSent) this.claim(has);
    this.restart_auto_copy();
    this.refresh();
  }

  on_released(payload) {
    const s = this.state;
    const f = this.features;
    s.lockedElsewhere = payload?.locked === true;
    s.keptArea = null;
    this.undo_snapshot = null;
    if (f.has_drawings() || f.editing_text()) return;
    // The selection goes, so a copy still waiting for it must not run.
    this.cancel_auto_copy();
    s.selection = null;
    s.start = null;
    s.last = null;
    // The pointer is on the display that took the capture: no crosshair or
    // loupe stays behind here.
    s.pointer = null;
    s.lastPointer = null;
    s.handle = null;
    s.resizeFrom = null;
    s.snap = null;
    s.windowClick = null;
    this.drag_from = null;
    this.picked_window = null;
    s.pressed = false;
    this.selection_tools.size_panel.close('drop');
    f.close_popovers();
    s.phase = 'idle';
    this.settle_status();
    this.refresh();
  }

  // ---- The selection -----------------------------------------------------

  selection_shown() {
    return selection_shown(this.state);
  }

  // A selection has come to rest: lay out, restart the auto-copy, and tell
  // screen readers its size.
  settle() {
    this.refresh();
    this.restart_auto_copy();
    this.settle_status();
  }

  settle_status() {
    clearTimeout(this.status_timer);
    const id = this.state.captureId;
    this.status_timer = setTimeout(() => {
      if (id !== this.state.captureId) return;
      const s = this.state;
      // A gesture begun meanwhile is announced when it comes to rest.
      if (moving_phases.has(s.phase)) return;
      if (!s.selection) {
        this.status.textContent = '';
        return;
      }
      const r = to_region(s.selection, frame_scale(s));
      this.status.textContent = `Selection ${r.w} × ${r.h}`;
    }, status_ms);
  }

  // Steps of the selection (selection-machine.js) that come from the keyboard.
  select_whole_display() {
    this.selection_tools.step(select_all);
  }

  move_selection_by(dx, dy) {
    this.selection_tools.step(nudge, { dx, dy });
  }

  resize_selection_by(dw, dh) {
    this.selection_tools.step(resize_by, { dw, dh });
  }

  arrow_released() {
    this.selection_tools.step(arrows_released);
  }

  // Escape, innermost first.
  on_escape() {
    const s = this.state;
    const f = this.features;
    const size = this.selection_tools.size_panel;
    if (size.isOpen()) {
      size.close('cancel');
      return;
    }
    for (const close of f.escape_closers) if (close()) return;
    if (s.pickingColor) {
      s.pickingColor = false;
      this.refresh();
      return;
    }
    if (this.mode_bar.close_tab()) return;
    // A selection being drawn goes; a drag ends where it began.
    if (this.selection_tools.step(escape)) return;
    if (f.selected_drawing()) {
      f.deselect_drawing();
      this.refresh();
      return;
    }
    this.escape_close();
  }

  // A drag of the selection or of a drawing ends where it began.
  cancel_drag() {
    this.selection_tools.step(cancel);
  }

  // ---- Screen ------------------------------------------------------------

  take_focus() {
    globalThis.focus?.();
    this.canvas.focus({ preventScroll: true });
  }

  // Lays out the hints and the notice for the current state and draws.
  refresh() {
    const s = this.state;
    const f = this.features;
    s.bounds = window_bounds();
    this.mode_bar.layout();
    f.layout();
    const toolbar = f.toolbar_rect();
    render_hints(this.hints, this.hint_override ?? choose_hints({
      pickingColor: s.pickingColor,
      editingText: f.editing_text(),
      mode: s.mode,
      hasSelection: is_valid(s.selection),
      shown: this.selection_shown(),
      phase: s.phase,
      tool: f.tool_of(),
      hasDrawings: f.has_drawings(),
      drawingSelected: !!f.selected_drawing(),
    }));
    this.hints.hidden = false;
    const spot = place_hints(
      { w: this.hints.offsetWidth, h: this.hints.offsetHeight },
      s.bounds,
      this.top_inset,
      [s.selection, toolbar].filter(Boolean),
    );
    this.hints.dataset.place = spot.place;
    this.hints.hidden = spot.place === 'hidden' || this.alert.showing();
    this.hints.style.top = `${spot.top}px`;
    this.notices.place(s.bounds, toolbar);
    this.request_draw();
  }

  request_draw() {
    if (this.draw_requested) return;
    this.draw_requested = true;
    requestAnimationFrame(() => {
      this.draw_requested = false;
      this.draw_now();
    });
  }

  draw_now() {
    if (this.at_rest) {
      // A full-screen canvas is several megabytes in the page and again in
      // the engine's layer for it: nothing of it is kept while hidden.
      release_canvas(this.canvas);
      return;
    }
    const view = this.selection_tools.view();
    this.pointer_drawn = view.follows_pointer;
    draw_overlay(this.canvas, this.state, view);
  }
}

export function start_overlay_page() {
  const page = new OverlayPage(own_label());
  page.mount();
  page.loaded = page.load();
  return page;
}
