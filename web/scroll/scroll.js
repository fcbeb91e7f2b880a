// The page of the capture panels: the part named by the address's "part"
// value runs (part=countdown: the delayed-capture countdown).
import { init_i18n } from '../shared/i18n.js';
import { start_countdown } from './countdown.js';

const part = new URLSearchParams(location.search).get('part');

init_i18n().catch(() => {
  // Without a language the page stays English.
});

export const running = part === 'countdown' ? start_countdown(document.body, location.search) : null;
