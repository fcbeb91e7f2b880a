// Start of the welcome page: translation, the page, then the theme and what
// the back end says about this computer.
import { init_i18n } from '../shared/i18n.js';
import { apply_theme } from '../shared/theme.js';
import './page.js';
import './welcome.css';

init_i18n().catch(() => {
  // Without a language the page stays English.
});
const page = document.createElement('ts-welcome');
document.body.append(page);
apply_theme();
export const loaded = page.start();
export { page };
