// The burst review page: loads what the stored burst holds (burst_info), one
// tile per frame with its thumbnail (six loaders at a time), and keeps the
// picked set, the anchor of Shift-click ranges and the large view in memory.
import { failure_text, invoke } from '../shared/bridge.js';
import { step_focus } from '../shared/focus.js';
import { init_i18n } from '../shared/i18n.js';
import { element } from '../shared/page-helpers.js';
import { apply_theme } from '../shared/theme.js';
import { build_view, show_png } from './view.js';
import './burst.css';

const thumb_loaders = 6;

// "Ctrl+", or "⌘" where the page runs on a Mac.
export function modifier_text(user_agent = navigator.userAgent) {
  return /Mac/.test(user_agent) ? '⌘' : 'Ctrl+';
}

// A frame's time: seconds with one decimal and " s" (2500 → "2.5 s").
export function time_text(ms) {
  return `${(ms / 1000).toFixed(1)} s`;
}

// The picked set after a click on `index`: a plain click toggles it; a
// Shift-click with an anchor adds the whole range from the anchor, both ends
// included, and never removes. The clicked index becomes the anchor.
export function pick_click(picked, anchor, index, shift) {
  const next = new Set(picked);
  if (shift && anchor !== null && anchor !== undefined) {
    const [from, to] = anchor <= index ? [anchor, index] : [index, anchor];
    for (let i = from; i <= to; i++) next.add(i);
  } else if (next.has(index)) {
    next.delete(index);
  } else {
    next.add(index);
  }
  return { picked: next, anchor: index };
}

function build_page(body) {
  const mod = modifier_text();
  const header = element('header', 'bar');
  const heading = element('div', 'heading');
  const title = element('strong', 'title', 'Burst');
  const meta = element('span', 'meta', 'Loading frames…');
  heading.append(title, meta);
  const actions = element('div', 'actions');
  const button = (cls, text) => {
    const b = element('button', cls, text);
    b.type = 'button';
    return b;
  };
  const select_all = button('select-all', 'Select all');
  const copy = button('copy', 'Copy');
  copy.disabled = true;
  const gif = button('gif', 'Save as GIF');
  const save = button('save primary', 'Save all');
  actions.append(select_all, copy, gif, save);
  const hint = element('p', 'hint',
    `Click to pick · Shift-click for a range · Double-click or V to view · ${mod}A all`);
  header.append(heading, actions, hint);

  const status = element('p', 'status');
  status.setAttribute('role', 'status');
  status.hidden = true;
  const status_text = element('span', 'status-text');
  const reveal = button('reveal link', 'Show in folder');
  reveal.hidden = true;
  status.append(status_text, reveal);

  const grid = element('main', 'grid');
  grid.setAttribute('aria-label', 'Frames. Click to pick; double-click or press V to view.');

  const view = build_view();
  body.append(header, status, grid, view.root);
  return { mod, header, meta, select_all, copy, gif, save, status, status_text, reveal, grid, view };
}

