// The shared modules for the test pages, put on window.tessarune by each
// page's entry.
import './fake-bridge.js';
import * as t from '../shared/bridge.js';
import * as i18n from '../shared/i18n.js';
import * as src from '../shared/tokens.js';
import * as look from '../shared/look.js';
import * as theme from '../shared/theme.js';
import * as focus from '../shared/focus.js';
import * as icons from '../shared/icons.js';
import * as components from '../shared/components.js';
import * as shortcut_keys from '../shared/shortcut-keys.js';
import * as helpers from '../shared/page-helpers.js';

// `keys` is what the close-key chunk carries: the framework and the shortcut helpers.
const keys = { ...components, ...shortcut_keys };

export function expose(page) {
  globalThis.tessarune = {
    page, t, i18n, src, look, theme, focus, icons, keys, helpers,
    load_lazy: () => import('./lazy.js'),
  };
}
