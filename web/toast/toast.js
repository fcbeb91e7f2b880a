// The toast: one card for the last capture (copied, saving, saved, failed or
// a share link), a preview that drags out as a file, and the buttons that act
// on the capture; or, with ?update=<version>, the update-ready card. The card
// closes itself after a hold time that waits while the pointer is on it and
// while work runs; a failed card stays until the user acts.
import { short_fit_report, long_fit_report, size_text } from '../shared/file-size.js';
import { init_i18n } from '../shared/i18n.js';
import { apply_look } from '../shared/look.js';
import { motionTokens } from '../shared/tokens.js';
import { failure_text, invoke, listen } from '../shared/bridge.js';
import { build_card } from './card.js';
import { shorten_middle } from './shorten.js';
import './toast.css';

const hold_ms = motionTokens.toastHoldMs + 1600;
const left_ms = 1200;
const dropped_ms = 900;
const cancelled_ms = 1600;
const update_ms = 3 * motionTokens.toastHoldMs;
const naming_cap_ms = 15000;
const drag_threshold = 4;

const ui = build_card();
const { card } = ui;
let busy = false;
let held = false;
let sticky = false;
let closing = false;
let hold_timer = null;
let naming_timer = null;
let press = null;
let ready_link = null;
let saved_name = null;

const has = (name) => card.classList.contains(name);
const set_class = (name, on) => card.classList.toggle(name, on);
const show = (element, on) => { element.hidden = !on; };

function cancel_hold() {
  clearTimeout(hold_timer);
  hold_timer = null;
}

// Starts the hold; on a sticky card only when forced.
function hold(ms = hold_ms, forced = false) {
  cancel_hold();
  if (sticky && !forced) return;
  hold_timer = setTimeout(() => {
    hold_timer = null;
    if (busy || has('saving') || has('naming') || (!forced && held)) return;
    close();
  }, ms);
}

function close() {
  if (closing) return;
  closing = true;
  cancel_hold();
  card.classList.add('leaving');
  setTimeout(() => invoke('close_toast').catch(() => {}), motionTokens.moveMs);
}

// Grows the window when the card no longer fits in it.
function fit_card() {
  requestAnimationFrame(() => {
    const height = Math.ceil(card.getBoundingClientRect().height + 24);
    if (height > window.innerHeight) invoke('fit_toast', { height }).catch(() => {});
  });
}

function set_meta(text, tip = text) {
  ui.meta.textContent = text;
  ui.meta.title = tip ?? '';
}

function fit_name() {
  if (saved_name === null || has('naming')) return;
  ui.meta.title = saved_name;
  const fits = (text) => {
    ui.meta.textContent = text;
    return ui.meta.scrollWidth <= ui.meta.clientWidth;
  };
  ui.meta.textContent = shorten_middle(saved_name, fits);
}

// ---- States ----

function saving_state() {
  card.classList.add('saved', 'saving');
  ui.title.textContent = 'Saving…';
  ui.hint.textContent = '';
  ui.save.textContent = 'Show in folder';
  ui.save.disabled = true;
  show(ui.save_to, false);
  cancel_hold();
}

function saved_state(info) {
  sticky = false;
  card.classList.remove('saving', 'failed', 'too-big');
  card.classList.add('saved');
  clearTimeout(naming_timer);
  naming_timer = null;
  show(ui.hint, true);
  show(ui.save, true);
  ui.save.disabled = false;
  ui.save.classList.add('primary');
  ui.save.textContent = 'Show in folder';
  ui.save.setAttribute('aria-label', `Show ${info.name} in its folder`);
  show(ui.save_to, false);
  const bytes = info.bytes ?? info.fit?.bytes;
  ui.title.textContent = bytes != null ? `Saved · ${size_text(bytes)}` : 'Saved';
  saved_name = info.name;
  if (info.naming) {
    card.classList.add('naming');
    set_meta('Finding a name…', info.name);
    naming_timer = setTimeout(() => {
      naming_timer = null;
      card.classList.remove('naming');
      fit_name();
      hold();
    }, naming_cap_ms);
  } else {
    card.classList.remove('naming');
    fit_name();
  }
  const fit = info.fit ? { ...info.fit, colors: info.fit.colours ?? info.fit.colors } : null;
  const short = short_fit_report(fit);
  if (short) {
    ui.hint.textContent = short;
    ui.hint.title = long_fit_report(fit);
  } else {
    ui.hint.textContent = `In ${info.folder}`;
    ui.hint.title = info.folder;
  }
}

