// The outline around a scrolling capture's area (scroll.html?part=frame): a
// lime ring that turns amber while the capture has lost its place. It takes
// no look: it is the same on every desktop.
import { listen } from '../shared/bridge.js';

// Builds the outline in `root`. Answers {block, ready}: ready settles once the
// progress listener is in place.
export function start_frame(root) {
  const block = document.createElement('div');
  block.className = 'frame';
  block.setAttribute('aria-hidden', 'true');
  root.append(block);
  const ready = listen('scroll:progress', (e) => {
    block.dataset.state = String(e.payload?.state ?? '');
  }).catch(() => {});
  return { block, ready };
}
