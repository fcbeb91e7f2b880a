// The toolbar under the selection: drawing tools, colours and width, the
// text and AI actions, undo and redo, save and share, Copy and Close; the
// More panel it overflows into, its popovers, the shortcuts card, saving
// and the Send menu it hosts. The functions below work on the toolbar's
// record that install_toolbar builds (see there); its colours are in
// toolbar-colours.js.
import { is_valid, whole } from './geometry.js';
import { create_popovers } from './popovers.js';
import { create_save_as } from './save-as.js';
import { save_capture } from './saving.js';
import { create_send_host } from './send-host.js';
import { css_colour, is_hex_colour, same_colour, starting_colour, swatches_of } from './swatches.js';
import { mark_shortcuts } from './tips.js';
import {
  custom_colour, leave_picking, pick_swatch, render_swatches, set_colour, toggle_picker, use_colour,
} from './toolbar-colours.js';
import { build_toolbar, tools } from './toolbar-dom.js';
import { create_arranger } from './toolbar-arrange.js';
import { wire_grip, wire_hold } from './toolbar-grip.js';
import { keep_moved, place_toolbar, shown_items } from './toolbar-layout.js';
import { create_width_popover } from './width.js';
import './toolbar.css';

const copied_ms = 1400;
const hold_ms = 600;
const drag_threshold = 4;
const tool_letter = { arrow: 'a', line: 'l', rect: 'r', pen: 'p', text: 't', highlighter: 'h', blur: 'b', step: 'n' };
const tool_aliases = { rect: 'rectangle' };

function place_from_toolbar(tb, el) {
  if (tb.rect) tb.popovers.place_from_toolbar(el, tb.rect, tb.page.state.bounds);
}

// ---- Popovers ------------------------------------------------------------

function close_more(tb, focus_button = true) {
  const { dom, more_panel } = tb;
  if (more_panel.hidden) return false;
  more_panel.hidden = true;
  dom.more.setAttribute('aria-expanded', 'false');
  if (focus_button) dom.more.focus();
  return true;
}

function toggle_more(tb) {
  const { dom, more_panel } = tb;
  if (close_more(tb)) return;
  tb.save_as.close(false);
  tb.send.close(false);
  tb.width_popover.close(false);
  more_panel.hidden = false;
  dom.more.setAttribute('aria-expanded', 'true');
  place_from_toolbar(tb, more_panel);
  more_panel.querySelector('button:not([hidden])')?.focus();
}

function toggle_save_as(tb) {
  const { dom } = tb;
  if (tb.save_as.close()) {
    dom.save_as.setAttribute('aria-expanded', 'false');
    return;
  }
  tb.send.close(false);
  tb.width_popover.close(false);
  close_more(tb, false);
  dom.save_as.setAttribute('aria-expanded', 'true');
  tb.save_as.open((el) => place_from_toolbar(tb, el));
}

function close_save_as(tb) {
  const was = tb.save_as.close();
  if (was) tb.dom.save_as.setAttribute('aria-expanded', 'false');
  return was;
}

function toggle_send(tb) {
  tb.width_popover.close(false);
  tb.save_as.close(false);
  tb.send.toggle();
}

function load_keys_card(tb) {
  tb.keys_loading ??= import('./keys-card.js').then(({ createKeysCard }) => {
    tb.keys_card = createKeysCard({ has_ai: () => !!tb.page.state.ai, picture: tb.page.canvas });
    return tb.keys_card;
  });
  return tb.keys_loading;
}

async function toggle_keys_card(tb) {
  tb.page.tips.hide();
  (await load_keys_card(tb)).toggle();
}

function close_popovers(tb) {
  close_more(tb, false);
  tb.width_popover.close(false);
  tb.picker?.close(false);
  tb.save_as.close(false);
  tb.dom.save_as.setAttribute('aria-expanded', 'false');
  tb.send.close(false);
  tb.keys_card?.close();
}

function apply_capture(tb, p) {
  const s = tb.page.state;
  tb.layout_items = shown_items(p.toolbar);
  tb.swatch_list = swatches_of(p.colors);
  s.customColor = is_hex_colour(p.customColor) ? p.customColor : null;
  s.color = starting_colour(s.color, tb.swatch_list, s.customColor);
  tb.picker?.close(false);
  render_swatches(tb);
  tb.arranger.invalidate();
}

// ---- Layout --------------------------------------------------------------

function toolbar_wanted(tb) {
  const { page } = tb;
  const s = page.state;
  if (s.mode === 'scrolling' || s.mode === 'burst') return false;
  const dragged = (s.phase === 'moving' || s.phase === 'resizing') && s.start && s.pointer
    && Math.hypot(s.pointer.x - s.start.x, s.pointer.y - s.start.y) > drag_threshold;
  if (dragged) return false;
  if (page.selection_shown()) return true;
  return s.mode === 'window' && s.phase === 'drawing' && !!s.windowClick && is_valid(s.selection);
}

