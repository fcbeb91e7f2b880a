// Capture modes: the mode bar with its sliding pill, choosing and switching
// modes, the scrolling card and the burst card's place. The functions below
// work on the mode bar's record that install_modes builds (see there).
import { failure_text, invoke } from '../shared/bridge.js';
import { createBurstCard } from './burst-card.js';
import { clamp, intersects, is_valid, whole } from './geometry.js';
import { modes } from './state.js';
import { line_icon } from './toolbar-icons.js';
import { window_at } from './windows.js';

export const area_modes = new Set(['region', 'scrolling', 'burst']);
const modebar_items = ['window', 'full', 'scrolling', 'burst'];
const minimal_modebar = ['window', 'full'];
const card_gap = 12;

const mode_texts = {
  region: { label: 'Region', tip: 'Select an area' },
  window: { label: 'Window', tip: 'Capture a window', off: 'Window capture isn’t available on this system' },
  full: { label: 'Full screen', tip: 'Capture the whole screen' },
  scrolling: { label: 'Scrolling', tip: 'Capture a page taller than the screen' },
  burst: { label: 'Burst', tip: 'Grab frames from a video or slides' },
};

const icon_paths = {
  region: 'M4 7V4h3M13 4h3v3M16 13v3h-3M7 16H4v-3',
  window: 'M3 5h14v11H3zM3 8h14',
  full: 'M3 4h14v10H3zM7 17h6M10 14v3',
  scrolling: 'M6 3h8v14H6zM10 7v6M8 11l2 2 2-2',
  burst: 'M3 6h4v8H3zM8 6h4v8H8zM13 6h4v8h-4z',
};

function mode_icon(mode) {
  return line_icon(icon_paths[mode], 'mode-icon');
}

// The mode-bar items a layout ({preset, items}) shows.
export function modebar_shown(layout) {
  if (layout?.preset === 'minimal') return new Set(minimal_modebar);
  if (layout?.preset === 'custom') {
    const listed = new Set(Array.isArray(layout.items) ? layout.items : []);
    return new Set(modebar_items.filter((m) => listed.has(m)));
  }
  return new Set(modebar_items);
}

// Where a card of `size` goes for the selection: 12 px below it, else above
// it, else inside at its bottom; centred on it and kept inside the bounds.
export function place_card(size, selection, bounds) {
  const x = clamp(selection.x + selection.w / 2 - size.w / 2, bounds.x + 8, bounds.x + bounds.w - size.w - 8);
  const below = selection.y + selection.h + card_gap;
  if (below + size.h <= bounds.y + bounds.h) return { x, y: below };
  const above = selection.y - card_gap - size.h;
  if (above >= bounds.y) return { x, y: above };
  return { x, y: selection.y + selection.h - card_gap - size.h };
}

// ---- What the bar offers --------------------------------------------------

function available(bar, mode) {
  const s = bar.page.state;
  if (mode === 'window') return s.windows.length > 0;
  if (mode === 'scrolling' || mode === 'burst') return s.scrolling !== false;
  return true;
}

function hidden_mode(bar, mode) {
  return mode !== 'region' && mode !== bar.page.state.mode && !bar.layout_shown.has(mode);
}

// The next mode in cycle order that shows and can be used; region when none.
function next_mode_of(bar, mode) {
  const at = modes.indexOf(mode);
  for (let i = 1; i < modes.length; i++) {
    const m = modes[(at + i) % modes.length];
    if (!hidden_mode(bar, m) && available(bar, m)) return m;
  }
  return 'region';
}

// ---- Layout ------------------------------------------------------------------

// The bar tucks away to its tab while it would stand over a selection being
// drawn on.
function tucked(bar) {
  const { page } = bar;
  const f = page.features;
  if (!page.selection_shown()) return false;
  if (!f.tool_of() && !f.has_drawings()) return false;
  return intersects(page.state.selection, untucked_rect(bar));
}

function untucked_rect(bar) {
  const b = bar.page.state.bounds;
  const size = bar.full_size;
  return { x: b.x + (b.w - size.w) / 2, y: b.y + bar.page.top_inset + 16, w: size.w, h: size.h };
}

