// The large view of one frame: a modal layer over the whole page with the
// frame, its place in the burst, stepping, Pick and Copy. Only the latest
// frame asked for is ever shown; the address of the shown picture is let go
// when the next one replaces it.
import { element } from '../shared/page-helpers.js';

export function build_view() {
  const root = element('div', 'view');
  root.hidden = true;
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-modal', 'true');
  root.setAttribute('aria-label', 'Frame');
  const close = element('button', 'view-close', '×');
  close.type = 'button';
  close.setAttribute('aria-label', 'Close the large view');
  close.title = 'Close · Esc';
  const figure = element('div', 'view-figure');
  const image = element('img', 'view-image');
  image.alt = '';
  image.hidden = true;
  figure.append(image);
  const bar = element('div', 'view-bar');
  const prev = element('button', 'view-prev', '←');
  prev.type = 'button';
  prev.setAttribute('aria-label', 'Previous frame');
  const meta = element('span', 'view-meta');
  const next = element('button', 'view-next', '→');
  next.type = 'button';
  next.setAttribute('aria-label', 'Next frame');
  const pick = element('button', 'view-pick', 'Pick');
  pick.type = 'button';
  const copy = element('button', 'view-copy', 'Copy');
  copy.type = 'button';
  bar.append(prev, meta, next, pick, copy);
  root.append(close, figure, bar);
  return { root, close, image, prev, meta, next, pick, copy };
}

// Shows `bytes` (a PNG) in the image once decoded, while `still_wanted()`
// holds; answers the new address, which the caller lets go later.
export function show_png(image, bytes, still_wanted) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
  image.hidden = true;
  image.src = url;
  image.decode().then(
    () => { if (still_wanted()) image.hidden = false; },
    () => {},
  );
  return url;
}
