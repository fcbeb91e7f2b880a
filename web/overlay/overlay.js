// Capture overlay page: see page.js.
import { start_overlay_page } from './page.js';

export const page = start_overlay_page();