// Builds the page in `body` and loads the burst. Resolves once the tiles are
// built (or the info failed); thumbnails keep arriving after that.
export async function start_review(body) {
  const ui = build_page(body);
  const { mod, view } = ui;
  let info = null;
  let picked = new Set();
  let anchor = null;
  let viewing = null;
  let shown_url = null;
  let tiles = [];
  let gif_busy = false;

  const count = () => info?.count ?? 0;
  const sorted_picked = () => [...picked].sort((a, b) => a - b);

  function set_status(text, with_reveal = false) {
    ui.status.hidden = false;
    ui.status_text.textContent = text;
    ui.reveal.hidden = !with_reveal;
  }

  function update() {
    if (!info) return;
    const k = picked.size;
    tiles.forEach((tile, i) => tile.setAttribute('aria-pressed', String(picked.has(i))));
    const unit = info.count === 1 ? 'frame' : 'frames';
    ui.meta.textContent = `${info.count} ${unit} · ${info.width} × ${info.height}` + (k > 0 ? ` · ${k} picked` : '');
    ui.select_all.textContent = k === info.count && k > 0 ? 'Clear' : 'Select all';
    ui.copy.disabled = k !== 1;
    ui.copy.title = k === 1 ? `Copy · ${mod}C` : 'Pick one frame to copy it';
    ui.save.textContent = k > 0 ? `Save ${k} picked` : 'Save all';
    ui.save.title = `Into a new folder in ${info.folder}`;
    const what = k > 0 ? `The ${k} picked frames` : 'Every frame';
    ui.gif.title = `${what}, looping at the pace they were taken, into ${info.folder}`;
    if (viewing !== null) view.pick.textContent = picked.has(viewing) ? 'Picked ✓' : 'Pick';
  }

  function toggle(index, shift) {
    ({ picked, anchor } = pick_click(picked, anchor, index, shift));
    update();
  }

  function pick_all() {
    picked = new Set(Array.from({ length: count() }, (_, i) => i));
    update();
  }

  async function copy_frame(index) {
    try {
      await invoke('burst_copy', { index });
      set_status(`Frame ${index + 1} copied to clipboard`);
    } catch (e) {
      set_status(failure_text(e));
    }
  }

  async function save_frames() {
    if (!info || ui.save.disabled) return;
    ui.save.disabled = true;
    const indices = sorted_picked();
    try {
      const saved = await invoke('burst_save', { indices });
      const r = indices.length || info.count;
      set_status(`${r} ${r === 1 ? 'frame' : 'frames'} saved to ${saved.folder}`, true);
    } catch (e) {
      set_status(failure_text(e));
    } finally {
      ui.save.disabled = false;
    }
  }

  async function save_gif() {
    if (!info || gif_busy) return;
    if (picked.size === 1) {
      set_status('Pick two or more frames for a GIF, or none for all of them.');
      return;
    }
    gif_busy = true;
    ui.gif.disabled = true;
    set_status('Making the GIF…');
    try {
      const saved = await invoke('burst_save_gif', { indices: sorted_picked() });
      set_status(`GIF saved to ${saved.folder}`, true);
    } catch (e) {
      set_status(failure_text(e));
    } finally {
      gif_busy = false;
      ui.gif.disabled = false;
    }
  }

  // ---- The large view ----

  const behind = [ui.header, ui.status, ui.grid];

  async function open_view(index) {
    if (!info || info.count === 0) return;
    const i = Math.min(Math.max(index, 0), info.count - 1);
    const was_closed = viewing === null;
    viewing = i;
    view.image.hidden = true;
    view.meta.textContent = `Frame ${i + 1} of ${info.count} · ${time_text(info.times[i] ?? 0)}`;
    view.root.hidden = false;
    if (was_closed) {
      for (const el of behind) el.inert = true;
      view.close.focus();
    }
    update();
    let bytes;
    try {
      bytes = await invoke('burst_frame', { index: i });
    } catch (e) {
      if (viewing === i) set_status(failure_text(e));
      return;
    }
    if (viewing !== i) return;  // the user has moved on: never shown
    if (shown_url) URL.revokeObjectURL(shown_url);
    shown_url = show_png(view.image, bytes, () => viewing === i);
  }

  function close_view() {
    if (viewing === null) return;
    const tile = tiles[viewing];
    for (const el of behind) el.inert = false;
    view.root.hidden = true;
    viewing = null;
    tile?.focus();
    update();
  }

  function view_buttons() {
    return [view.close, view.prev, view.next, view.pick, view.copy].filter((b) => !b.hidden && !b.disabled);
  }

  view.close.addEventListener('click', close_view);
  view.prev.addEventListener('click', () => viewing !== null && open_view(viewing - 1));
  view.next.addEventListener('click', () => viewing !== null && open_view(viewing + 1));
  view.pick.addEventListener('click', () => viewing !== null && toggle(viewing, false));
  view.copy.addEventListener('click', () => viewing !== null && copy_frame(viewing));

  // ---- Buttons and keys ----

  ui.select_all.addEventListener('click', () => {
    if (!info) return;
    if (picked.size === info.count) {
      picked = new Set();
      update();
    } else {
      pick_all();
    }
  });
  ui.copy.addEventListener('click', () => {
    if (picked.size === 1) copy_frame([...picked][0]);
  });
  ui.save.addEventListener('click', save_frames);
  ui.gif.addEventListener('click', save_gif);
  ui.reveal.addEventListener('click', () => invoke('burst_reveal').catch(() => {}));

  window.addEventListener('keydown', (e) => {
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const command = (e.ctrlKey || e.metaKey) && !e.altKey;
    if (command) {
      if (key === 'w') {
        e.preventDefault();
        invoke('close_burst').catch(() => {});
      } else if (key === 's') {
        e.preventDefault();
        save_frames();
      } else if (key === 'a' && info) {
        e.preventDefault();
        pick_all();
      } else if (key === 'c') {
        const index = viewing !== null ? viewing : picked.size === 1 ? [...picked][0] : null;
        if (index !== null) {
          e.preventDefault();
          copy_frame(index);
        }
      }
      return;
    }
    if (viewing !== null) {
      if (key === 'Escape') {
        e.preventDefault();
        close_view();
      } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
        e.preventDefault();
        open_view(viewing + (key === 'ArrowLeft' ? -1 : 1));
      } else if (key === ' ') {
        if (document.activeElement instanceof HTMLButtonElement) return;
        e.preventDefault();
        toggle(viewing, false);
      } else if (key === 'Tab') {
        e.preventDefault();
        const buttons = view_buttons();
        const next = step_focus(buttons.indexOf(document.activeElement), buttons.length, e.shiftKey);
        if (next >= 0) buttons[next].focus();
      }
      return;
    }
    if (key === 'v' && !e.altKey && !e.shiftKey) {
      const tile = document.activeElement?.closest?.('.tile');
      if (tile && ui.grid.contains(tile)) {
        e.preventDefault();
        open_view(Number(tile.dataset.index));
      }
    } else if (key === 'Escape' && picked.size > 0) {
      picked = new Set();
      update();
    }
  });

  // ---- Loading ----

  await init_i18n();
  await apply_theme();
  try {
    info = await invoke('burst_info');
  } catch (e) {
    ui.meta.textContent = failure_text(e);
    return;
  }
  const ratio = `${info.width} / ${Math.max(info.height, 1)}`;
  tiles = Array.from({ length: info.count }, (_, i) => {
    const n = i + 1;
    const t = time_text(info.times[i] ?? 0);
    const tile = element('button', 'tile');
    tile.type = 'button';
    tile.dataset.index = String(i);
    tile.setAttribute('aria-pressed', 'false');
    tile.setAttribute('aria-label', `Frame ${n}, ${t}`);
    tile.title = `Frame ${n} · ${t}. Double-click to view`;
    const image = element('img', 'thumb');
    image.alt = '';
    image.style.aspectRatio = ratio;
    const caption = element('span', 'caption');
    caption.append(element('span', 'number', String(n)), element('span', 'time', t));
    const check = element('span', 'check', '✓');
    check.setAttribute('aria-hidden', 'true');
    tile.append(image, caption, check);
    tile.addEventListener('click', (e) => toggle(i, e.shiftKey));
    tile.addEventListener('dblclick', () => open_view(i));
    return tile;
  });
  ui.grid.append(...tiles);
  update();

  let next_thumb = 0;
  const loader = async () => {
    while (next_thumb < info.count) {
      const i = next_thumb++;
      let bytes;
      try {
        bytes = await invoke('burst_thumb', { index: i });
      } catch {
        return;  // this loader stops; the others go on
      }
      tiles[i].querySelector('.thumb').src = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    }
  };
  for (let w = 0; w < thumb_loaders; w++) loader();
}
