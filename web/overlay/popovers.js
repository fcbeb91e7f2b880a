// The toolbar's popovers: the More panel, the width and colour popovers, the
// save-as menu and the Send menu. Each is an element of the page that shows
// and hides; the ones opened from the toolbar sit above or below it, the
// small ones at their button.
import { place_at_button, place_popover } from './toolbar-layout.js';

function rect_of(el) {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}

export function create_popovers(root) {
  const all = new Set();

  // A hidden popover element with the class, and, when given, its role
  // and accessible label.
  function make(class_name, { role = 'dialog', label = null } = {}) {
    const el = document.createElement('div');
    el.className = `popover ${class_name}`;
    if (role) el.setAttribute('role', role);
    if (label) el.setAttribute('aria-label', label);
    el.hidden = true;
    root.append(el);
    all.add(el);
    return el;
  }

  // Adds an element made elsewhere (a module's own popover) to the set.
  function adopt(el) {
    all.add(el);
    return el;
  }

  // Places a popover opened from the toolbar; answers the side it took.
  function place_from_toolbar(el, toolbar, bounds) {
    el.style.maxHeight = '';
    el.style.left = '0px';
    el.style.top = '0px';
    const size = { w: el.offsetWidth, h: el.offsetHeight };
    const spot = place_popover(size, toolbar, bounds);
    el.style.left = `${spot.x}px`;
    el.style.top = `${spot.y}px`;
    if (spot.max_h !== null) el.style.maxHeight = `${spot.max_h}px`;
    el.dataset.side = spot.side;
    return spot.side;
  }

  // Places a popover centred at its button.
  function place_at(el, button, bounds, prefer_below = false) {
    el.style.left = '0px';
    el.style.top = '0px';
    const spot = place_at_button({ w: el.offsetWidth, h: el.offsetHeight }, rect_of(button), bounds, prefer_below);
    el.style.left = `${spot.x}px`;
    el.style.top = `${spot.y}px`;
  }

  return {
    make,
    adopt,
    place_from_toolbar,
    place_at,
    contains: (node) => !!node && [...all].some((el) => el.contains(node)),
  };
}
