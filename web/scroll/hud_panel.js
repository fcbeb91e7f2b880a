// The scrolling capture's panel (scroll.html?part=panel): what the capture is
// doing, in a title and a line under it, a progress line, and Cancel and Done.
// Every text is English here; the translation module turns it into the page's
// language as it is written.
import { invoke, listen } from '../shared/bridge.js';

const svg_ns = 'http://www.w3.org/2000/svg';

// How long without growth before the panel asks whether the end is reached,
// and how long a capture that hasn't moved keeps its first hint.
export const end_hint_ms = 2000;
export const start_hint_ms = 3000;

function element(tag, class_name, text) {
  const el = document.createElement(tag);
  if (class_name) el.className = class_name;
  if (text !== undefined) el.textContent = text;
  return el;
}

// The names and first texts of the scrolling panel; the burst panel brings its own.
const scroll_names = {
  label: 'Scrolling capture',
  cancel: 'Cancel scrolling capture',
  title: 'Scroll down inside the outline',
  line: 'Starting…',
};

// The panel's block: a dot, the title over the line, Cancel, Take (hidden),
// Done and the progress line along the bottom.
export function build_panel(root, names = scroll_names) {
  const block = element('section', 'panel');
  block.setAttribute('aria-label', names.label);
  const dot = element('span', 'dot');
  dot.setAttribute('aria-hidden', 'true');
  const texts = element('div', 'texts');
  const title = element('div', 'title', names.title);
  title.setAttribute('aria-live', 'polite');
  const line = element('div', 'line', names.line);
  texts.append(title, line);

  const cancel = element('button', 'cancel');
  cancel.type = 'button';
  cancel.setAttribute('aria-label', names.cancel);
  cancel.setAttribute('title', 'Cancel');
  const cross = document.createElementNS(svg_ns, 'svg');
  cross.setAttribute('viewBox', '0 0 16 16');
  cross.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(svg_ns, 'path');
  path.setAttribute('d', 'M4 4l8 8M12 4l-8 8');
  cross.append(path);
  cancel.append(cross);
  const take = element('button', 'take', 'Take');
  take.type = 'button';
  take.hidden = true;  // only a manual burst takes frames
  const done = element('button', 'done', 'Done');
  done.type = 'button';
  const progress = element('div', 'progress');
  progress.setAttribute('aria-hidden', 'true');

  block.append(dot, texts, cancel, take, done, progress);
  root.append(block);
  return { block, title, line, cancel, take, done, progress };
}

// The title and line for a progress event. `moment` holds the times (ms)
// since the page started: now, when the first event came (start) and when
// the height last grew (grown, null before); `start_height` is the first
// event's height. `format` writes a number in the page's language.
export function panel_texts(progress, moment, start_height, keys, format) {
  const height = Number(progress?.height) || 0;
  const max = Number(progress?.max) || 0;
  const state = progress?.state;
  const message = typeof progress?.message === 'string' && progress.message ? progress.message : null;
  let title;
  let line;
  switch (state) {
    case 'lost':
      title = 'Scroll back up a little';
      line = 'It carries on once it finds where it left off';
      break;
    case 'full':
      title = 'That’s as tall as it goes';
      line = `${format(height)} px · Press Done to copy`;
      break;
    case 'error':
      title = message ?? 'Scrolling capture stopped';
      line = height > 0 ? `${format(height)} px so far · Press Done to keep it` : 'Press Cancel and try again';
      break;
    default: // "ok", "still"
      title = 'Scroll at your own pace';
      line = `${format(height)} of ${format(max)} px`;
      if (height <= start_height) {
        const waited = moment.now - moment.start;
        title = waited < start_hint_ms ? 'Scroll down inside the outline' : 'Nothing’s moving yet';
        if (waited >= start_hint_ms) line = 'Scroll with the pointer over the page';
      } else if (moment.grown !== null && moment.now - moment.grown >= end_hint_ms) {
        title = 'Reached the end?';
        line = keys ? `Press Done or ${keys}` : 'Press Done when you have everything';
      }
  }
  if (message) title = message;
  return { title, line };
}

// Builds the scrolling panel in `root` for the page address's query `search`.
// `now` gives the milliseconds since the page started. Answers {block, ready}:
// ready settles once the progress listener is in place.
export function start_panel(root, search, now = () => performance.now()) {
  const keys = new URLSearchParams(search).get('keys');
  const view = build_panel(root);
  const written = { title: view.title.textContent, line: view.line.textContent };
  let state = null;
  let height = 0;
  let first = null;  // {height, at}
  let previous_height = null;
  let grown = null;
  let stopping = false;
  let stopped = false;

  const write = (name, text) => {
    if (written[name] === text) return;
    written[name] = text;
    view[name].textContent = text;
  };
  const format = (n) => new Intl.NumberFormat(document.documentElement.lang || 'en').format(n);
  const buttons = () => {
    const busy = stopping || stopped;
    view.cancel.disabled = busy;
    view.done.disabled = busy || (state === 'error' && height === 0);
  };

  function stop(cancel) {
    if (stopping || stopped) return;
    stopping = true;
    buttons();
    invoke('stop_scrolling', { cancel }).then(
      () => {
        // The windows close from the back end; the buttons stay off until then.
        stopping = false;
        stopped = true;
        buttons();
      },
      (failure) => {
        stopping = false;
        buttons();
        const sentence = typeof failure === 'string' && failure.trim() ? failure : 'Scrolling capture couldn’t stop';
        write('title', sentence);
        write('line', 'Press Done or Cancel to try again');
      },
    );
  }
  view.done.addEventListener('click', () => stop(false));
  view.cancel.addEventListener('click', () => stop(true));

  function on_progress(progress) {
    const t = now();
    height = Number(progress?.height) || 0;
    state = String(progress?.state ?? '');
    if (first === null) first = { height, at: t };
    else if (previous_height !== null && height > previous_height) grown = t;
    previous_height = height;
    view.block.dataset.state = state;
    const max = Number(progress?.max) || 0;
    const ratio = max > 0 ? Math.min(1, height / max) : 0;
    view.progress.style.setProperty('--ratio', String(ratio));
    view.progress.classList.toggle('shown', ratio >= 0.5);
    const texts = panel_texts(progress, { now: t, start: first.at, grown }, first.height, keys, format);
    write('title', texts.title);
    write('line', texts.line);
    buttons();
  }

  const ready = listen('scroll:progress', (e) => on_progress(e.payload)).catch(() => {});
  return { block: view.block, ready };
}