function item_on(tb, id) {
  if (!tb.layout_items.has(id)) return false;
  if (id === 'ask') return !!tb.page.state.ai;
  if (id === 'copy-text' || id === 'redact') return tb.page.features.text_recognition();
  return true;
}

function element_on(tb, el) {
  const { dom } = tb;
  if (el === dom.custom) return item_on(tb, 'colors') && !!custom_colour(tb);
  if (dom.swatches.includes(el)) return item_on(tb, 'colors') && el.dataset.colour === 'yes';
  return item_on(tb, el.dataset.item);
}

function chosen_tool(tb) {
  const tool = tb.page.features.tool_of();
  return tools.find(([id]) => tool === id || tool === tool_aliases[id])?.[0] ?? null;
}

function arrange(tb) {
  const s = tb.page.state;
  const moved = tb.arranger.arrange(s.bounds.w - 24, (el) => element_on(tb, el),
    [!!s.ai, tb.page.features.text_recognition(), custom_colour(tb), [...tb.layout_items]]);
  if (moved === 0) close_more(tb, false);
}

function show_states(tb) {
  const { dom } = tb;
  const s = tb.page.state;
  const tool = chosen_tool(tb);
  for (const b of dom.tool_buttons) b.setAttribute('aria-pressed', String(b.dataset.item === tool));
  const colours = [...dom.swatches, dom.custom];
  for (const b of colours) b.setAttribute('aria-pressed', String(same_colour(b.dataset.color, s.color)));
  tb.arranger.summarize(
    dom.tool_buttons.find((b) => b.dataset.item === tool) ?? null,
    colours.find((b) => b.getAttribute('aria-pressed') === 'true') ?? null,
    css_colour(s.color),
  );
  dom.bar.classList.toggle('busy', !!s.busy);
}

function layout(tb) {
  const { page, dom } = tb;
  const s = page.state;
  if (!toolbar_wanted(tb)) {
    if (!dom.bar.hidden) {
      dom.bar.hidden = true;
      close_more(tb, false);
      tb.save_as.close(false);
      tb.send.close(false);
      tb.width_popover.close(false);
    }
    tb.rect = null;
    return;
  }
  dom.bar.hidden = false;
  arrange(tb);
  show_states(tb);
  const size = { w: dom.bar.offsetWidth, h: dom.bar.offsetHeight };
  const modebar = page.features.modebar_rect?.() ?? null;
  const reference = s.mode === 'window' || s.mode === 'full' ? whole(s.bounds) : s.selection;
  const at = page.toolbar_position
    ? keep_moved(page.toolbar_position, size, s.bounds, modebar)
    : place_toolbar(size, reference, s.bounds, modebar);
  dom.bar.style.left = `${at.x}px`;
  dom.bar.style.top = `${at.y}px`;
  tb.rect = { x: at.x, y: at.y, w: size.w, h: size.h };
  for (const el of [tb.more_panel, tb.save_as.element]) if (!el.hidden) place_from_toolbar(tb, el);
  tb.send.place();
}

// ---- Moving the toolbar --------------------------------------------------

function move_to(tb, position) {
  const { page } = tb;
  if (!tb.rect) return;
  page.toolbar_position = keep_moved(position, tb.rect, page.state.bounds, page.features.modebar_rect?.() ?? null);
  page.refresh();
}

// ---- Copy feedback -------------------------------------------------------

function copied_feedback(tb) {
  const { dom } = tb;
  clearTimeout(tb.copied_timer);
  const label = dom.copy.querySelector('.tb-text');
  label.textContent = 'Copied';
  dom.copy.classList.add('copied');
  tb.copied_timer = setTimeout(() => {
    label.textContent = 'Copy';
    dom.copy.classList.remove('copied');
  }, copied_ms);
}

function on_reset(tb) {
  const { dom } = tb;
  tb.grip.cancel();
  tb.undo_hold.cancel();
  clearTimeout(tb.copied_timer);
  dom.copy.querySelector('.tb-text').textContent = 'Copy';
  dom.copy.classList.remove('copied');
}

// ---- Buttons -------------------------------------------------------------

