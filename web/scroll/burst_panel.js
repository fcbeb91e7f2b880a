// The burst's panel (scroll.html?part=panel&kind=burst): the scrolling panel's
// block named for a burst, with Take for a manual burst. It shows what each
// burst:progress tells it and sends Take, Done and Cancel to the back end.
// Every text is English here; the translation module turns it into the page's
// language as it is written (composed lines part by part around " · ").
import { invoke, listen } from '../shared/bridge.js';
import { build_panel } from './hud_panel.js';

const burst_names = {
  label: 'Burst',
  cancel: 'Cancel burst',
  title: 'Burst',
  line: 'Starting…',
};

const as_many_as_it_keeps = 'That’s as many frames as a burst keeps';

// "1 frame" or "{0} frames".
function frame_count(frames, format) {
  return frames === 1 ? '1 frame' : `${format(frames)} frames`;
}

// Seconds from milliseconds: one decimal below 10 s, none from there on.
function seconds_text(ms, format) {
  const seconds = ms / 1000;
  if (ms < 10000) return format(Math.floor(seconds * 10) / 10, 1);
  return format(Math.floor(seconds), 0);
}

// The title and line for a progress event; `format(n, decimals)` writes a
// number in the page's language.
export function burst_texts(progress, format) {
  const frames = Number(progress?.frames) || 0;
  const ms = Number(progress?.ms) || 0;
  const state = String(progress?.state ?? '');
  const manual = progress?.manual === true;
  const message = typeof progress?.message === 'string' && progress.message ? progress.message : null;
  const per_second = Number.isFinite(progress?.perSecond) ? progress.perSecond : null;
  const limit_ms = Number.isFinite(progress?.limitMs) ? progress.limitMs : null;
  const count = frame_count(frames, format);

  if (state === 'black') return { title: 'It’s coming out black', line: 'Protected videos can’t be captured' };
  if (manual && state !== 'error') {
    let title = 'Take a frame whenever you like';
    if (state === 'full') title = as_many_as_it_keeps;
    else if (frames > 0) title = count;
    return { title, line: 'Or press the shortcut again' };
  }
  let title;
  if (message) title = message;
  else if (state === 'full') title = as_many_as_it_keeps;
  else if (per_second !== null) title = per_second === 1 ? '1 frame a second' : `${format(per_second, 0)} frames a second`;
  else title = 'A frame each time it changes';
  let line;
  if (state === 'error') line = `${count} · Press Done to keep them`;
  else {
    const elapsed = seconds_text(ms, format);
    const time = limit_ms !== null ? `${elapsed} of ${format(limit_ms / 1000, 0)} s` : `${elapsed} s`;
    line = `${count} · ${time}`;
  }
  return { title, line };
}

// Builds the burst panel in `root`. Answers {block, ready}: ready settles once
// the progress listener is in place.
export function start_burst_panel(root) {
  const view = build_panel(root, burst_names);
  const written = { title: view.title.textContent, line: view.line.textContent };
  let frames = null;
  let stopping = false;
  let stopped = false;

  const write = (name, text) => {
    if (written[name] === text) return;
    written[name] = text;
    view[name].textContent = text;
  };
  const format = (n, decimals = 0) =>
    new Intl.NumberFormat(document.documentElement.lang || 'en', {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
    }).format(n);
  const buttons = () => {
    const busy = stopping || stopped;
    view.cancel.disabled = busy;
    view.done.disabled = busy;
    view.take.disabled = busy;
  };

  function stop(cancel) {
    if (stopping || stopped) return;
    stopping = true;
    buttons();
    invoke('stop_burst', { cancel }).then(
      () => {
        // The windows close from the back end; the buttons stay off until then.
        stopping = false;
        stopped = true;
        buttons();
      },
      (failure) => {
        stopping = false;
        buttons();
        const sentence = typeof failure === 'string' && failure.trim() ? failure : 'Burst couldn’t stop';
        write('title', sentence);
        write('line', 'Press Done or Cancel to try again');
      },
    );
  }
  view.done.addEventListener('click', () => stop(false));
  view.cancel.addEventListener('click', () => stop(true));
  view.take.addEventListener('click', () => {
    invoke('take_burst_frame', {}).catch(() => {});
  });

  function on_progress(progress) {
    const state = String(progress?.state ?? '');
    const manual = progress?.manual === true;
    view.block.dataset.state = state === 'black' ? 'lost' : state;
    view.block.classList.toggle('manual', manual);
    view.take.hidden = !manual;
    const now = Number(progress?.frames) || 0;
    if (frames !== null && now > frames) {
      // A short grow-and-back of the dot for every new frame.
      view.block.classList.remove('grew');
      void view.block.offsetWidth;
      view.block.classList.add('grew');
    }
    frames = now;
    const texts = burst_texts(progress, format);
    write('title', texts.title);
    write('line', texts.line);
  }

  const ready = listen('burst:progress', (e) => on_progress(e.payload)).catch(() => {});
  return { block: view.block, ready };
}
