// The failure alert: shown when a capture could not be taken, with Try again
// and Close.
export function create_alert(root, { on_try_again, on_close }) {
  const backdrop = document.createElement('div');
  backdrop.className = 'alert-backdrop';
  backdrop.hidden = true;
  const card = document.createElement('div');
  card.className = 'alert';
  card.setAttribute('role', 'alertdialog');
  card.setAttribute('aria-modal', 'true');
  card.setAttribute('aria-labelledby', 'alert-title');
  card.setAttribute('aria-describedby', 'alert-message');
  const title = document.createElement('h2');
  title.id = 'alert-title';
  title.textContent = 'Couldn’t take the screenshot';
  const message = document.createElement('p');
  message.id = 'alert-message';
  const buttons = document.createElement('div');
  buttons.className = 'alert-buttons';
  const button = (text, key, cls, run) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = cls;
    const label = document.createElement('span');
    label.textContent = text;
    const cap = document.createElement('kbd');
    cap.textContent = key;
    cap.setAttribute('data-no-translate', '');
    b.append(label, cap);
    b.addEventListener('click', run);
    return b;
  };
  const close = button('Close', 'Esc', 'alert-close', () => on_close());
  const retry = button('Try again', '⏎', 'alert-retry', () => on_try_again());
  buttons.append(close, retry);
  card.append(title, message, buttons);
  backdrop.append(card);
  root.append(backdrop);

  return {
    showing: () => !backdrop.hidden,
    show(text) {
      message.textContent = text;
      backdrop.hidden = false;
    },
    hide() {
      backdrop.hidden = true;
    },
    focus_try_again: () => retry.focus(),
  };
}