function failed_state(title, meta) {
  sticky = true;
  cancel_hold();
  card.classList.remove('saving', 'saved', 'too-big');
  card.classList.add('failed');
  ui.title.textContent = title;
  set_meta(meta);
  ui.save.classList.remove('primary');
  if (!card.hidden) fit_card();
}

function copy_failed_state(error) {
  failed_state("Couldn't copy", error);
  ui.hint.textContent = 'Save it or drag it into an app';
  ui.save.classList.add('primary');
}

function save_failed_state(message) {
  const at = message.indexOf(': ');
  if (at >= 0) {
    const rest = message.slice(at + 2);
    failed_state(message.slice(0, at), rest.charAt(0).toUpperCase() + rest.slice(1));
  } else {
    failed_state("Couldn't save", message);
  }
  const too_big = message.startsWith("Couldn't fit under");
  set_class('too-big', too_big);
  show(ui.hint, false);
  show(ui.edit, true);
  show(ui.save_to, true);
  ui.save_to.disabled = false;
  ui.save.disabled = false;
  ui.save.textContent = 'Save anyway';
  ui.save.removeAttribute('aria-label');
  show(ui.save, too_big);
  ui.save.classList.toggle('primary', too_big);
}

function link_failed_state(error) {
  card.classList.add('link');
  failed_state("Couldn't make the link", error);
  for (const e of [ui.hint, ui.save, ui.save_to, ui.edit]) show(e, false);
}

// The link without its scheme and fragment.
function bare_link(link) {
  return link.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/#.*$/, '');
}

function link_state(link) {
  card.classList.add('link');
  show(ui.save_to, false);
  ui.save.textContent = 'Open';
  ui.edit.textContent = 'Delete';
  if (link.state === 'failed') {
    link_failed_state(link.error ?? '');
  } else if (link.state === 'ready') {
    ready_link = link;
    card.classList.remove('saving');
    ui.save.disabled = false;
    ui.edit.disabled = false;
    ui.title.textContent = 'Link copied';
    const bare = bare_link(link.link);
    set_meta(bare.length > 32 ? `${bare.slice(0, 31)}…` : bare, bare);
    const parts = [];
    if (link.expiresAt) parts.push(link.expiresAt);
    if (link.password) parts.push('Password');
    ui.hint.textContent = parts.join(' · ');
    ui.save.setAttribute('aria-label', 'Open the link in your browser');
    ui.edit.setAttribute('aria-label', 'Delete the link');
  } else {
    card.classList.add('saving');
    ui.title.textContent = 'Creating link…';
    ui.hint.textContent = 'Encrypting on this computer';
    ui.save.disabled = true;
    ui.edit.disabled = true;
    cancel_hold();
  }
}

// ---- Buttons ----

async function on_save() {
  if (has('update')) return;
  if (has('link')) {
    if (!ready_link) return;
    try {
      await invoke('open_share_link', { link: ready_link.link });
      close();
    } catch (e) {
      set_meta(failure_text(e));
    }
    return;
  }
  if (has('saved')) {
    try {
      await invoke('reveal_saved');
      close();
    } catch (e) {
      set_meta(failure_text(e));
    }
    return;
  }
  if (busy) return;
  busy = true;
  ui.save.disabled = true;
  ui.save_to.disabled = true;
  try {
    const info = await invoke('save_last', has('too-big') ? { noLimit: true } : {});
    saved_state(info);
    hold();
  } catch (e) {
    save_failed_state(failure_text(e));
  } finally {
    busy = false;
  }
}

async function on_save_to() {
  if (busy || has('saved')) return;
  busy = true;
  cancel_hold();
  card.classList.add('choosing');
  ui.save.disabled = true;
  ui.save_to.disabled = true;
  try {
    const info = await invoke('save_last_to');
    if (info) saved_state(info);
  } catch (e) {
    save_failed_state(failure_text(e));
  }
  busy = false;
  card.classList.remove('choosing');
  ui.save.disabled = false;
  ui.save_to.disabled = false;
  held = false;
  if (!has('failed')) hold();
}

async function on_edit() {
  if (has('link')) {
    if (!ready_link || busy) return;
    busy = true;
    ui.edit.disabled = true;
    try {
      await invoke('delete_share_link', { id: ready_link.id ?? ready_link.link });
      ready_link = null;
      ui.title.textContent = 'Link deleted';
      ui.hint.textContent = 'It no longer opens.';
      show(ui.save, false);
      show(ui.edit, false);
      hold(motionTokens.toastHoldMs, true);
    } catch (e) {
      set_meta(failure_text(e));
      ui.edit.disabled = false;
    }
    busy = false;
    return;
  }
  try {
    await invoke('open_editor');
    close();
  } catch (e) {
    set_meta(failure_text(e));
  }
}

