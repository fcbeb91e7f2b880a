// The toast's card: its elements, built once, with the English texts that the
// translation module turns into the page's language as they are set.
import { element } from '../shared/page-helpers.js';

const close_icon = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" fill="none"/></svg>';
const folder_icon = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M2 4.5A1.5 1.5 0 0 1 3.5 3h3l1.5 1.5h4.5A1.5 1.5 0 0 1 14 6v5.5a1.5 1.5 0 0 1-1.5 1.5h-9A1.5 1.5 0 0 1 2 11.5z" stroke="currentColor" stroke-width="1.3" fill="none"/></svg>';
const star_icon = '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M12 1.5l2.6 7.9 7.9 2.6-7.9 2.6-2.6 7.9-2.6-7.9L1.5 12l7.9-2.6z" fill="currentColor"/></svg>';

function button(class_name, text) {
  const b = element('button', class_name, text);
  b.type = 'button';
  return b;
}

// Answers the card's parts by name.
export function build_card() {
  const card = element('div', 'card');
  card.setAttribute('role', 'status');
  card.hidden = true;

  const close = button('close');
  close.innerHTML = close_icon;
  close.setAttribute('aria-label', 'Close');
  close.title = 'Close';

  const thumb = element('div', 'thumb');
  const image = element('img', 'preview');
  image.alt = 'The screenshot you copied. Drag it into any app.';
  image.draggable = false;
  const star = element('span', 'star');
  star.innerHTML = star_icon;
  thumb.append(image, star);

  const body = element('div', 'body');
  const title = element('div', 'title', 'Copied to clipboard');
  const meta = element('div', 'meta');
  const hint = element('div', 'hint', 'Drag it into any app');
  const actions = element('div', 'actions');
  const notes = button('notes', "What's new");
  notes.hidden = true;
  const edit = button('edit', 'Edit');
  const save = button('save primary', 'Save');
  const save_to = button('save-to');
  save_to.innerHTML = folder_icon;
  save_to.setAttribute('aria-label', 'Save to…');
  save_to.title = 'Save to…';
  actions.append(notes, edit, save, save_to);
  body.append(title, meta, hint, actions);

  card.append(close, thumb, body);
  document.body.append(card);
  return { card, close, thumb, image, title, meta, hint, notes, edit, save, save_to };
}
