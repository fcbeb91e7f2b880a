// The field a text drawing is typed in. It sits where the text will be
// drawn, in the text's font, colour, style and ink, and grows with the text.
// Enter and Escape end it keeping the text, Shift+Enter starts a new line,
// and losing the focus ends it too (except to the places `keeps_focus`
// names). Keys typed in it never reach the page.
import {
  colorHex, contrastInk, inkOf, lineHeight, outlineStroke, textSize,
} from '../shared/ink/annotation.js';
import { textFont } from '../shared/ink/render.js';

let measurer = null;

function text_width(font, text) {
  measurer ??= document.createElement('canvas').getContext('2d');
  if (!measurer) return 0;
  measurer.font = font;
  return measurer.measureText(text).width;
}

// `done({at, id, text})` gets the text with its trailing white space
// removed when editing ends; `keeps_focus(element)` says whether focus may
// move there without ending the editing.
export function create_text_field(page, { done, keeps_focus }, root = document.body) {
  const field = document.createElement('textarea');
  field.className = 'ink-text';
  field.spellcheck = false;
  field.wrap = 'off';
  field.rows = 1;
  field.setAttribute('autocomplete', 'off');
  field.setAttribute('aria-label', 'Text');
  field.hidden = true;
  root.append(field);

  let current = null; // {at, id}: also page.state.editing
  let ready = false;

  // Follows the page's colour, width, style and ink, and the text's size.
  function restyle() {
    if (!current) return;
    const s = page.state;
    const size = textSize(s.width);
    const font = textFont(size);
    const colour = colorHex(s.color);
    const fill = inkOf(s.textInk) ?? colour;
    const st = field.style;
    st.font = font;
    st.lineHeight = '1.3';
    st.caretColor = s.textStyle === 'label' ? inkOf(s.textInk) ?? contrastInk(s.color) : fill;
    st.webkitTextStroke = '';
    st.paintOrder = '';
    st.background = 'transparent';
    st.borderRadius = '';
    if (s.textStyle === 'label') {
      st.background = colour;
      st.color = inkOf(s.textInk) ?? contrastInk(s.color);
      st.borderRadius = `${Math.round(0.32 * size)}px`;
    } else if (s.textStyle === 'outline') {
      st.color = fill;
      st.webkitTextStroke = `${outlineStroke(size)}px ${contrastInk(fill)}`;
      st.paintOrder = 'stroke fill';
    } else {
      st.color = fill;
    }
    const lines = field.value.split('\n');
    const widest = Math.max(0, ...lines.map((line) => text_width(font, line)));
    st.width = `${Math.ceil(Math.max(size, widest) + 0.6 * size)}px`;
    st.height = `${Math.ceil(lines.length * lineHeight(size))}px`;
    st.left = `${current.at.x - 9.5}px`;
    st.top = `${current.at.y - 5.5 - 0.15 * size}px`;
  }

  // Starts editing at `at`, or the text drawing `drawing`.
  function start(at, drawing = null) {
    finish(true);
    const editing = { at: { x: at.x, y: at.y }, id: drawing?.id ?? null };
    current = editing;
    page.state.editing = editing;
    field.value = drawing ? String(drawing.text ?? '') : '';
    field.hidden = false;
    restyle();
    ready = false;
    field.focus({ preventScroll: true });
    field.select();
    // A press that started the editing may still move the focus to the
    // picture; the field takes it back once the press is over.
    setTimeout(() => {
      if (current !== editing) return;
      ready = true;
      if (document.activeElement !== field) {
        field.focus({ preventScroll: true });
        field.select();
      }
    }, 0);
  }

  function finish(keep) {
    const editing = current;
    if (!editing) return false;
    current = null;
    ready = false;
    page.state.editing = null;
    const had_focus = document.activeElement === field;
    const text = field.value.replace(/\s+$/u, '');
    field.hidden = true;
    field.value = '';
    if (had_focus) page.take_focus();
    if (keep) done({ at: editing.at, id: editing.id, text });
    return true;
  }

  field.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.isComposing || e.keyCode === 229) return;
    if ((e.key === 'Enter' && !e.shiftKey) || e.key === 'Escape') {
      e.preventDefault();
      finish(true);
    }
  });
  field.addEventListener('keyup', (e) => e.stopPropagation());
  field.addEventListener('input', restyle);
  field.addEventListener('focusout', (e) => {
    if (!current || !ready || keeps_focus(e.relatedTarget)) return;
    finish(true);
  });

  return {
    element: field,
    start,
    restyle,
    // Ends editing and keeps the text; answers whether text was being edited.
    commit: () => finish(true),
    // Ends editing and drops what was typed.
    discard: () => finish(false),
    editing: () => current !== null,
    has_focus: () => document.activeElement === field,
    focus: () => field.focus({ preventScroll: true }),
    rect() {
      const r = field.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    },
  };
}