function wire_buttons(tb) {
  const { page, dom, more_panel } = tb;
  const f = page.features;
  for (const b of dom.tool_buttons) {
    b.addEventListener('click', () => {
      f.choose_tool(tool_letter[b.dataset.item]);
      page.refresh();
    });
  }
  dom.swatches.forEach((b, i) => b.addEventListener('click', () => pick_swatch(tb, i + 1)));
  dom.custom.addEventListener('click', () => {
    if (custom_colour(tb)) set_colour(tb, custom_colour(tb));
  });
  dom.picker.addEventListener('click', () => toggle_picker(tb));
  dom.width.addEventListener('click', () => {
    tb.picker?.close(false);
    tb.width_popover.toggle();
  });
  dom.copy_text.addEventListener('click', () => f.copy_text());
  dom.redact.addEventListener('click', () => f.auto_redact());
  dom.ask.addEventListener('click', () => f.ask());
  dom.more.addEventListener('click', () => toggle_more(tb));
  dom.save.addEventListener('click', () => f.save());
  dom.save_as.addEventListener('click', () => f.toggle_save_as());
  dom.link.addEventListener('click', () => {
    if (tb.send.is_open()) tb.send.close();
    else tb.send.open_link();
  });
  dom.send.addEventListener('click', () => f.toggle_send());
  dom.copy.addEventListener('click', () => page.copy_and_close());
  dom.close.addEventListener('click', () => page.escape_close());
  // Choosing in the More panel closes it, except for the width and colour
  // popovers that open from there.
  more_panel.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || b === dom.width || b === dom.picker) return;
    close_more(tb, false);
  });
  // Undo: a click undoes; holding it clears every drawing.
  tb.undo_hold = wire_hold(dom.undo, { ms: hold_ms, on_hold: () => f.clear_all_drawings(), on_click: () => f.undo() });
  dom.redo.addEventListener('click', () => f.redo());
  tb.grip = wire_grip(dom.grip, {
    rect: () => tb.rect,
    move_to: (position) => move_to(tb, position),
    put_back: () => {
      page.toolbar_position = null;
      page.refresh();
    },
  });
}

// ---- The page's table ----------------------------------------------------

export function install_toolbar(page) {
  const s = page.state;
  const f = page.features;
  const dom = build_toolbar(document.body);
  const popovers = create_popovers(document.body);
  const more_panel = popovers.make('more-panel', { label: 'More tools' });
  // The toolbar's record: its elements and popovers, the items and colours
  // of the capture's layout, where the bar stands, and what loads on demand.
  const tb = {
    page,
    dom,
    popovers,
    more_panel,
    arranger: create_arranger(dom, more_panel),
    width_popover: null,
    colour_popover: null,
    save_as: null,
    send: null,
    layout_items: shown_items(null),
    swatch_list: swatches_of(['coral', 'amber', 'sky', 'mint', 'lavender']),
    rect: null, // the bar's rectangle while it shows
    copied_timer: null,
    picker: null,
    picker_loading: null,
    keys_card: null,
    keys_loading: null,
    text_field: null, // the text being edited when the colour popover opened
    grip: null,
    undo_hold: null,
  };
  const place = (el) => place_from_toolbar(tb, el);

  tb.width_popover = create_width_popover(popovers, {
    button: dom.width,
    current: () => s.width,
    set: (n) => {
      page.ink_style.set_width(n);
      s.width = n;
      page.refresh();
    },
    bounds: () => s.bounds,
  });
  tb.colour_popover = popovers.make('colour-popover', { label: 'Any colour' });
  tb.save_as = create_save_as(popovers, {
    settings: () => s,
    save: (choice) => {
      dom.save_as.setAttribute('aria-expanded', 'false');
      return save_capture(page, choice);
    },
    focus_button: () => dom.save_as.focus(),
  });
  tb.send = create_send_host(page, popovers, {
    button: dom.send,
    place,
    before_open: () => {
      tb.save_as.close(false);
      tb.width_popover.close(false);
    },
  });
  wire_buttons(tb);
  mark_shortcuts(dom.bar);

  Object.assign(f, {
    layout: () => layout(tb),
    toolbar_rect: () => tb.rect,
    apply_capture: (p) => apply_capture(tb, p),
    close_popovers: () => close_popovers(tb),
    in_popover: (el) => popovers.contains(el) || !!tb.keys_card?.element.contains(el),
    on_toolbar_grip: (el) => el === dom.grip,
    send_open: () => tb.send.is_open(),
    send_key: (e) => tb.send.key(e),
    toggle_send: () => toggle_send(tb),
    reset_send: () => tb.send.reset(),
    toggle_keys_card: () => toggle_keys_card(tb),
    toggle_save_as: () => toggle_save_as(tb),
    save: () => save_capture(page, null),
    print: () => tb.send.print(),
    copied_feedback: () => copied_feedback(tb),
    pick_swatch: (n) => pick_swatch(tb, n),
    width_control_on: () => tb.layout_items.has('width'),
    use_picked_colour: (hex) => use_colour(tb, hex),
    on_reset: () => on_reset(tb),
  });
  // Innermost first, ahead of the closers other parts add.
  f.escape_closers.unshift(
    () => !!tb.keys_card?.close(),
    () => tb.width_popover.close(),
    () => leave_picking(tb),
    () => !!tb.picker?.close(),
    () => close_save_as(tb),
    () => close_more(tb),
  );
}
