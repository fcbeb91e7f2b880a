// The one keyboard handler of the overlay page: every key press goes through
// these rules in order, and the first rule that takes the key ends it.
import { step_focus } from '../shared/focus.js';

const area_modes_with_start = new Set(['scrolling', 'burst']);
const tool_letters = new Set(['a', 'l', 'r', 'p', 't', 'h', 'b', 'n']);
const text_input_types = new Set([
  'text', 'search', 'email', 'url', 'tel', 'password', 'number', '',
]);
const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
const focusable = 'button, input, select, [role="listbox"], a[href]';

function is_text_field(el) {
  if (!el) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && text_input_types.has((el.getAttribute('type') ?? '').toLowerCase());
}

function is_list(el) {
  return !!el && (el.tagName === 'SELECT' || el.getAttribute?.('role') === 'listbox');
}

function is_input_field(el) {
  return !!el && (is_text_field(el) || el.tagName === 'INPUT' || el.tagName === 'SELECT');
}

function is_button(el) {
  return !!el && (el.tagName === 'BUTTON' || el.getAttribute?.('role') === 'button');
}

function visible(el) {
  if (el.disabled || el.closest('[hidden], [inert]')) return false;
  if (el.getClientRects().length === 0) return false;
  return getComputedStyle(el).visibility !== 'hidden';
}

// Tab and Shift+Tab: the next visible, enabled control, wrapping around.
function cycle_focus(backwards) {
  const items = [...document.querySelectorAll(focusable)].filter(visible);
  const next = step_focus(items.indexOf(document.activeElement), items.length, backwards);
  if (next >= 0) items[next].focus({ focusVisible: true });
}

// Facts about the page that several rules ask.
function situation(page) {
  const s = page.state;
  const f = page.features;
  return {
    shown: page.selection_shown(),
    busy_drawing: s.phase === 'grabbing' || s.phase === 'annotating',
    scroll_or_burst: area_modes_with_start.has(s.mode),
    f,
    s,
  };
}

