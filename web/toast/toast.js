// The toast until its full card arrives: a small "Copied" card in the
// corner of its window, which asks to be closed after the hold time.
import { init_i18n } from '../shared/i18n.js';
import { motionTokens } from '../shared/src.js';
import { invoke } from '../shared/t.js';
import './toast.css';

const card = document.createElement('div');
card.className = 'card';
card.setAttribute('role', 'status');
card.textContent = 'Copied';
document.body.append(card);

init_i18n().catch(() => {
  // Without a language the card stays English.
});

setTimeout(() => {
  invoke('close_toast').catch(() => {
    // The back end closes the toast with the next capture anyway.
  });
}, motionTokens.toastHoldMs);
