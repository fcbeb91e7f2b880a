// The page of the capture panels: the part named by the address's "part"
// value runs. part=countdown: the delayed-capture countdown; part=frame: the
// outline around a scrolling capture; part=strip: its preview strip;
// part=panel: its panel (with kind=burst, the burst's panel).
import { init_i18n } from '../shared/i18n.js';
import { apply_look } from '../shared/look.js';
import { start_countdown } from './countdown.js';
import { start_frame } from './hud_frame.js';
import { start_burst_panel } from './burst_panel.js';
import { start_panel } from './hud_panel.js';
import { start_strip } from './hud_strip.js';
import './hud.css';

const query = new URLSearchParams(location.search);
const part = query.get('part');

init_i18n().catch(() => {
  // Without a language the page stays English.
});

function start(part) {
  switch (part) {
    case 'countdown':
      return start_countdown(document.body, location.search);
    case 'frame':
      return start_frame(document.body);
    case 'strip':
      apply_look(query.get('look') ?? 'light-frosted');
      return start_strip(document.body);
    case 'panel':
      apply_look(query.get('look') ?? 'light-frosted');
      if (query.get('kind') === 'burst') return start_burst_panel(document.body);
      return start_panel(document.body, location.search);
    default:
      return null;
  }
}

export const running = start(part);
