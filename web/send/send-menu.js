// The Send menu of the capture overlay: the Send-to applications on the
// left (keys 1 to 4), the share targets and the share-link form on the
// right, and the automatic-paste switch. The overlay hands it the menu
// element and what it needs of the page (see createSend); the menu copies
// the capture, closes itself and calls the back end when an item is chosen.
import { show_app_icon } from '../shared/icons.js';
import { failure_text, invoke } from '../shared/bridge.js';
import './send-menu.css';

export const expiry_choices = Object.freeze([
  { value: '1d', label: '1 day' },
  { value: '30d', label: '30 days' },
  { value: '1y', label: '1 year' },
  { value: 'life', label: 'Lifetime' },
]);

const empty_text = 'No apps to send to. Tessarune looks for Claude, ChatGPT, Codex and Cursor; add others in Settings › Send to.';
const foot_on = 'Copies the screenshot, opens the app and pastes it for you.';
const foot_off = 'Copies the screenshot and opens the app, ready to paste.';
const share_foot = 'Copies the screenshot, then opens the share or print window, or the site ready to paste.';
const svg_ns = 'http://www.w3.org/2000/svg';

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'class') node.className = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

function icon(paths) {
  const svg = document.createElementNS(svg_ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  for (const d of paths) {
    const path = document.createElementNS(svg_ns, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}

const close_icon = () => icon(['M6 6l12 12M18 6 6 18']);
const printer_icon = () => icon(['M7 9V3h10v6', 'M7 17H4v-7h16v7h-3', 'M7 14h10v7H7z']);
const link_icon = () => icon(['M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1', 'M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1']);

// Fills an empty menu element with the menu's markup; an element that
// already holds it is left as it is. Answers the parts the module works on.
export function build_send_menu(menu) {
  if (!menu.querySelector('.send-columns')) {
    menu.classList.add('send-menu');
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', 'Send to');
    const expiries = el('div', { class: 'send-expiries' }, ...expiry_choices.map((c) => el('label', { class: 'send-expiry' },
      el('input', { type: 'radio', name: 'send-expiry', value: c.value }),
      el('span', {}, c.label))));
    menu.replaceChildren(
      el('button', { type: 'button', class: 'send-close', 'aria-label': 'Close', 'data-tip': 'Close', 'aria-keyshortcuts': 'Escape' },
        close_icon(), el('kbd', {}, 'Esc')),
      el('div', { class: 'send-columns' },
        el('div', { class: 'send-column send-apps-column' },
          el('div', { class: 'send-title' }, 'AI apps'),
          el('div', { class: 'send-list send-apps', role: 'group' }),
          el('p', { class: 'send-empty' }, empty_text),
          el('button', { type: 'button', class: 'send-paste', role: 'menuitemcheckbox', 'aria-checked': 'false' },
            el('span', { class: 'send-paste-label' }, 'Paste automatically'),
            el('span', { class: 'send-switch', 'aria-hidden': 'true' })),
          el('p', { class: 'send-note', role: 'status', hidden: '' }),
          el('p', { class: 'send-foot send-apps-foot' }, foot_off)),
        el('div', { class: 'send-column send-share-column' },
          el('div', { class: 'send-title' }, 'Share'),
          el('button', { type: 'button', class: 'send-item send-link-item', role: 'menuitem', 'aria-expanded': 'false', 'aria-keyshortcuts': 'L' },
            el('span', { class: 'send-tile send-tile-drawn', 'aria-hidden': 'true' }, link_icon()),
            el('span', { class: 'send-name' }, 'Share as link'),
            el('kbd', {}, 'L')),
          el('form', { class: 'send-link-form', hidden: '', novalidate: '' },
            el('div', { class: 'send-link-title' }, 'Share as link'),
            el('fieldset', { class: 'send-link-expiry' }, el('legend', {}, 'Link lasts'), expiries),
            el('label', { class: 'send-password' },
              el('span', { class: 'send-password-label' }, el('span', {}, 'Password'), ' ', el('span', { class: 'send-optional' }, '(optional)')),
              el('input', { type: 'password', maxlength: '200', autocomplete: 'new-password', spellcheck: 'false' })),
            el('p', { class: 'send-link-note' }, 'Encrypted on this computer. Only people with the link can see it.'),
            el('button', { type: 'submit', class: 'send-create' }, 'Create link')),
          el('div', { class: 'send-list send-targets', role: 'group' }),
          el('p', { class: 'send-foot' }, share_foot))),
    );
  }
  const q = (selector) => menu.querySelector(selector);
  return {
    close: q('.send-close'),
    apps: q('.send-apps'),
    empty: q('.send-empty'),
    paste: q('.send-paste'),
    note: q('.send-note'),
    foot: q('.send-apps-foot'),
    link_item: q('.send-link-item'),
    form: q('.send-link-form'),
    password: q('.send-link-form input[type=password]'),
    expiries: [...menu.querySelectorAll('.send-link-form input[type=radio]')],
    targets: q('.send-targets'),
  };
}

// One item of a list: a tile (monogram, replaced by the icon when it comes;
// a drawn printer for printing), the name, and a key hint when it has one.
function make_item(kind, entry, key) {
  const tile = el('span', { class: 'send-tile', 'aria-hidden': 'true', 'data-no-translate': '' });
  if (kind === 'share' && entry.id === 'print') {
    tile.classList.add('send-tile-drawn');
    tile.append(printer_icon());
  } else {
    tile.textContent = String(entry.monogram ?? '');
    show_app_icon(tile, entry.id).catch(() => {});
  }
  // Application names are the user's own; share targets' names are ours.
  const name = el('span', { class: 'send-name' }, String(entry.name ?? ''));
  if (kind === 'app') name.setAttribute('data-no-translate', '');
  const item = el('button', { type: 'button', class: 'send-item', role: 'menuitem' }, tile, name);
  item.dataset[kind] = String(entry.id);
  if (key) {
    item.append(el('kbd', {}, key.text));
    item.setAttribute('aria-keyshortcuts', key.shortcut);
  }
  return item;
}

// Fetches one list; a failure or an answer that is not a list is empty.
async function fetch_list(command) {
  try {
    const answer = await invoke(command);
    return Array.isArray(answer) ? answer.filter((e) => e && typeof e.id === 'string') : [];
  } catch {
    return [];
  }
}

// host: { menu, copy() -> Promise<bool>, close(), done(link), error(text),
// paste: { get(), set(value) }, expiry() -> text, relayout() }.
export function createSend(host) {
  const parts = build_send_menu(host.menu);
  let apps = null;
  let targets = null;
  let fetching = null;
  let link_only = false;

  function draw_paste() {
    const on = Boolean(host.paste.get());
    parts.paste.setAttribute('aria-checked', String(on));
    parts.paste.classList.toggle('on', on);
    parts.foot.textContent = on ? foot_on : foot_off;
  }

  function set_note(text) {
    parts.note.textContent = text ?? '';
    parts.note.hidden = !text;
  }

  function fill() {
    parts.apps.replaceChildren(...apps.map((app, i) => make_item('app', app,
      i < 4 ? { text: String(i + 1), shortcut: String(i + 1) } : null)));
    parts.targets.replaceChildren(...targets.map((target) => make_item('share', target,
      target.id === 'print' ? { text: 'Ctrl P', shortcut: 'Control+P' } : null)));
    parts.empty.hidden = apps.length > 0;
    parts.paste.hidden = apps.length === 0;
    set_note(null);
    draw_paste();
  }

  function open_form(open) {
    parts.form.hidden = !open;
    parts.link_item.setAttribute('aria-expanded', String(open));
    if (open) {
      (parts.expiries.find((r) => r.checked) ?? parts.expiries[0])?.focus();
      host.relayout?.();
    }
  }

  function reset_form() {
    const expiry = host.expiry?.();
    for (const r of parts.expiries) r.checked = r.value === expiry;
    parts.password.value = '';
    link_only = false;
    host.menu.classList.remove('link-only');
    open_form(false);
  }

  async function render() {
    if (apps === null || targets === null) {
      fetching ??= (async () => {
        if (apps === null) apps = await fetch_list('send_apps');
        if (targets === null) targets = await fetch_list('share_targets');
      })().finally(() => {
        fetching = null;
      });
      await fetching;
    }
    fill();
    reset_form();
  }

  async function choose(kind, id) {
    host.close();
    if (!(await host.copy())) return;
    try {
      await invoke(kind === 'app' ? 'send_to_app' : 'share_to', { id });
      host.done(false);
    } catch (e) {
      host.error(failure_text(e));
    }
  }

  async function toggle_paste() {
    try {
      const answer = await invoke('set_send_paste', { enabled: !host.paste.get() });
      host.paste.set(answer === true);
      set_note(null);
    } catch (e) {
      host.paste.set(false);
      set_note(failure_text(e));
    }
    draw_paste();
  }

  async function submit_link() {
    const checked = parts.expiries.find((r) => r.checked)?.value;
    const expiry = expiry_choices.some((c) => c.value === checked) ? checked : '1d';
    const password = parts.password.value.normalize('NFC');
    host.close();
    if (!(await host.copy())) return;
    try {
      await invoke('start_share_link', { expiry, password });
      host.done(true);
    } catch (e) {
      host.error(failure_text(e));
    }
  }

  // The buttons the arrow keys walk through: every visible one but Close.
  function focusable() {
    return [...host.menu.querySelectorAll('button')].filter((b) => b !== parts.close && b.getClientRects().length > 0);
  }

  host.menu.addEventListener('click', (e) => {
    const item = e.target.closest?.('button');
    if (!item || !host.menu.contains(item)) return;
    if (item === parts.close) host.close();
    else if (item === parts.paste) toggle_paste();
    else if (item === parts.link_item) open_form(parts.form.hidden);
    else if (item.dataset.app !== undefined) choose('app', item.dataset.app);
    else if (item.dataset.share !== undefined) choose('share', item.dataset.share);
  });
  parts.form.addEventListener('submit', (e) => {
    e.preventDefault();
    submit_link();
  });
  host.menu.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    if (e.target instanceof HTMLInputElement && parts.form.contains(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
    const buttons = focusable();
    if (buttons.length === 0) return;
    const at = buttons.indexOf(document.activeElement);
    const step = e.key === 'ArrowDown' ? 1 : -1;
    const next = at < 0 ? (step > 0 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
    buttons[next].focus();
  });

  return {
    render,
    sendIndex(index) {
      const app = apps?.[index];
      if (!app) return false;
      choose('app', app.id);
      return true;
    },
    reset() {
      apps = null;
    },
    print() {
      choose('share', 'print');
    },
    toggleLink() {
      if (!link_only) open_form(parts.form.hidden);
    },
    linkOnly() {
      link_only = true;
      host.menu.classList.add('link-only');
      open_form(true);
    },
  };
}
