// The toolbar's colours: the swatches of the capture's colour list, the
// user's own colour, keys 1 to 6, the colour popover (loaded on first use)
// and picking a colour from the picture. The functions work on the
// toolbar's record (toolbar.js).
import { invoke } from '../shared/bridge.js';
import { css_colour, is_hex_colour } from './swatches.js';

// The user's own colour, or null.
export function custom_colour(tb) {
  return is_hex_colour(tb.page.state.customColor) ? tb.page.state.customColor : null;
}

// The colours keys 1 to 6 choose: the swatches, then the user's colour.
function swatch_colours(tb) {
  const custom = custom_colour(tb);
  return [...tb.swatch_list.map((w) => w.color), ...(custom ? [custom] : [])];
}

export function render_swatches(tb) {
  const { dom } = tb;
  dom.swatches.forEach((b, i) => {
    const w = tb.swatch_list[i];
    b.dataset.colour = w ? 'yes' : '';
    if (!w) return;
    b.dataset.color = w.color;
    b.setAttribute('aria-label', w.label);
    b.dataset.tip = w.label;
    b.style.setProperty('--swatch', w.css);
    if (!w.label.startsWith('#')) b.removeAttribute('data-no-translate');
    else b.setAttribute('data-no-translate', '');
  });
  const custom = custom_colour(tb);
  if (custom) {
    dom.custom.dataset.color = custom;
    dom.custom.setAttribute('aria-label', `Your colour ${custom}`);
    dom.custom.style.setProperty('--swatch', custom);
  }
}

export function set_colour(tb, color) {
  tb.page.ink_style.set_color(color);
  tb.page.state.color = color;
  tb.page.refresh();
}

// Keys 1 to 6: the n-th visible swatch; none when the layout hides the
// colours.
export function pick_swatch(tb, n) {
  if (!tb.layout_items.has('colors')) return;
  const color = swatch_colours(tb)[n - 1];
  if (color) set_colour(tb, color);
}

// A colour from the picker or the screenshot: the user's own colour from
// now on, and the current one.
export function use_colour(tb, hex) {
  const s = tb.page.state;
  s.pickingColor = false;
  s.customColor = hex;
  render_swatches(tb);
  tb.arranger.invalidate();
  invoke('set_custom_color', { color: hex }).catch(() => {});
  set_colour(tb, hex);
}

// ---- The colour popover and picking from the picture ------------------------

function load_picker(tb) {
  const { page } = tb;
  tb.picker_loading ??= import('./color-picker.js').then(({ createColorPicker }) => {
    tb.picker = createColorPicker({
      popover: tb.colour_popover,
      button: tb.dom.picker,
      bounds: () => page.state.bounds,
      use: (hex) => use_colour(tb, hex),
      pick: () => start_picking(tb),
      closed: () => {
        const field = tb.text_field;
        tb.text_field = null;
        if (field?.isConnected && page.features.editing_text()) field.focus();
        else page.canvas.focus({ preventScroll: true });
      },
    });
    return tb.picker;
  });
  return tb.picker_loading;
}

export async function toggle_picker(tb) {
  if (tb.picker?.close()) return;
  const active = document.activeElement;
  tb.text_field = tb.page.features.editing_text() && active
    && (active.tagName === 'TEXTAREA' || active.isContentEditable) ? active : null;
  tb.width_popover.close(false);
  const p = await load_picker(tb);
  p.open(css_colour(tb.page.state.color));
}

function start_picking(tb) {
  tb.page.state.pickingColor = true;
  tb.page.take_focus();
  tb.page.refresh();
}

// Escape while picking from the picture: picking ends.
export function leave_picking(tb) {
  if (!tb.page.state.pickingColor) return false;
  tb.page.state.pickingColor = false;
  tb.page.refresh();
  return true;
}
