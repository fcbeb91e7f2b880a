// Start of the settings page: translation, the page itself, then its data.
import { init_i18n } from '../shared/i18n.js';
import './page.js';
import './settings.css';

init_i18n().catch(() => {
  // Without a language the page stays English.
});
const page = document.createElement('ts-settings');
document.body.append(page);
export const loaded = page.start();
export { page };
