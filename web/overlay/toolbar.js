// The toolbar under the selection: drawing tools, colours and width, the
// text and AI actions, undo and redo, save and share, Copy and Close; the
// More panel it overflows into, its popovers, the shortcuts card, saving
// and the Send menu it hosts.
import { invoke } from '../shared/t.js';
import { is_valid, whole } from './geometry.js';
import { create_popovers } from './popovers.js';
import { create_save_as } from './save-as.js';
import { save_capture } from './saving.js';
import { create_send_host } from './send-host.js';
import { css_colour, is_hex_colour, same_colour, starting_colour, swatches_of } from './swatches.js';
import { mark_shortcuts } from './tips.js';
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

export function install_toolbar(page) {
  const s = page.state;
  const f = page.features;
  const dom = build_toolbar(document.body);
  const popovers = create_popovers(document.body);
  const more_panel = popovers.make('more-panel', { label: 'More tools' });
  const arranger = create_arranger(dom, more_panel);

  let layout_items = shown_items(null);
  let swatch_list = swatches_of(['coral', 'amber', 'sky', 'mint', 'lavender']);
  let rect = null;
  let copied_timer = null;
  let picker = null;
  let picker_loading = null;
  let keys_card = null;
  let keys_loading = null;
  let text_field = null; // the text being edited when the colour popover opened

  const toolbar_rect = () => rect;
  const place_from_toolbar = (el) => {
    if (rect) popovers.place_from_toolbar(el, rect, s.bounds);
  };

  // ---- Popovers ------------------------------------------------------------

  const width_popover = create_width_popover(popovers, {
    button: dom.width,
    current: () => s.width,
    set: (n) => {
      page.ink_style.set_width(n);
      s.width = n;
      page.refresh();
    },
    bounds: () => s.bounds,
  });
  const colour_popover = popovers.make('colour-popover', { label: 'Any colour' });

  function close_more(focus_button = true) {
    if (more_panel.hidden) return false;
    more_panel.hidden = true;
    dom.more.setAttribute('aria-expanded', 'false');
    if (focus_button) dom.more.focus();
    return true;
  }

  function toggle_more() {
    if (close_more()) return;
    save_as.close(false);
    send.close(false);
    width_popover.close(false);
    more_panel.hidden = false;
    dom.more.setAttribute('aria-expanded', 'true');
    place_from_toolbar(more_panel);
    more_panel.querySelector('button:not([hidden])')?.focus();
  }

  const save_as = create_save_as(popovers, {
    settings: () => s,
    save: (choice) => {
      dom.save_as.setAttribute('aria-expanded', 'false');
      return save_capture(page, choice);
    },
    focus_button: () => dom.save_as.focus(),
  });

  function toggle_save_as() {
    if (save_as.close()) {
      dom.save_as.setAttribute('aria-expanded', 'false');
      return;
    }
    send.close(false);
    width_popover.close(false);
    close_more(false);
    dom.save_as.setAttribute('aria-expanded', 'true');
    save_as.open(place_from_toolbar);
  }

  const send = create_send_host(page, popovers, {
    button: dom.send,
    place: place_from_toolbar,
    before_open: () => {
      save_as.close(false);
      width_popover.close(false);
    },
  });

  function load_picker() {
    picker_loading ??= import('./color-picker.js').then(({ createColorPicker }) => {
      picker = createColorPicker({
        popover: colour_popover,
        button: dom.picker,
        bounds: () => s.bounds,
        use: (hex) => use_colour(hex),
        pick: () => start_picking(),
        closed: () => {
          const field = text_field;
          text_field = null;
          if (field?.isConnected && f.editing_text()) field.focus();
          else page.canvas.focus({ preventScroll: true });
        },
      });
      return picker;
    });
    return picker_loading;
  }

  async function toggle_picker() {
    if (picker?.close()) return;
    const active = document.activeElement;
    text_field = f.editing_text() && active && (active.tagName === 'TEXTAREA' || active.isContentEditable)
      ? active : null;
    width_popover.close(false);
    const p = await load_picker();
    p.open(css_colour(s.color));
  }

  function start_picking() {
    s.pickingColor = true;
    page.take_focus();
    page.refresh();
  }

  function leave_picking() {
    if (!s.pickingColor) return false;
    s.pickingColor = false;
    page.refresh();
    return true;
  }

  function load_keys_card() {
    keys_loading ??= import('./keys-card.js').then(({ createKeysCard }) => {
      keys_card = createKeysCard({ has_ai: () => !!s.ai, picture: page.canvas });
      return keys_card;
    });
    return keys_loading;
  }

  async function toggle_keys_card() {
    page.tips.hide();
    (await load_keys_card()).toggle();
  }

  function close_popovers() {
    close_more(false);
    width_popover.close(false);
    picker?.close(false);
    save_as.close(false);
    dom.save_as.setAttribute('aria-expanded', 'false');
    send.close(false);
    keys_card?.close();
  }

  // ---- Colours -------------------------------------------------------------

  const custom_colour = () => (is_hex_colour(s.customColor) ? s.customColor : null);
  // The colours keys 1 to 6 choose: the swatches, then the user's colour.
  const swatch_colours = () => [...swatch_list.map((w) => w.color), ...(custom_colour() ? [custom_colour()] : [])];

  function render_swatches() {
    dom.swatches.forEach((b, i) => {
      const w = swatch_list[i];
      b.dataset.colour = w ? 'yes' : '';
      if (!w) return;
      b.dataset.color = w.color;
      b.setAttribute('aria-label', w.label);
      b.dataset.tip = w.label;
      b.style.setProperty('--swatch', w.css);
      if (!w.label.startsWith('#')) b.removeAttribute('data-no-translate');
      else b.setAttribute('data-no-translate', '');
    });
    const custom = custom_colour();
    if (custom) {
      dom.custom.dataset.color = custom;
      dom.custom.setAttribute('aria-label', `Your colour ${custom}`);
      dom.custom.style.setProperty('--swatch', custom);
    }
  }

  function set_colour(color) {
    page.ink_style.set_color(color);
    s.color = color;
    page.refresh();
  }

  // Keys 1 to 6: the n-th visible swatch; none when the layout hides the
  // colours.
  function pick_swatch(n) {
    if (!item_on('colors')) return;
    const color = swatch_colours()[n - 1];
    if (color) set_colour(color);
  }

  // A colour from the picker or the screenshot: the user's own colour from
  // now on, and the current one.
  function use_colour(hex) {
    s.pickingColor = false;
    s.customColor = hex;
    render_swatches();
    arranger.invalidate();
    invoke('set_custom_color', { color: hex }).catch(() => {});
    set_colour(hex);
  }

  function apply_capture(p) {
    layout_items = shown_items(p.toolbar);
    swatch_list = swatches_of(p.colors);
    s.customColor = is_hex_colour(p.customColor) ? p.customColor : null;
    s.color = starting_colour(s.color, swatch_list, s.customColor);
    picker?.close(false);
    render_swatches();
    arranger.invalidate();
  }

  // ---- Layout --------------------------------------------------------------

  function toolbar_wanted() {
    if (s.mode === 'scrolling' || s.mode === 'burst') return false;
    const dragged = (s.phase === 'moving' || s.phase === 'resizing') && s.start && s.pointer
      && Math.hypot(s.pointer.x - s.start.x, s.pointer.y - s.start.y) > drag_threshold;
    if (dragged) return false;
    if (page.selection_shown()) return true;
    return s.mode === 'window' && s.phase === 'drawing' && !!s.windowClick && is_valid(s.selection);
  }

  const item_on = (id) => {
    if (!layout_items.has(id)) return false;
    if (id === 'ask') return !!s.ai;
    if (id === 'copy-text' || id === 'redact') return f.text_recognition();
    return true;
  };

  function element_on(el) {
    if (el === dom.custom) return item_on('colors') && !!custom_colour();
    if (dom.swatches.includes(el)) return item_on('colors') && el.dataset.colour === 'yes';
    return item_on(el.dataset.item);
  }

  function chosen_tool() {
    const tool = f.tool_of();
    return tools.find(([id]) => tool === id || tool === tool_aliases[id])?.[0] ?? null;
  }

  function arrange() {
    const moved = arranger.arrange(s.bounds.w - 24, element_on, [!!s.ai, f.text_recognition(), custom_colour(), [...layout_items]]);
    if (moved === 0) close_more(false);
  }

  function show_states() {
    const tool = chosen_tool();
    for (const b of dom.tool_buttons) b.setAttribute('aria-pressed', String(b.dataset.item === tool));
    const colours = [...dom.swatches, dom.custom];
    for (const b of colours) b.setAttribute('aria-pressed', String(same_colour(b.dataset.color, s.color)));
    arranger.summarize(
      dom.tool_buttons.find((b) => b.dataset.item === tool) ?? null,
      colours.find((b) => b.getAttribute('aria-pressed') === 'true') ?? null,
      css_colour(s.color),
    );
    dom.bar.classList.toggle('busy', !!s.busy);
  }

  function layout() {
    if (!toolbar_wanted()) {
      if (!dom.bar.hidden) {
        dom.bar.hidden = true;
        close_more(false);
        save_as.close(false);
        send.close(false);
        width_popover.close(false);
      }
      rect = null;
      return;
    }
    dom.bar.hidden = false;
    arrange();
    show_states();
    const size = { w: dom.bar.offsetWidth, h: dom.bar.offsetHeight };
    const modebar = f.modebar_rect?.() ?? null;
    const reference = s.mode === 'window' || s.mode === 'full' ? whole(s.bounds) : s.selection;
    const at = page.toolbar_position
      ? keep_moved(page.toolbar_position, size, s.bounds, modebar)
      : place_toolbar(size, reference, s.bounds, modebar);
    dom.bar.style.left = `${at.x}px`;
    dom.bar.style.top = `${at.y}px`;
    rect = { x: at.x, y: at.y, w: size.w, h: size.h };
    for (const el of [more_panel, save_as.element]) if (!el.hidden) place_from_toolbar(el);
    send.place();
  }

  // ---- Moving the toolbar --------------------------------------------------

  function move_to(position) {
    if (!rect) return;
    page.toolbar_position = keep_moved(position, rect, s.bounds, f.modebar_rect?.() ?? null);
    page.refresh();
  }

  const grip = wire_grip(dom.grip, {
    rect: toolbar_rect,
    move_to,
    put_back: () => {
      page.toolbar_position = null;
      page.refresh();
    },
  });

  // ---- Buttons -------------------------------------------------------------

  for (const b of dom.tool_buttons) {
    b.addEventListener('click', () => {
      f.choose_tool(tool_letter[b.dataset.item]);
      page.refresh();
    });
  }
  dom.swatches.forEach((b, i) => b.addEventListener('click', () => pick_swatch(i + 1)));
  dom.custom.addEventListener('click', () => {
    if (custom_colour()) set_colour(custom_colour());
  });
  dom.picker.addEventListener('click', toggle_picker);
  dom.width.addEventListener('click', () => {
    picker?.close(false);
    width_popover.toggle();
  });
  dom.copy_text.addEventListener('click', () => f.copy_text());
  dom.redact.addEventListener('click', () => f.auto_redact());
  dom.ask.addEventListener('click', () => f.ask());
  dom.more.addEventListener('click', toggle_more);
  dom.save.addEventListener('click', () => f.save());
  dom.save_as.addEventListener('click', () => f.toggle_save_as());
  dom.link.addEventListener('click', () => {
    if (send.is_open()) send.close();
    else send.open_link();
  });
  dom.send.addEventListener('click', () => f.toggle_send());
  dom.copy.addEventListener('click', () => page.copy_and_close());
  dom.close.addEventListener('click', () => page.escape_close());
  // Choosing in the More panel closes it, except for the width and colour
  // popovers that open from there.
  more_panel.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || b === dom.width || b === dom.picker) return;
    close_more(false);
  });

  // Undo: a click undoes; holding it clears every drawing.
  const undo_hold = wire_hold(dom.undo, { ms: hold_ms, on_hold: () => f.clear_all_drawings(), on_click: () => f.undo() });
  dom.redo.addEventListener('click', () => f.redo());

  function copied_feedback() {
    clearTimeout(copied_timer);
    const label = dom.copy.querySelector('.tb-text');
    label.textContent = 'Copied';
    dom.copy.classList.add('copied');
    copied_timer = setTimeout(() => {
      label.textContent = 'Copy';
      dom.copy.classList.remove('copied');
    }, copied_ms);
  }

  mark_shortcuts(dom.bar);

  // ---- The page's table ----------------------------------------------------

  Object.assign(f, {
    layout,
    toolbar_rect,
    apply_capture,
    close_popovers,
    in_popover: (el) => popovers.contains(el) || !!keys_card?.element.contains(el),
    on_toolbar_grip: (el) => el === dom.grip,
    send_open: () => send.is_open(),
    send_key: (e) => send.key(e),
    toggle_send: () => {
      width_popover.close(false);
      save_as.close(false);
      send.toggle();
    },
    reset_send: () => send.reset(),
    toggle_keys_card,
    toggle_save_as,
    save: () => save_capture(page, null),
    print: () => send.print(),
    copied_feedback,
    pick_swatch,
    width_control_on: () => layout_items.has('width'),
    use_picked_colour: use_colour,
    on_reset: () => {
      grip.cancel();
      undo_hold.cancel();
      clearTimeout(copied_timer);
      dom.copy.querySelector('.tb-text').textContent = 'Copy';
      dom.copy.classList.remove('copied');
    },
  });
  // Innermost first, ahead of the closers other parts add.
  f.escape_closers.unshift(
    () => !!keys_card?.close(),
    () => width_popover.close(),
    leave_picking,
    () => !!picker?.close(),
    () => {
      const was = save_as.close();
      if (was) dom.save_as.setAttribute('aria-expanded', 'false');
      return was;
    },
    () => close_more(),
  );
}
