// The width popover: "Width", the width in pixels and a slider 1..12.
// Moving the slider sets the width at once.
export function create_width_popover(popovers, { button, current, set, bounds }) {
  const el = popovers.make('width-popover', { label: 'Width' });
  const title = document.createElement('div');
  title.className = 'popover-title';
  title.textContent = 'Width';
  const value = document.createElement('span');
  value.className = 'width-value';
  title.append(value);
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.min = '1';
  slider.max = '12';
  slider.step = '1';
  slider.setAttribute('aria-label', 'Width');
  el.append(title, slider);

  const show_value = (n) => {
    value.textContent = `${n} px`;
    slider.setAttribute('aria-valuetext', `${n} px`);
  };
  slider.addEventListener('input', () => {
    const n = Number(slider.value);
    show_value(n);
    set(n);
  });

  function open() {
    const n = current();
    slider.value = String(n);
    show_value(n);
    el.hidden = false;
    popovers.place_at(el, button, bounds(), !!button.closest('.more-panel[data-side="below"]'));
    button.setAttribute('aria-expanded', 'true');
    slider.focus();
  }

  // Closes the popover; answers whether it was open.
  function close(focus_button = true) {
    if (el.hidden) return false;
    el.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (focus_button) button.focus();
    return true;
  }

  return {
    element: el,
    open,
    close,
    toggle: () => (el.hidden ? open() : close()),
    is_open: () => !el.hidden,
  };
}
