// Capture overlay page. For now a transparent, empty page; the capture tools
// come later. It follows the back end's language once at start (the window
// is reloaded when the language changes while it is hidden).
import { invoke } from '../shared/t.js';
import './overlay.css';

invoke('language')
  .then((code) => (code === 'en' ? null : import('../shared/i18n.js').then((m) => m.use(code))))
  .catch(() => {
    // Without a language the page stays English.
  });
