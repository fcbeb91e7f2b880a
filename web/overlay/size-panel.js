// The size panel: type an exact size for the selection, in physical pixels,
// or pick one of the presets. The last size set here is remembered.
import { element } from '../shared/page-helpers.js';
import { clamp } from './geometry.js';

export const last_size_key = 'tessarune.overlay.lastSize';

const presets = [
  { w: 1920, h: 1080, label: 'Full HD' },
  { w: 1280, h: 720, label: 'HD' },
  { w: 1080, h: 1080, label: 'Square' },
  { w: 1200, h: 630, label: 'Link preview' },
];

export const size_hints = [
  { keys: ['⏎'], text: 'Done' },
  { keys: ['Tab'], text: 'Next field' },
  { keys: ['↑ ↓'], text: 'Change by 1' },
  { keys: ['Esc'], text: 'Cancel' },
];

const positive_integer = (v) => Number.isInteger(v) && v > 0;

// The stored size [w, h], or null when there is none that makes sense.
export function read_last_size() {
  try {
    const v = JSON.parse(localStorage.getItem(last_size_key));
    if (Array.isArray(v) && v.length === 2 && v.every(positive_integer)) return { w: v[0], h: v[1] };
  } catch {
    // Unreadable counts as absent.
  }
  return null;
}

function store_last_size(w, h) {
  try {
    localStorage.setItem(last_size_key, JSON.stringify([w, h]));
  } catch {
    // Without storage the size is simply not remembered.
  }
}

// A field's text as a size: a positive whole number, else null.
export function parse_side(text) {
  const t = String(text).trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n > 0 && Number.isSafeInteger(n) ? n : null;
}

function display_size(bounds, scale) {
  return { w: Math.round(bounds.w * scale), h: Math.round(bounds.h * scale) };
}

// A centred area of the last used size, or of half the display each way.
export function startArea(bounds, scale) {
  const screen = display_size(bounds, scale);
  const last = read_last_size();
  const w = clamp(last ? last.w : Math.round(screen.w / 2), Math.ceil(3 * scale), screen.w);
  const h = clamp(last ? last.h : Math.round(screen.h / 2), Math.ceil(3 * scale), screen.h);
  const x = Math.round((screen.w - w) / 2);
  const y = Math.round((screen.h - h) / 2);
  return { x: bounds.x + x / scale, y: bounds.y + y / scale, w: w / scale, h: h / scale };
}

// The area of a typed size: each side at least ceil(3 × scale) and at most
// the display's, the top-left corner kept where it fits. Answers {area, w, h,
// note} with w × h the size reached and the note when it differs.
export function sized_area(current, w, h, bounds, scale, physical) {
  const screen = display_size(bounds, scale);
  const least = Math.ceil(3 * scale);
  const cw = clamp(w, least, screen.w);
  const ch = clamp(h, least, screen.h);
  const at = physical(current);
  const x = clamp(at.x, 0, screen.w - cw);
  const y = clamp(at.y, 0, screen.h - ch);
  let note = null;
  if (cw !== w || ch !== h) {
    note = w > screen.w || h > screen.h
      ? `The most this screen fits is ${cw} × ${ch}.`
      : `The smallest is ${cw} × ${ch} pixels.`;
  }
  return {
    area: { x: bounds.x + x / scale, y: bounds.y + y / scale, w: cw / scale, h: ch / scale },
    w: cw,
    h: ch,
    note,
  };
}

