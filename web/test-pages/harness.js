// The shared modules for the test pages, put on window.tessarune by each
// page's entry.
import './fake-bridge.js';
import * as t from '../shared/t.js';
import * as i18n from '../shared/i18n.js';
import * as src from '../shared/src.js';
import * as look from '../shared/look.js';
import * as theme from '../shared/theme.js';
import * as focus from '../shared/focus.js';
import * as icons from '../shared/icons.js';
import * as keys from '../shared/close-key.js';

export function expose(page) {
  globalThis.tessarune = {
    page, t, i18n, src, look, theme, focus, icons, keys,
    load_lazy: () => import('./lazy.js'),
  };
}
