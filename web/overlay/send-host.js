// The overlay's side of the Send menu: the menu element, what the module is
// given (copy, done, close, error, the paste value, the link expiry,
// relayout), and the keys the page routes to it. The module is loaded the
// first time the menu, Ctrl+P or the link button asks for it.
const digits = new Set(['1', '2', '3', '4']);

export function create_send_host(page, popovers, { button, place, before_open }) {
  const s = page.state;
  const menu = popovers.make('send-menu', { role: 'menu', label: 'Send to' });
  let module = null;
  let loading = null;

  function load() {
    loading ??= import('../send/send-menu.js').then(({ createSend }) => {
      module = createSend({
        menu,
        copy: async () => {
          page.features.commit_text();
          return page.copy();
        },
        done: (link) => {
          page.play_sound();
          page.close(!!link);
        },
        close: () => close(false),
        error: (text) => page.notices.error(String(text)),
        paste: {
          get: () => !!s.sendPaste,
          set: (value) => {
            s.sendPaste = !!value;
          },
        },
        expiry: () => s.shareLinkExpiry,
        relayout: () => {
          if (!menu.hidden) place(menu);
        },
      });
      return module;
    });
    return loading;
  }

  const is_open = () => !menu.hidden;

  async function open(link_only = false) {
    const id = s.captureId;
    before_open();
    const send = await load();
    if (id !== s.captureId) return;
    await send.render();
    if (link_only) send.linkOnly();
    if (id !== s.captureId) return;
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    place(menu);
    const first = menu.querySelector('[role="menuitem"]:not([hidden]):not([disabled])')
      ?? menu.querySelector('input:not([type="hidden"]), button:not([hidden])');
    first?.focus();
  }

  function close(focus_button = true) {
    if (menu.hidden) return false;
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (focus_button) button.focus();
    return true;
  }

  // The keys of the open menu (the page's fourth rule); answers whether the
  // key was taken.
  function key(e) {
    const active = document.activeElement;
    if (e.key === 'Escape') {
      close();
      return true;
    }
    const inside = menu.contains(active);
    if (inside && active.tagName === 'INPUT') return false;
    const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
    if (plain && digits.has(e.key)) return !!module?.sendIndex(Number(e.key) - 1);
    if (plain && !e.shiftKey && e.key.toLowerCase() === 'l') {
      module?.toggleLink();
      return true;
    }
    if (inside && (e.key === ' ' || e.key === 'Enter')) {
      // A button acts on its own; anything else in the menu takes the key.
      return active.tagName !== 'BUTTON' && active.getAttribute('role') !== 'menuitem'
        && active.getAttribute('role') !== 'menuitemcheckbox';
    }
    return false;
  }

  return {
    element: menu,
    is_open,
    toggle: () => (is_open() ? close() : open(false)),
    open_link: () => open(true),
    close,
    key,
    print: async () => (await load()).print(),
    reset: () => {
      close(false);
      module?.reset();
    },
    place: () => {
      if (!menu.hidden) place(menu);
    },
  };
}