// Handles one key press; answers whether the page took it (its default is
// then prevented).
export function on_key_down(page, e) {
  const active = document.activeElement;
  const key = e.key;
  const lower = key.length === 1 ? key.toLowerCase() : key;
  const ctrl = e.ctrlKey;
  const { shown, busy_drawing, scroll_or_burst, f, s } = situation(page);

  // 1. Tab moves the focus among the page's controls.
  if (key === 'Tab' && !ctrl && !e.altKey && !e.metaKey && !is_text_field(active) && !is_list(active)) {
    cycle_focus(e.shiftKey);
    return true;
  }
  // 2. The failure alert takes Escape and Enter, and nothing else works.
  if (page.alert_showing()) {
    if (key === 'Escape') {
      page.close_alert();
      return true;
    }
    if (key === 'Enter' && !is_button(active)) {
      page.try_again();
      return true;
    }
    return false;
  }
  // 3. Inside the Ask panel only Escape is the page's.
  if (f.ask_has_focus(active)) {
    if (key === 'Escape') {
      f.close_ask();
      return true;
    }
    return false;
  }
  // 4. The open Send menu has its own keys.
  if (f.send_open() && f.send_key(e)) return true;
  // 5. Ctrl+Shift+Enter opens or closes the Send menu.
  if (ctrl && e.shiftKey && key === 'Enter' && shown) {
    f.toggle_send();
    return true;
  }
  // 6. Escape closes the innermost thing open, else the capture.
  if (key === 'Escape') {
    page.on_escape();
    return true;
  }
  // 7. Other keys in a field are the field's.
  if (is_input_field(active)) return false;
  // 8. The shortcuts card.
  if (key === '?' && !ctrl && !e.altKey) {
    f.toggle_keys_card();
    return true;
  }
  // 9. Clear all drawings.
  if (ctrl && e.shiftKey && (key === 'Backspace' || key === 'Delete')) {
    if (!busy_drawing) f.clear_all_drawings();
    return true;
  }
  // 10. Undo and redo.
  if (ctrl && (lower === 'z' || lower === 'y')) {
    if (!busy_drawing) {
      if (lower === 'z' && !e.shiftKey) f.undo();
      else f.redo();
    }
    return true;
  }
  // 11. Select the whole display.
  if (ctrl && lower === 'a' && !e.shiftKey && !e.altKey) {
    if ((s.phase === 'idle' || s.phase === 'selected') && !s.lockedElsewhere) page.select_whole_display();
    return true;
  }
  // 12. Text, Ask and auto-redact on the shown selection.
  if (shown && ctrl && e.shiftKey && (lower === 'c' || lower === 'a' || lower === 'r')) {
    if (lower === 'c') f.copy_text();
    else if (lower === 'a') {
      if (s.ai) f.ask();
    } else f.auto_redact();
    return true;
  }
  // 13. Enter starts a scrolling capture or a burst.
  if (key === 'Enter' && scroll_or_burst && !is_button(active)) {
    f.start_scroll_or_burst();
    return true;
  }
  // 14. Enter or Ctrl+C copies and closes.
  if ((key === 'Enter' && !is_button(active)) || (ctrl && !e.shiftKey && lower === 'c' && !scroll_or_burst)) {
    page.copy_and_close();
    return true;
  }
  // 15. Save, Save as, print and duplicate.
  if (ctrl && lower === 's') {
    if (e.shiftKey) {
      if (shown) f.toggle_save_as();
    } else if (!scroll_or_burst) f.save();
    return true;
  }
  if (ctrl && lower === 'p') {
    if (shown) f.print();
    return true;
  }
  if (ctrl && lower === 'd') {
    f.duplicate_selected_drawing();
    return true;
  }
  // 16. Delete the selected drawing.
  if ((key === 'Delete' || key === 'Backspace') && f.selected_drawing()) {
    if (!busy_drawing) f.delete_selected_drawing();
    return true;
  }
  // 17. Space: the next mode, or held to move the selection being drawn.
  if (key === ' ') {
    if (is_button(active) || f.in_popover(active)) return false;
    if ((s.phase === 'idle' || s.phase === 'selected') && !f.editing_text() && !f.has_drawings()) {
      if (!e.repeat) f.next_mode();
    } else {
      s.spaceHeld = true;
    }
    return true;
  }
  const plain = !ctrl && !e.altKey;
  // 18. Copy the colour under the loupe.
  if (lower === 'c' && plain && !e.shiftKey && !e.metaKey && f.loupe_shown()) {
    f.copy_loupe_colour();
    return true;
  }
  // 19. The size panel.
  if (lower === 's' && plain && (shown || s.phase === 'idle')) {
    f.open_size_panel();
    return true;
  }
  // 20. The tucked mode bar.
  if (lower === 'm' && plain && f.modes_tucked()) {
    f.toggle_modes();
    return true;
  }
  // 21. Colours and width.
  if (shown && !f.send_open()) {
    if (key >= '1' && key <= '6' && key.length === 1) {
      if (!busy_drawing) f.pick_swatch(Number(key));
      return true;
    }
    if (key === '[' || key === ']') {
      if (f.width_control_on() && !busy_drawing && !f.editing_text()) f.step_width(key === ']' ? 1 : -1);
      return true;
    }
  }
  // 22. The drawing tools.
  if (plain && shown && tool_letters.has(lower)) {
    f.choose_tool(lower);
    return true;
  }
  // 23. Arrow keys move or resize the selection, or move the selected drawing.
  if (arrows[key] && s.phase === 'selected' && !is_input_field(active) && !f.on_toolbar_grip(active) && !f.in_popover(active)) {
    const step = e.shiftKey ? 10 : 1;
    const [dx, dy] = arrows[key];
    if (e.altKey) page.resize_selection_by(dx * step, dy * step);
    else if (f.selected_drawing()) f.nudge_drawing(dx * step, dy * step);
    else page.move_selection_by(dx * step, dy * step);
    return true;
  }
  return false;
}

export function on_key_up(page, e) {
  const key = e.key;
  if (key === ' ') page.state.spaceHeld = false;
  if (key === '[' || key === ']' || arrows[key]) page.features.end_nudge();
  if (arrows[key]) page.arrow_released();
}