// ---- Pointer and drag ----

function hold_on() {
  held = true;
  cancel_hold();
}

function let_go() {
  held = false;
  hold(left_ms);
}

async function drag_out() {
  busy = true;
  cancel_hold();
  card.classList.add('dragging');
  try {
    await invoke('drag_out');
  } catch (e) {
    busy = false;
    card.classList.remove('dragging');
    set_meta(failure_text(e));
    hold();
  }
}

function drag_ended(dropped) {
  busy = false;
  // The system's drag took the pointer without a pointerleave; the next
  // move over the card marks it held again.
  held = false;
  card.classList.remove('dragging');
  if (dropped === true) {
    sticky = false;
    show(ui.hint, true);
    ui.hint.textContent = 'Dropped';
    hold(dropped_ms);
  } else {
    hold(cancelled_ms);
  }
}

function wire() {
  card.addEventListener('pointerenter', hold_on);
  card.addEventListener('pointermove', () => { if (!held) hold_on(); });
  card.addEventListener('pointerdown', hold_on);
  card.addEventListener('pointerleave', let_go);
  document.addEventListener('pointerup', (e) => {
    if (held && !card.contains(e.target)) let_go();
  });
  ui.image.addEventListener('dragstart', (e) => e.preventDefault());
  ui.thumb.addEventListener('pointerdown', (e) => {
    if (e.button === 0) press = { x: e.clientX, y: e.clientY };
  });
  document.addEventListener('pointermove', (e) => {
    if (!press || !(e.buttons & 1) || busy || has('update')) return;
    if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < drag_threshold) return;
    press = null;
    drag_out();
  });
  document.addEventListener('pointerup', () => { press = null; });
  ui.close.addEventListener('click', close);
  ui.save.addEventListener('click', on_save);
  ui.save_to.addEventListener('click', on_save_to);
  ui.edit.addEventListener('click', on_edit);
}

// ---- Start ----

async function show_update(version) {
  let look = 'light-frosted';
  try {
    look = await invoke('toolbar_look');
  } catch {
    // The light look stands in.
  }
  apply_look(look);
  card.classList.add('update');
  ui.title.textContent = `Tessarune ${version} is ready`;
  set_meta('Restart now, or it installs when you quit.');
  for (const e of [ui.hint, ui.edit, ui.save_to]) show(e, false);
  show(ui.notes, true);
  ui.notes.addEventListener('click', () => invoke('open_release_notes', { version }).catch((e) => set_meta(failure_text(e))));
  ui.save.textContent = 'Restart';
  ui.save.classList.add('primary');
  ui.save.addEventListener('click', () => invoke('restart_to_update').catch((e) => set_meta(failure_text(e))));
  card.hidden = false;
  hold(update_ms);
}

async function listen_all() {
  await listen('toast:saved', (e) => {
    saved_state(e.payload);
    if (!card.hidden) hold();
  });
  await listen('toast:save-failed', (e) => save_failed_state(failure_text(e.payload)));
  await listen('toast:drag-end', (e) => drag_ended(e.payload));
  await listen('toast:link', (e) => {
    link_state(e.payload);
    if (!card.hidden) hold();
  });
  await listen('toast:link-failed', (e) => link_failed_state(failure_text(e.payload)));
}

async function start() {
  wire();
  await init_i18n();
  const update = new URLSearchParams(location.search).get('update');
  if (update !== null) return show_update(update);
  try {
    await listen_all();
    const info = await invoke('toast_info');
    apply_look(info.toolbarLook);
    const suffix = info.saving || info.saved ? '' : ' · PNG';
    set_meta(`${info.width} × ${info.height}${suffix}`, '');
    if (info.link && info.link.state !== 'idle') link_state(info.link);
    else if (info.saved) saved_state(info.saved);
    else if (info.saving) saving_state();
    else if (info.saveError) save_failed_state(info.saveError);
    else if (info.copyError) copy_failed_state(info.copyError);
    const bytes = await invoke('toast_preview');
    ui.image.src = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    await ui.image.decode().catch(() => {});
    card.hidden = false;
    if (sticky) fit_card();
    if (has('saved') && !has('naming')) fit_name();
    if (!has('saving')) hold();
    if (!has('saved') && !has('failed') && !has('link') && !has('saving')) {
      invoke('copied_size').then((size) => {
        if (!has('saved') && !has('failed') && !has('link')) ui.title.textContent = `Copied · ${size_text(size)}`;
      }, () => {});
    }
  } catch {
    invoke('close_toast').catch(() => {});
  }
}

export const ready = start();
