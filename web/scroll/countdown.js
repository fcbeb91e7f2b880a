// The delayed-capture countdown (scroll.html?part=countdown&from=N): a pill
// with a ring that empties over each second, the seconds left and a Cancel
// button. The back end ticks it and closes its window.
import { apply_look } from '../shared/look.js';
import { invoke, listen } from '../shared/bridge.js';
import './countdown.css';

const svg_ns = 'http://www.w3.org/2000/svg';

// The seconds the countdown starts from: the "from" value, at least 1; a
// missing value, one that is not a number, and 0 give 3.
export function count_from(search) {
  const raw = new URLSearchParams(search).get('from');
  const n = raw === null ? NaN : Number(raw);
  if (!Number.isFinite(n) || n === 0) return 3;
  return Math.max(1, n);
}

function svg(name, attributes) {
  const el = document.createElementNS(svg_ns, name);
  for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
  return el;
}

function build(root) {
  const panel = document.createElement('section');
  panel.className = 'countdown';
  panel.setAttribute('aria-label', 'Delayed capture');
  panel.hidden = true;

  const ring = document.createElement('div');
  ring.className = 'ring';
  const picture = svg('svg', { viewBox: '0 0 36 36', 'aria-hidden': 'true' });
  picture.append(
    svg('circle', { class: 'track', cx: '18', cy: '18', r: '15' }),
    svg('circle', { class: 'left', cx: '18', cy: '18', r: '15' }),
  );
  const number = document.createElement('span');
  number.className = 'number';
  number.setAttribute('data-no-translate', '');
  ring.append(picture, number);

  const words = document.createElement('div');
  words.className = 'words';
  const title = document.createElement('div');
  title.className = 'title';
  title.textContent = 'Capturing in a moment';
  const note = document.createElement('div');
  note.className = 'note';
  note.textContent = 'Open the menu you want';
  words.append(title, note);

  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'cancel';
  cancel.setAttribute('aria-label', 'Cancel delayed capture');
  cancel.setAttribute('title', 'Cancel');
  const cross = svg('svg', { viewBox: '0 0 16 16', 'aria-hidden': 'true' });
  cross.append(svg('path', { d: 'M4 4l8 8M12 4l-8 8' }));
  cancel.append(cross);

  panel.append(ring, words, cancel);
  root.append(panel);
  return { panel, number, title, cancel };
}

// Builds the countdown in `root` for the page address's query `search`.
// Answers {show, ready}: ready settles once the tick listener is in place.
export function start_countdown(root, search) {
  const from = count_from(search);
  const view = build(root);

  invoke('toolbar_look')
    .then((look) => apply_look(look), () => apply_look('light-frosted'));

  function show(left) {
    view.number.textContent = String(left);
    view.title.textContent = `Capturing in ${left} ${left === 1 ? 'second' : 'seconds'}`;
    requestAnimationFrame(() => view.panel.style.setProperty('--left', String((left - 1) / from)));
  }

  view.panel.style.setProperty('--left', '1');
  view.panel.hidden = false;
  show(from);
  view.cancel.addEventListener('click', () => {
    invoke('cancel_delay').catch(() => {
      // The window closes from the back end; nothing to show here.
    });
  });
  const ready = listen('countdown:tick', (e) => show(e.payload), { target: 'countdown' }).catch(() => {});
  return { show, ready };
}
