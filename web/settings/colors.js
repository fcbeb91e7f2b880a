// The five annotation colours: their names, reading a typed colour, and
// whether a colour is light.
import { swatchColors } from '../shared/tokens.js';

export const default_colors = Object.freeze(['coral', 'amber', 'sky', 'mint', 'lavender']);

// A colour of the `colors` setting as # and six lower-case hex digits: a name
// becomes its swatch colour, any other text is parsed.
export function hex_of(color) {
  if (Object.hasOwn(swatchColors, color)) return swatchColors[color].toLowerCase();
  return parse_color(color);
}

const rgb_form = /^rgba?\(\s*(\d{1,3})\s*(?:,\s*|\s+)(\d{1,3})\s*(?:,\s*|\s+)(\d{1,3})(?:\D[\s\S]*)?$/;

// "#0a84ff" for "rgb(10, 132, 255)", "#aabbcc" for "#ABC", "#a1b2c3" for
// "a1b2c3"; null for anything else (and for a component over 255).
export function parse_color(text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (t.startsWith('rgb(') || t.startsWith('rgba(')) {
    const m = rgb_form.exec(t);
    if (!m) return null;
    const parts = m.slice(1, 4).map(Number);
    if (parts.some((n) => n > 255)) return null;
    return `#${parts.map((n) => n.toString(16).padStart(2, '0')).join('')}`;
  }
  const hex = t.startsWith('#') ? t.slice(1) : t;
  if (/^[0-9a-f]{3}$/.test(hex)) return `#${[...hex].map((c) => c + c).join('')}`;
  if (/^[0-9a-f]{6}$/.test(hex)) return `#${hex}`;
  return null;
}

// Relative luminance above 0.179 (sRGB with its gamma expanded); a colour
// that does not read counts as light.
export function is_light_color(color) {
  const hex = hex_of(color);
  if (!hex) return true;
  const channel = (i) => {
    const c = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2) > 0.179;
}
