// The save-as menu: a format to save in, the compression, a size limit and
// whether these become the defaults. Choosing a format saves at once.
import { limit_label, overlay_choices, fit_note } from '../shared/file-size.js';
import { element } from '../shared/page-helpers.js';

export const formats = Object.freeze([
  { id: 'png', name: 'PNG', sub: 'Lossless' },
  { id: 'jpeg', name: 'JPEG', sub: 'Smallest' },
  { id: 'webp', name: 'WebP', sub: 'Lossless, small' },
  { id: 'pdf', name: 'PDF', sub: 'For documents' },
]);
export const levels = Object.freeze(['low', 'medium', 'high']);
const level_names = { low: 'Low', medium: 'Medium', high: 'High' };

const lossless_notes = ['Fastest, larger file. Lossless.', 'Lossless, balanced.', 'Smallest file, still lossless.'];
const jpeg_notes = ['Best quality, larger file.', 'Good quality at a sensible size.', 'Smallest file; fine detail softens.'];
const webp_note = 'WebP is always lossless; compression changes nothing for it.';

// The note under the compression slider for a format and a level index.
export function compression_note(format, level) {
  if (format === 'jpeg') return jpeg_notes[level];
  if (format === 'webp') return webp_note;
  return lossless_notes[level];
}

// A row with the label and the value shown, and a slider in whole steps from 0 named by the
// same label (its maximum is the caller's).
function slider_row(label) {
  const row = element('div', 'save-row');
  const value = element('span', 'save-value');
  row.append(element('span', 'save-label', label), value);
  const slider = element('input');
  slider.type = 'range';
  slider.min = '0';
  slider.step = '1';
  slider.setAttribute('aria-label', label);
  return { row, value, slider };
}

// host: {settings() -> {saveFormat, compression, maxFileSize}, save(choice)}
export function create_save_as(popovers, host) {
  const menu = popovers.make('save-as', { label: 'Save as…' });
  const list = element('div', 'save-formats');
  list.setAttribute('role', 'group');
  const buttons = formats.map((f) => {
    const b = element('button', 'save-format');
    b.type = 'button';
    b.dataset.format = f.id;
    b.append(element('span', 'format-name', f.name), element('span', 'format-sub', f.sub));
    b.querySelector('.format-name').setAttribute('data-no-translate', '');
    list.append(b);
    return b;
  });

  const { row: compression_row, value: level_text, slider: compression } = slider_row('Compression');
  compression.max = '2';
  const compression_text = element('p', 'save-note');

  const { row: size_row, value: size_text, slider: size } = slider_row('Max file size');
  const size_note = element('p', 'save-note');

  const default_row = element('label', 'save-default');
  const make_default = element('input');
  make_default.type = 'checkbox';
  default_row.append(make_default, element('span', '', 'Make these my default'));

  menu.append(list, compression_row, compression, compression_text, size_row, size, size_note, default_row);

  let stops = [0];
  let noted = null; // the hovered or focused format

  const shown_format = () => noted ?? host.settings().saveFormat;

  function show_values() {
    const level = Number(compression.value);
    const name = level_names[levels[level]];
    level_text.textContent = name;
    compression.setAttribute('aria-valuetext', name);
    compression_text.textContent = compression_note(shown_format(), level);
    const kb = stops[Number(size.value)] ?? 0;
    const label = kb > 0 ? limit_label(kb) : 'Off';
    size_text.textContent = label;
    size.setAttribute('aria-valuetext', label);
    size_note.hidden = kb === 0;
    size_note.textContent = kb > 0 ? fit_note(shown_format()) : '';
  }

  compression.addEventListener('input', show_values);
  size.addEventListener('input', show_values);
  for (const b of buttons) {
    const note = () => {
      noted = b.dataset.format;
      show_values();
    };
    const unnote = () => {
      if (noted === b.dataset.format) noted = null;
      show_values();
    };
    b.addEventListener('pointerenter', note);
    b.addEventListener('focus', note);
    b.addEventListener('pointerleave', unnote);
    b.addEventListener('blur', unnote);
    b.addEventListener('click', () => {
      const choice = {
        format: b.dataset.format,
        compression: levels[Number(compression.value)],
        maxSize: stops[Number(size.value)] ?? 0,
        make_default: make_default.checked,
      };
      close(false);
      host.save(choice);
    });
  }

  // Opens the menu with the settings' values; `place` positions it once
  // shown, then the settings' format takes the focus.
  function open(place) {
    const settings = host.settings();
    const current = Number.isFinite(settings.maxFileSize) && settings.maxFileSize > 0 ? settings.maxFileSize : null;
    stops = overlay_choices(current);
    size.max = String(stops.length - 1);
    size.value = String(Math.max(0, stops.indexOf(current ?? 0)));
    compression.value = String(Math.max(0, levels.indexOf(settings.compression)));
    make_default.checked = false;
    noted = null;
    for (const b of buttons) {
      const is_default = b.dataset.format === settings.saveFormat;
      b.classList.toggle('is-default', is_default);
      if (is_default) b.setAttribute('aria-current', 'true');
      else b.removeAttribute('aria-current');
    }
    show_values();
    menu.hidden = false;
    place(menu);
    (buttons.find((b) => b.dataset.format === settings.saveFormat) ?? buttons[0]).focus();
    noted = null;
    show_values();
  }

  // Answers whether it was open.
  function close(focus_button = true) {
    if (menu.hidden) return false;
    menu.hidden = true;
    if (focus_button) host.focus_button();
    return true;
  }

  return { element: menu, open, close, is_open: () => !menu.hidden };
}
