// The toolbar's colours: five swatches from the capture's colour list, the
// user's own colour as a sixth, and the rules that keep the current colour
// one of them.
import { swatchColors } from '../shared/tokens.js';

const hex_colour = /^#[0-9a-f]{6}$/i;

export function is_hex_colour(value) {
  return typeof value === 'string' && hex_colour.test(value);
}

// A colour entry as a swatch {color, label, css}, or null when it is neither
// a colour name of the design tokens nor "#" and six hex digits.
export function swatch_of(entry) {
  if (typeof entry !== 'string') return null;
  if (Object.hasOwn(swatchColors, entry)) {
    return { color: entry, label: entry[0].toUpperCase() + entry.slice(1), css: swatchColors[entry] };
  }
  if (is_hex_colour(entry)) return { color: entry, label: entry, css: entry };
  return null;
}

// The five swatches of a capture's colour list; invalid entries are skipped.
export function swatches_of(colors) {
  return (Array.isArray(colors) ? colors : []).map(swatch_of).filter(Boolean).slice(0, 5);
}

export function same_colour(a, b) {
  return typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();
}

// The colour a capture starts with: the current one when a swatch (or the
// custom colour) holds it, else the first swatch's.
export function starting_colour(current, swatches, custom) {
  if (swatches.some((s) => same_colour(s.color, current))) return current;
  if (is_hex_colour(custom) && same_colour(custom, current)) return current;
  return swatches[0]?.color ?? current;
}

// The CSS colour of a colour value (a token name or a hex text).
export function css_colour(color) {
  return Object.hasOwn(swatchColors, color) ? swatchColors[color] : color;
}