function layout(bar) {
  const { page, element, tab } = bar;
  const s = page.state;
  const busy_drawing = s.phase === 'annotating' || s.phase === 'grabbing';
  element.hidden = busy_drawing || page.alert_showing();
  for (const [mode, b] of bar.buttons) {
    b.hidden = hidden_mode(bar, mode);
    const can = available(bar, mode);
    b.setAttribute('aria-disabled', String(!can));
    b.dataset.tip = can || !mode_texts[mode].off ? mode_texts[mode].tip : mode_texts[mode].off;
    b.setAttribute('aria-pressed', String(mode === s.mode));
  }
  tab.replaceChildren(mode_icon(s.mode));
  tab.setAttribute('aria-label', `Modes, ${mode_texts[s.mode].label}`);
  // Measure the bar as it would stand in full.
  element.classList.remove('tucked', 'compact', 'open', 'left', 'right');
  if (!element.hidden) {
    bar.full_size = { w: element.offsetWidth, h: element.offsetHeight };
    if (bar.full_size.w > s.bounds.w - 24) {
      element.classList.add('compact');
      bar.full_size = { w: element.offsetWidth, h: element.offsetHeight };
    }
  }
  if (tucked(bar)) {
    const sel = s.selection;
    const room_left = sel.x - s.bounds.x;
    const room_right = s.bounds.x + s.bounds.w - (sel.x + sel.w);
    element.classList.add('tucked', room_left > room_right ? 'left' : 'right');
    element.classList.toggle('open', bar.opened);
  } else {
    bar.opened = false;
  }
  tab.setAttribute('aria-expanded', String(bar.opened));
  place_pill(bar);
  place_cards(bar);
}

function place_pill(bar) {
  const { pill } = bar;
  const b = bar.buttons.get(bar.page.state.mode);
  if (!b || b.hidden || bar.element.hidden) {
    pill.hidden = true;
    return;
  }
  pill.hidden = false;
  pill.style.transform = `translateX(${b.offsetLeft}px)`;
  pill.style.width = `${b.offsetWidth}px`;
}

function place_cards(bar) {
  const s = bar.page.state;
  const shown = is_valid(s.selection) && (s.phase === 'selected' || s.phase === 'moving' || s.phase === 'resizing');
  bar.scroll_card.hidden = !(shown && s.mode === 'scrolling');
  bar.burst_host.hidden = !(shown && s.mode === 'burst');
  for (const card of [bar.scroll_card, bar.burst_host]) {
    if (card.hidden) continue;
    const spot = place_card({ w: card.offsetWidth, h: card.offsetHeight }, s.selection, s.bounds);
    card.style.left = `${spot.x}px`;
    card.style.top = `${spot.y}px`;
  }
}

const rect_of = (el) => {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
};

// ---- The tucked bar's tab ------------------------------------------------------

function toggle_modes(bar) {
  if (!bar.element.classList.contains('tucked')) return;
  bar.opened = !bar.opened;
  layout(bar);
  if (bar.opened) bar.buttons.get(bar.page.state.mode)?.focus({ preventScroll: true });
}

function close_tab(bar) {
  if (!bar.opened) return false;
  bar.opened = false;
  layout(bar);
  bar.tab.focus({ preventScroll: true });
  return true;
}

// ---- Choosing and switching ------------------------------------------------------

// A click on a mode.
function choose(bar, mode) {
  const { page } = bar;
  if (mode === page.state.mode || !available(bar, mode)) return;
  if (page.features.has_drawings()) {
    page.notices.show({
      text: 'Switching mode clears your drawings.',
      action: { label: 'Clear and switch', run: () => clear_and_switch(bar, mode) },
    });
    return;
  }
  switch_mode(bar, mode);
}

