// Line icons of the settings page: the rail, the row buttons and the toolbar
// and mode-bar previews. 24 × 24 view boxes, drawn with currentColor.
import { html, svg } from '../shared/components.js';

const paths = {
  // Rail.
  shortcuts: svg`<rect x="2.5" y="6" width="19" height="12" rx="2.5"/><path d="M6 10h1M9.5 10h1M13 10h1M16.5 10h1M7.5 14h9"/>`,
  output: svg`<path d="M3 7.5a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>`,
  toolbar: svg`<rect x="2.5" y="8" width="19" height="8" rx="4"/><path d="M7 12h.01M12 12h.01M17 12h.01"/>`,
  send: svg`<path d="M21 3 10 14M21 3l-6.5 18-4-7.5L3 9.5z"/>`,
  links: svg`<path d="M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1 1M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1-1"/>`,
  ai: svg`<path d="M10 3.5 11.8 9 17 10.5 11.8 12 10 17.5 8.2 12 3 10.5 8.2 9zM18 14.5l.8 2 2 .8-2 .8-.8 2-.8-2-2-.8 2-.8z"/>`,
  general: svg`<path d="M4 8h10M18 8h2M4 16h2M10 16h10"/><circle cx="16" cy="8" r="2"/><circle cx="8" cy="16" r="2"/>`,
  about: svg`<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 7.5h.01"/>`,
  // Row buttons.
  reset: svg`<path d="M4 12a8 8 0 1 0 2.3-5.6M4 4v4h4"/>`,
  remove: svg`<path d="M7 7l10 10M17 7 7 17"/>`,
  // Tools.
  arrow: svg`<path d="M5 19 19 5M10 5h9v9"/>`,
  line: svg`<path d="M5 19 19 5"/>`,
  rect: svg`<rect x="4" y="6" width="16" height="12" rx="1.5"/>`,
  pen: svg`<path d="M4 20l1-4L16 5l3 3L8 19z"/>`,
  text: svg`<path d="M6 6h12M12 6v13"/>`,
  highlighter: svg`<path d="M9 15 15 4l4 3-7 10zM9 15l-2 5h5"/>`,
  blur: svg`<circle cx="8" cy="8" r="1.5"/><circle cx="16" cy="8" r="1.5"/><circle cx="8" cy="16" r="1.5"/><circle cx="16" cy="16" r="1.5"/><circle cx="12" cy="12" r="1.5"/>`,
  step: svg`<circle cx="12" cy="12" r="8"/><path d="M11 9l1.5-1v8"/>`,
  'copy-text': svg`<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2M11 12h6M11 16h4"/>`,
  redact: svg`<rect x="4" y="9" width="16" height="6" rx="1" fill="currentColor"/>`,
  ask: svg`<path d="M12 4 13.5 9 18.5 10.5 13.5 12 12 17 10.5 12 5.5 10.5 10.5 9z"/>`,
  picker: svg`<path d="M14 5l5 5M16.5 7.5 8 16l-3 1 1-3 8.5-8.5"/>`,
  width: svg`<path d="M4 7h16" stroke-width="1"/><path d="M4 12h16" stroke-width="2"/><path d="M4 17h16" stroke-width="3.5"/>`,
  undo: svg`<path d="M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3"/>`,
  redo: svg`<path d="m15 14 5-5-5-5M20 9H9a5 5 0 0 0 0 10h3"/>`,
  save: svg`<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>`,
  link: svg`<path d="M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1 1M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1-1"/>`,
  close: svg`<path d="M7 7l10 10M17 7 7 17"/>`,
  // Modes.
  region: svg`<path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4"/>`,
  window: svg`<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 9h18"/>`,
  full: svg`<rect x="3" y="4" width="18" height="13" rx="1.5"/><path d="M9 20h6"/>`,
  scrolling: svg`<rect x="6" y="3" width="12" height="18" rx="2"/><path d="M12 7v10M9.5 14.5 12 17l2.5-2.5"/>`,
  burst: svg`<rect x="3" y="7" width="12" height="10" rx="1.5"/><path d="M18 8v8M21 9.5v5"/>`,
};

export function icon(name, size = 18) {
  return html`<svg class="icon" width=${size} height=${size} viewBox="0 0 24 24" fill="none"
    stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"
    aria-hidden="true" focusable="false">${paths[name] ?? ''}</svg>`;
}

// The product mark: a lime tile with a four-point star.
export function mark(size = 52) {
  return html`<svg class="mark" width=${size} height=${size} viewBox="0 0 52 52" aria-hidden="true"
    focusable="false"><rect width="52" height="52" rx="16" fill="var(--ts-lime)"/>
    <path d="M26 11c1.2 8.2 6.8 13.8 15 15-8.2 1.2-13.8 6.8-15 15-1.2-8.2-6.8-13.8-15-15 8.2-1.2 13.8-6.8 15-15z"
    fill="var(--ts-ink)"/></svg>`;
}
