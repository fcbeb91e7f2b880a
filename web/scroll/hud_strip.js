// The preview strip beside a scrolling capture (scroll.html?part=strip): the
// picture stitched so far, newest rows at the bottom. One preview request at a
// time, always ending on the newest preview the events asked for.
import { invoke, listen } from '../shared/bridge.js';

// Builds the strip in `root`. Answers {block, ready, loading}: ready settles
// once the progress listener is in place; loading() is the load running now,
// if any.
export function start_strip(root) {
  const block = document.createElement('div');
  block.className = 'strip';
  const view = document.createElement('div');
  view.className = 'view';
  const image = document.createElement('img');
  image.alt = '';
  view.append(image);
  block.append(view);
  root.append(block);

  let wanted = 0;
  let shown = -1;
  let busy = false;
  let url = null;
  let current = null;

  function show(bytes) {
    const next = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    image.src = next;
    if (url) URL.revokeObjectURL(url);  // the picture it replaces is let go
    url = next;
    block.classList.add('ready');
  }

  function load() {
    if (busy || wanted === shown) return;
    busy = true;
    const asked = wanted;
    current = invoke('scroll_preview').then(
      (bytes) => {
        if (bytes && bytes.byteLength > 0) show(bytes);
        shown = asked;
        busy = false;
        load();  // stops at once when nothing newer is wanted
      },
      () => {
        // The last picture stays; the next event tries again.
        busy = false;
      },
    );
  }

  const ready = listen('scroll:progress', (e) => {
    block.dataset.state = String(e.payload?.state ?? '');
    const preview = Number(e.payload?.preview);
    if (Number.isFinite(preview)) wanted = preview;
    load();
  }).catch(() => {});
  load();
  return { block, ready, loading: () => (busy ? current : null) };
}