function clear_and_switch(bar, mode) {
  const { page } = bar;
  const s = page.state;
  const f = page.features;
  const id = s.captureId;
  page.undo_snapshot = {
    captureId: id, mode: s.mode, selection: s.selection && { ...s.selection },
    keptArea: s.keptArea && { ...s.keptArea }, history: s.history, phase: s.phase,
    picked_window: page.picked_window,
  };
  f.clear_drawings();
  switch_mode(bar, mode);
  // Switching may clear again (window mode, or an area mode with nothing to
  // restore): the history to compare with is the one left after the switch.
  const cleared = s.history;
  page.notices.show({
    text: 'Drawings cleared.',
    action: {
      label: 'Undo',
      run: () => {
        const snap = page.undo_snapshot;
        page.undo_snapshot = null;
        if (!snap || snap.captureId !== s.captureId || s.lockedElsewhere) return;
        if (f.has_drawings() || s.history !== cleared) return;
        s.mode = snap.mode;
        s.selection = snap.selection;
        s.keptArea = snap.keptArea;
        s.history = snap.history;
        page.picked_window = snap.picked_window;
        s.phase = is_valid(s.selection) ? 'selected' : 'idle';
        page.drawings_changed();
        page.settle();
      },
    },
  });
}

// The window to select on entering window mode: under the pointer, the
// last pointer, the display's centre, else the first.
function window_to_pick(bar) {
  const s = bar.page.state;
  const b = s.bounds;
  return window_at(s.windows, s.pointer) ?? window_at(s.windows, s.lastPointer)
    ?? window_at(s.windows, { x: b.x + b.w / 2, y: b.y + b.h / 2 }) ?? s.windows[0] ?? null;
}

function switch_mode(bar, mode) {
  const { page } = bar;
  const s = page.state;
  const f = page.features;
  const from = s.mode;
  if (mode === 'full' && s.lockedElsewhere) return;
  f.commit_text();
  f.close_popovers();
  const had_phase = s.phase;
  let restore = null;
  if (area_modes.has(from)) {
    if (area_modes.has(mode)) restore = is_valid(s.selection) ? s.selection : null;
    else s.keptArea = is_valid(s.selection) ? { ...s.selection } : null;
  } else if (area_modes.has(mode)) {
    restore = s.keptArea;
  }
  s.mode = mode;
  page.picked_window = null;
  s.snap = null;
  if (mode === 'full') {
    // The whole display is chosen, not yet copied: Enter or Copy copies it.
    page.claim(false);
    s.selection = whole(s.bounds);
    s.phase = 'selected';
    page.refresh();
    page.settle_status();
    return;
  }
  if (mode === 'window' && s.windows.length > 0) {
    f.clear_drawings();
    select_window(bar, window_to_pick(bar));
    return;
  }
  if (restore && !s.lockedElsewhere) {
    if (!area_modes.has(from)) page.claim(false);
    s.selection = { ...restore };
    s.phase = 'selected';
    page.settle();
    return;
  }
  s.selection = null;
  if (had_phase !== 'idle' && had_phase !== 'drawing') f.clear_drawings();
  s.phase = 'idle';
  page.settle();
}

function select_window(bar, entry) {
  const { page } = bar;
  page.picked_window = entry;
  page.state.selection = entry ? { ...entry.rect } : whole(page.state.bounds);
  page.state.phase = 'selected';
  page.settle();
}

async function start_scroll_or_burst(bar) {
  const { page } = bar;
  const s = page.state;
  if (s.mode === 'burst') return bar.burst_card?.start();
  if (s.mode !== 'scrolling' || !is_valid(s.selection) || s.busy) return;
  const id = s.captureId;
  s.busy = true;
  try {
    await invoke('start_scrolling', { region: page.physical_region() });
    if (id === s.captureId) page.reset();
  } catch (failure) {
    if (id === s.captureId) page.notices.error(failure_text(failure));
  } finally {
    if (id === s.captureId) s.busy = false;
  }
}

// ---- The elements ------------------------------------------------------------------