// Builds the panel in `panel`. `selection()`, `bounds()` and `scale()` read
// the page; `physical(rect)` converts to the back end's Region; `set(area,
// restoring)` makes the area the selection (restoring: put back the one from
// the opening, with its mode); `done(changed)` runs after the panel closed
// as Done; `hints(list or null)` shows the panel's key hints.
export function createSize({ panel, button, selection, bounds, scale, physical, set, done, hints }) {
  panel.classList.add('size-panel');
  panel.hidden = true;
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-label', 'Selection size');
  const fields = element('div', 'size-fields');
  const field = (name) => {
    const label = element('label', 'size-field');
    const caption = element('span', 'size-caption', name);
    caption.setAttribute('data-no-translate', '');
    const input = element('input');
    input.type = 'text';
    input.inputMode = 'numeric';
    input.autocomplete = 'off';
    label.append(caption, input);
    return { label, input };
  };
  const width = field('W');
  const height = field('H');
  const times = element('span', 'size-times', '×');
  times.setAttribute('data-no-translate', '');
  fields.append(width.label, times, height.label);
  const keep_label = element('label', 'size-keep');
  const keep = element('input');
  keep.type = 'checkbox';
  keep_label.append(keep, element('span', null, 'Keep proportions'));
  const list = element('div', 'size-presets');
  const note = element('p', 'size-note');
  note.hidden = true;
  const finish = element('button', 'size-done', 'Done');
  finish.type = 'button';
  panel.append(fields, keep_label, list, note, finish);

  let open_with = null; // the selection at the opening
  let ratio = 1;
  let preset_buttons = [];

  const current = () => physical(selection());

  function show_fields() {
    const r = current();
    width.input.value = String(r.w);
    height.input.value = String(r.h);
    width.input.removeAttribute('aria-invalid');
    height.input.removeAttribute('aria-invalid');
    mark_preset();
  }

  function mark_preset() {
    const r = current();
    for (const { b, w, h } of preset_buttons) b.setAttribute('aria-pressed', String(w === r.w && h === r.h));
  }

  function show_note(text) {
    note.textContent = text ?? '';
    note.hidden = !text;
  }

  function resize_to(w, h) {
    const result = sized_area(selection(), w, h, bounds(), scale(), physical);
    set(result.area, false);
    show_note(result.note);
    mark_preset();
  }

  function build_presets() {
    const screen = display_size(bounds(), scale());
    const last = read_last_size();
    const items = [...presets];
    if (last && !presets.some((p) => p.w === last.w && p.h === last.h)) {
      items.unshift({ w: last.w, h: last.h, label: 'Last used' });
    }
    preset_buttons = items.map(({ w, h, label }) => {
      const b = element('button', 'size-preset');
      b.type = 'button';
      const name = element('span', 'size-preset-name', label);
      // "Full HD" and "HD" are names of their own.
      if (label.includes('HD')) name.setAttribute('data-no-translate', '');
      const size = element('span', 'size-preset-size', `${w} × ${h}`);
      size.setAttribute('data-no-translate', '');
      b.append(name, size);
      if (w > screen.w || h > screen.h) {
        b.disabled = true;
        b.dataset.tip = 'Bigger than this screen';
      }
      b.addEventListener('click', () => {
        width.input.value = String(w);
        height.input.value = String(h);
        ratio = w / h;
        resize_to(w, h);
      });
      return { b, w, h };
    });
    list.replaceChildren(...preset_buttons.map(({ b }) => b));
  }

  function typed(which) {
    const own = which === 'w' ? width.input : height.input;
    const other = which === 'w' ? height.input : width.input;
    const value = parse_side(own.value);
    if (value === null) {
      own.setAttribute('aria-invalid', 'true');
      return;
    }
    own.removeAttribute('aria-invalid');
    let w;
    let h;
    if (keep.checked) {
      const derived = which === 'w' ? Math.max(1, Math.round(value / ratio)) : Math.max(1, Math.round(value * ratio));
      other.value = String(derived);
      other.removeAttribute('aria-invalid');
      [w, h] = which === 'w' ? [value, derived] : [derived, value];
    } else {
      const rest = parse_side(other.value) ?? current()[which === 'w' ? 'h' : 'w'];
      [w, h] = which === 'w' ? [value, rest] : [rest, value];
    }
    resize_to(w, h);
  }

  function place() {
    const b = button.getBoundingClientRect();
    const w = panel.offsetWidth;
    const h = panel.offsetHeight;
    const left = clamp(b.left, 8, innerWidth - w - 8);
    let top = b.bottom + 8;
    if (top + h > innerHeight - 8) top = b.top - 8 - h;
    panel.style.left = `${left}px`;
    panel.style.top = `${clamp(top, 8, innerHeight - h - 8)}px`;
  }

  const isOpen = () => !panel.hidden;

  function open() {
    open_with = { ...selection() };
    const r = current();
    ratio = r.w / r.h;
    build_presets();
    show_fields();
    show_note(null);
    panel.hidden = false;
    place();
    hints(size_hints);
    width.input.focus();
    width.input.select();
  }

  function hide() {
    // Hidden first: the fields' blur must not rewrite them from a selection
    // that may already be gone.
    const focused = panel.contains(document.activeElement) ? document.activeElement : null;
    panel.hidden = true;
    focused?.blur();
    hints(null);
  }

  // How the panel ends: 'done' keeps the size, 'cancel' puts the opening's
  // selection back, 'drop' only hides it (the page is being reset).
  function close(how = 'done') {
    if (!isOpen()) return;
    if (how === 'drop') {
      hide();
      return;
    }
    if (how === 'cancel') {
      hide();
      set(open_with, true);
      button.focus({ preventScroll: true });
      return;
    }
    const before = physical(open_with);
    const after = current();
    const changed = before.x !== after.x || before.y !== after.y || before.w !== after.w || before.h !== after.h;
    if (changed) store_last_size(after.w, after.h);
    hide();
    done(changed);
  }

  for (const [which, f] of [['w', width], ['h', height]]) {
    f.input.addEventListener('input', () => typed(which));
    f.input.addEventListener('change', () => show_fields());
    f.input.addEventListener('blur', () => {
      if (isOpen()) show_fields();
    });
    f.input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        close('done');
      } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
        e.preventDefault();
        e.stopPropagation();
        const value = parse_side(f.input.value) ?? current()[which];
        f.input.value = String(Math.max(1, value + (e.key === 'ArrowUp' ? 1 : -1)));
        typed(which);
      }
    });
  }
  keep.addEventListener('change', () => {
    const r = current();
    ratio = r.w / r.h;
  });
  finish.addEventListener('click', () => close('done'));

  return { open, close, isOpen, place };
}
