// The colour picker popover "Any colour": pick from the screenshot, type a
// hex or rgb() colour, or open the system colour chooser. Built on first use.
import { place_at_button } from './toolbar-layout.js';

const hex3 = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const hex6 = /^#?([0-9a-f]{6})$/i;
// rgb( or rgba( and three whole components; whatever follows the third
// (alpha, more components, the closing bracket) is not looked at.
const functional = /^rgba?\(\s*(\d{1,3})\s*(?:,\s*|\s+)(\d{1,3})\s*(?:,\s*|\s+)(\d{1,3})(?![\d.%e])/i;

const two = (n) => n.toString(16).padStart(2, '0');

// A typed colour as "#rrggbb", or null when it is not one: "#" with three
// or six hex digits, six hex digits alone, or rgb()/rgba() whose first three
// components (each up to 255) are taken.
export function parse_colour(text) {
  const value = String(text ?? '').trim();
  let m = hex3.exec(value);
  if (m) return `#${m.slice(1).map((d) => d + d).join('')}`.toLowerCase();
  m = hex6.exec(value);
  if (m) return `#${m[1]}`.toLowerCase();
  m = functional.exec(value);
  if (m) {
    const parts = m.slice(1, 4).map(Number);
    if (parts.every((n) => n <= 255)) return `#${parts.map(two).join('')}`;
  }
  return null;
}

// A plain button showing the text.
function text_button(class_name, text) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = class_name;
  button.textContent = text;
  return button;
}

// host: {popover, button, bounds() -> the page's bounds, use(hex), pick(),
// closed()}. Answers {open(current css colour), close, isOpen}.
export function createColorPicker(host) {
  const { popover, button } = host;
  popover.setAttribute('aria-label', 'Any colour');
  const title = document.createElement('div');
  title.className = 'popover-title';
  title.textContent = 'Any colour';
  const pick = text_button('picker-pick', 'Pick from the screenshot');
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'picker-hex';
  field.spellcheck = false;
  field.autocomplete = 'off';
  field.placeholder = '#0a84ff or rgb(…)';
  field.setAttribute('aria-label', 'Any colour');
  const chooser_button = text_button('picker-more', 'More colours…');
  const chooser = document.createElement('input');
  chooser.type = 'color';
  chooser.className = 'picker-system';
  chooser.tabIndex = -1;
  chooser.setAttribute('aria-hidden', 'true');
  const note = document.createElement('p');
  note.className = 'picker-note';
  note.textContent = 'Change the toolbar\'s colours in Settings';
  popover.append(title, pick, field, chooser_button, chooser, note);

  const check = () => {
    const ok = parse_colour(field.value) !== null;
    field.setAttribute('aria-invalid', String(!ok && field.value.trim() !== ''));
    return ok;
  };
  field.addEventListener('input', check);
  field.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    e.stopPropagation();
    const colour = parse_colour(field.value);
    if (colour === null) {
      field.setAttribute('aria-invalid', 'true');
      return;
    }
    host.use(colour);
    close();
  });
  pick.addEventListener('click', () => {
    close(false);
    host.pick();
  });
  chooser_button.addEventListener('click', () => {
    chooser.value = parse_colour(field.value) ?? '#000000';
    chooser.click();
  });
  chooser.addEventListener('input', () => {
    const colour = parse_colour(chooser.value);
    if (colour === null) return;
    field.value = colour;
    check();
    host.use(colour);
  });

  function open(current) {
    field.value = parse_colour(current) ?? '';
    field.setAttribute('aria-invalid', 'false');
    popover.hidden = false;
    popover.style.left = '0px';
    popover.style.top = '0px';
    const r = button.getBoundingClientRect();
    const below = !!button.closest('.more-panel[data-side="below"]');
    const spot = place_at_button(
      { w: popover.offsetWidth, h: popover.offsetHeight },
      { x: r.left, y: r.top, w: r.width, h: r.height },
      host.bounds(),
      below,
    );
    popover.style.left = `${spot.x}px`;
    popover.style.top = `${spot.y}px`;
    button.setAttribute('aria-expanded', 'true');
    field.focus();
    field.select();
  }

  // Closes the popover; answers whether it was open. The focus goes back
  // unless `give_focus` is false.
  function close(give_focus = true) {
    if (popover.hidden) return false;
    popover.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (give_focus) host.closed();
    return true;
  }

  return { open, close, isOpen: () => !popover.hidden };
}
