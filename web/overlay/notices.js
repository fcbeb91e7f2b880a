// The notice strip near the bottom of the overlay: an error or information
// text with a close button and at most one action. A notice with an action
// leaves after its hold time, counted only while the pointer is outside it
// and the focus elsewhere; one without stays until it is closed or replaced.
const default_hold_ms = 5000;

export function create_notices(root) {
  const strip = document.createElement('div');
  strip.className = 'notice';
  strip.setAttribute('role', 'status');
  strip.hidden = true;
  const text = document.createElement('span');
  text.className = 'notice-text';
  const action = document.createElement('button');
  action.type = 'button';
  action.className = 'notice-action';
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'notice-close';
  close.setAttribute('aria-label', 'Close');
  close.textContent = '×';
  strip.append(text, action, close);
  root.append(strip);

  let current = null; // {text, error, action, hold, escape_warning}
  let timer = null;
  let pointer_inside = false;

  const stop_count = () => {
    clearTimeout(timer);
    timer = null;
  };
  const start_count = () => {
    stop_count();
    if (!current?.action || pointer_inside || strip.contains(document.activeElement)) return;
    const shown = current;
    timer = setTimeout(() => {
      if (current === shown) hide();
    }, current.hold);
  };

  function hide() {
    stop_count();
    current = null;
    strip.hidden = true;
    strip.classList.remove('error');
  }

  function show(notice) {
    hide();
    current = { hold: default_hold_ms, error: false, escape_warning: false, ...notice };
    text.textContent = current.text;
    strip.classList.toggle('error', current.error);
    action.hidden = !current.action;
    action.textContent = current.action?.label ?? '';
    strip.hidden = false;
    start_count();
  }

  action.addEventListener('click', () => {
    const run = current?.action?.run;
    hide();
    run?.();
  });
  close.addEventListener('click', hide);
  strip.addEventListener('pointerenter', () => {
    pointer_inside = true;
    stop_count();
  });
  strip.addEventListener('pointerleave', () => {
    pointer_inside = false;
    start_count();
  });
  strip.addEventListener('focusin', stop_count);
  strip.addEventListener('focusout', (e) => {
    if (!strip.contains(e.relatedTarget)) start_count();
  });

  return {
    element: strip,
    show,
    hide,
    error: (message) => show({ text: message, error: true }),
    // The next successful copy hides an error notice.
    hide_error() {
      if (current?.error) hide();
    },
    showing_escape_warning: () => !!current?.escape_warning,
    showing: () => current !== null,
    // 72 px above the bottom edge, or 12 px above a toolbar that comes
    // within 140 px of it.
    place(bounds, toolbar) {
      const bottom_edge = bounds.y + bounds.h;
      let bottom = 72;
      if (toolbar && bottom_edge - (toolbar.y + toolbar.h) < 140) bottom = bottom_edge - toolbar.y + 12;
      strip.style.bottom = `${bottom}px`;
    },
  };
}