// The bar with its tab, the mode buttons and the pill behind the chosen one.
function build_bar(bar) {
  const element = document.createElement('div');
  element.className = 'modebar';
  element.setAttribute('role', 'toolbar');
  element.setAttribute('aria-label', 'Modes');
  const tab = document.createElement('button');
  tab.type = 'button';
  tab.className = 'mode-tab';
  tab.dataset.tip = 'Show the modes';
  tab.dataset.key = 'M';
  tab.setAttribute('aria-expanded', 'false');
  const list = document.createElement('div');
  list.className = 'mode-list';
  const pill = document.createElement('span');
  pill.className = 'mode-pill';
  list.append(pill);
  for (const mode of modes) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'mode';
    b.dataset.mode = mode;
    b.dataset.tip = mode_texts[mode].tip;
    const label = document.createElement('span');
    label.className = 'mode-label';
    label.textContent = mode_texts[mode].label;
    b.append(mode_icon(mode), label);
    b.addEventListener('click', () => {
      if (b.getAttribute('aria-disabled') === 'true') return;
      choose(bar, mode);
    });
    bar.buttons.set(mode, b);
    list.append(b);
  }
  element.append(tab, list);
  tab.addEventListener('click', () => toggle_modes(bar));
  element.addEventListener('focusout', (e) => {
    if (bar.opened && !element.contains(e.relatedTarget)) {
      bar.opened = false;
      layout(bar);
    }
  });
  Object.assign(bar, { element, tab, pill });
}

// The card of scrolling mode, and the place of the burst card.
function build_cards(bar) {
  const scroll_card = document.createElement('div');
  scroll_card.className = 'mode-card scroll-card';
  scroll_card.hidden = true;
  const title = document.createElement('strong');
  title.textContent = 'Select the part that scrolls';
  const line = document.createElement('p');
  line.textContent = 'Then press Start and scroll at your own pace.';
  const start = document.createElement('button');
  start.type = 'button';
  start.className = 'mode-card-start';
  const start_label = document.createElement('span');
  start_label.textContent = 'Start';
  const start_key = document.createElement('kbd');
  start_key.textContent = '⏎';
  start_key.setAttribute('data-no-translate', '');
  start.append(start_label, start_key);
  start.addEventListener('click', () => start_scroll_or_burst(bar));
  scroll_card.append(title, line, start);
  const burst_host = document.createElement('div');
  burst_host.className = 'mode-card burst-host';
  burst_host.hidden = true;
  const { page } = bar;
  const burst_card = createBurstCard(burst_host, {
    region: () => (page.state.mode === 'burst' && is_valid(page.state.selection) ? page.physical_region() : null),
    started: () => page.reset(),
    error: (failure) => page.notices.error(failure_text(failure)),
  });
  Object.assign(bar, { scroll_card, burst_host, burst_card });
}

// ---- The page's table ----------------------------------------------------------------

export function install_modes(page) {
  const f = page.features;
  // The mode bar's record: its elements, the modes the layout shows, whether
  // the tucked bar is open, and the bar's size untucked.
  const bar = {
    page,
    element: null,
    tab: null,
    pill: null,
    buttons: new Map(),
    scroll_card: null,
    burst_host: null,
    burst_card: null,
    layout_shown: new Set(modebar_items),
    opened: false,
    full_size: { w: 0, h: 0 },
  };
  build_bar(bar);
  build_cards(bar);
  document.body.append(bar.element, bar.scroll_card, bar.burst_host);

  page.mode_bar = {
    element: bar.element,
    scroll_card: bar.scroll_card,
    burst_host: bar.burst_host,
    apply_layout(layout_) {
      bar.layout_shown = modebar_shown(layout_);
    },
    switch_mode: (mode) => switch_mode(bar, mode),
    choose: (mode) => choose(bar, mode),
    select_window: (entry) => select_window(bar, entry),
    window_to_pick: () => window_to_pick(bar),
    close_tab: () => close_tab(bar),
    layout: () => layout(bar),
    cards: () => [bar.scroll_card, bar.burst_host].filter((c) => !c.hidden).map(rect_of),
  };
  f.modes_tucked = () => bar.element.classList.contains('tucked') && !bar.element.hidden;
  f.toggle_modes = () => toggle_modes(bar);
  f.next_mode = () => switch_mode(bar, next_mode_of(bar, page.state.mode));
  f.start_scroll_or_burst = () => start_scroll_or_burst(bar);
  f.modebar_rect = () => (bar.element.hidden ? null : rect_of(bar.element));
}
