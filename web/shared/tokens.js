// Design tokens shared by the pages' scripts. The style sheet tokens.css carries
// the same values as custom properties.

export const colorTokens = Object.freeze({
  lime: '#D4FF3F',
  ink: '#15161A',
  inkSoft: '#575B66',
  paper: '#F7F8FA',
  line: '#E2E4E9',
  glass: 'rgba(20, 20, 22, 0.88)',
  glassBorder: 'rgba(255, 255, 255, 0.09)',
  dim: 'rgba(8, 9, 12, 0.58)',
  onGlass: '#F4F4F5',
  onGlassMuted: 'rgba(255, 255, 255, 0.66)',
  white: '#FFFFFF',
  black: '#000000',
});

// The annotation colours, in the order the colour picker shows them.
export const swatchColors = Object.freeze({
  coral: '#FF6B5B',
  amber: '#FFC861',
  sky: '#6CB8FF',
  mint: '#5EE0A8',
  lavender: '#B9A4FF',
});

export const fontTokens = Object.freeze({
  family: "'Instrument Sans', ui-sans-serif, system-ui, sans-serif",
  numeric: 'tabular-nums',
});

export const motionTokens = Object.freeze({
  spring: 'cubic-bezier(0.32, 0.72, 0, 1)',
  hoverMs: 140,
  moveMs: 340,
  toastHoldMs: 2400,
});

export const toolbarLooks = Object.freeze({
  lightFrosted: Object.freeze({
    fill: 'rgba(255, 255, 255, 0.74)',
    solid: 'rgba(250, 250, 252, 0.94)',
    border: 'rgba(255, 255, 255, 0.75)',
    highlight: 'rgba(255, 255, 255, 0.9)',
    text: '#15161A',
    muted: 'rgba(21, 22, 26, 0.6)',
    icon: 'rgba(21, 22, 26, 0.72)',
    hover: 'rgba(21, 22, 26, 0.06)',
    active: '#FFFFFF',
    activeIcon: '#15161A',
    divider: 'rgba(21, 22, 26, 0.1)',
    key: 'rgba(21, 22, 26, 0.08)',
    ring: '#FFFFFF',
    ringOuter: '#15161A',
  }),
  darkFrosted: Object.freeze({
    fill: 'rgba(28, 28, 32, 0.52)',
    solid: 'rgba(28, 28, 32, 0.86)',
    border: 'rgba(255, 255, 255, 0.16)',
    highlight: 'rgba(255, 255, 255, 0.14)',
    text: '#FFFFFF',
    muted: 'rgba(255, 255, 255, 0.7)',
    icon: 'rgba(255, 255, 255, 0.8)',
    hover: 'rgba(255, 255, 255, 0.1)',
    active: 'rgba(255, 255, 255, 0.18)',
    activeIcon: '#D4FF3F',
    divider: 'rgba(255, 255, 255, 0.14)',
    key: 'rgba(255, 255, 255, 0.14)',
    ring: 'rgba(28, 28, 32, 0.9)',
    ringOuter: '#FFFFFF',
  }),
  dark: Object.freeze({
    fill: 'rgba(20, 20, 22, 0.88)',
    solid: 'rgba(20, 20, 22, 0.88)',
    border: 'rgba(255, 255, 255, 0.09)',
    highlight: 'rgba(255, 255, 255, 0)',
    text: '#F4F4F5',
    muted: 'rgba(255, 255, 255, 0.66)',
    icon: 'rgba(255, 255, 255, 0.72)',
    hover: 'rgba(255, 255, 255, 0.07)',
    active: 'rgba(255, 255, 255, 0.12)',
    activeIcon: '#D4FF3F',
    divider: 'rgba(255, 255, 255, 0.1)',
    key: 'rgba(255, 255, 255, 0.1)',
    ring: '#161618',
    ringOuter: '#FFFFFF',
  }),
});

// "#RRGGBB" and an alpha -> "rgb(R G B / alpha)".
export function rgba(hex, alpha) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) throw new TypeError(`Expected a colour as # and six hex digits, got ${JSON.stringify(hex)}.`);
  const [r, g, b] = m.slice(1).map((h) => parseInt(h, 16));
  return `rgb(${r} ${g} ${b} / ${alpha})`;
}
