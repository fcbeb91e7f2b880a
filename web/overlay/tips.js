// Tooltips of the overlay's controls: an element with data-tip shows that
// text and, when it has data-key, the key as keycaps. A hover shows the tip
// after a pause, at once while tips are already being looked at; keyboard
// focus shows it at once.
const hover_ms = 450;
const warm_ms = 400;
const gap = 8;

const key_names = { mod: 'Ctrl', shift: 'Shift', alt: 'Alt' };
const shortcut_names = { mod: 'Control', esc: 'Escape', shift: 'Shift', alt: 'Alt', '⏎': 'Enter', '⌫': 'Backspace' };

// "mod shift Z / mod Y" -> [["Ctrl", "Shift", "Z"], ["Ctrl", "Y"]].
export function key_groups(text) {
  return text.split(' / ').map((combo) => combo.trim().split(/\s+/).filter(Boolean)
    .map((word) => key_names[word] ?? word));
}

// The same text as an aria-keyshortcuts value: "Control+Shift+Z Control+Y".
export function shortcut_attribute(text) {
  return text.split(' / ').map((combo) => combo.trim().split(/\s+/).filter(Boolean)
    .map((word) => shortcut_names[word.toLowerCase()] ?? word).join('+')).join(' ');
}

// Gives every element with data-key under `root` its keyboard-shortcut
// attribute.
export function mark_shortcuts(root) {
  for (const el of root.querySelectorAll('[data-key]')) {
    el.setAttribute('aria-keyshortcuts', shortcut_attribute(el.dataset.key));
  }
}

export function create_tips(root) {
  const tip = document.createElement('div');
  tip.className = 'tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  root.append(tip);

  let owner = null;
  let pending = null;
  let hidden_at = -Infinity;

  function place(el) {
    const r = el.getBoundingClientRect();
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    const left = Math.min(Math.max(r.left + r.width / 2 - w / 2, gap), innerWidth - w - gap);
    let top = r.top - gap - h;
    if (top < gap) top = r.bottom + gap;
    tip.style.left = `${left}px`;
    tip.style.top = `${Math.min(Math.max(top, gap), innerHeight - h - gap)}px`;
  }

  function show(el) {
    clearTimeout(pending);
    pending = null;
    owner = el;
    const label = document.createElement('span');
    label.textContent = el.dataset.tip;
    const parts = [label];
    if (el.dataset.key) {
      for (const group of key_groups(el.dataset.key)) {
        const keys = document.createElement('span');
        keys.className = 'tip-keys';
        keys.setAttribute('data-no-translate', '');
        for (const k of group) {
          const cap = document.createElement('kbd');
          cap.textContent = k;
          keys.append(cap);
        }
        parts.push(keys);
      }
    }
    tip.replaceChildren(...parts);
    tip.hidden = false;
    place(el);
  }

  function hide() {
    clearTimeout(pending);
    pending = null;
    if (!tip.hidden) hidden_at = performance.now();
    tip.hidden = true;
    owner = null;
  }

  const tipped = (target) => target?.closest?.('[data-tip]') ?? null;

  document.addEventListener('pointerover', (e) => {
    const el = tipped(e.target);
    if (!el || el === owner) return;
    if (!tip.hidden || performance.now() - hidden_at < warm_ms) {
      show(el);
      return;
    }
    clearTimeout(pending);
    pending = setTimeout(() => show(el), hover_ms);
  });
  document.addEventListener('pointerout', (e) => {
    const el = tipped(e.target);
    if (el && !el.contains(e.relatedTarget)) hide();
  });
  document.addEventListener('pointerdown', hide, true);
  document.addEventListener('focusin', (e) => {
    const el = tipped(e.target);
    if (el && el.matches(':focus-visible')) show(el);
  });
  document.addEventListener('focusout', (e) => {
    if (tipped(e.target)) hide();
  });

  return { hide, element: tip };
}
