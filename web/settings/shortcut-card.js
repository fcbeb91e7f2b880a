// One capture shortcut: its keys, a recorder that listens while the global
// shortcuts are paused, and reset and remove buttons.
import { html, nothing } from '../shared/components.js';
import { format_accelerator, same_accelerator, shortcut_from_key } from '../shared/shortcut-keys.js';
import { invoke } from '../shared/bridge.js';
import { icon } from './icons.js';
import { LightElement } from './light-element.js';

const mac = /Mac/.test(globalThis.navigator?.platform ?? '');

// "shortcut-capture-region" for "Capture region".
export function shortcut_title_id(label) {
  return `shortcut-${label.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`;
}

function held_labels(event) {
  // The modifiers still down, as a press of a lone modifier reports them.
  return shortcut_from_key({
    ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey, metaKey: event.metaKey, code: 'ShiftLeft',
  }, mac).keys;
}

class ShortcutCard extends LightElement {
  static properties = {
    ...LightElement.properties,
    key_name: { attribute: false }, // region, window or full
    label: { attribute: false },
    hint: { attribute: false },
    value: { attribute: false },
    default_value: { attribute: false },
    recording: { state: true },
    held: { state: true },
    message: { state: true },
  };

  constructor() {
    super();
    this.recording = false;
    this.held = [];
    this.message = null;
  }

  disconnectedCallback() {
    // A recording cut short by leaving the section gives the shortcuts back.
    if (this.recording) this.cancel();
    super.disconnectedCallback();
  }

  button() {
    return this.querySelector('button.shortcut');
  }

  start() {
    this.message = null;
    this.held = [];
    this.recording = true;
    this.page.recording += 1;
    this.button()?.focus();
    invoke('pause_shortcuts').catch(() => {});
  }

  stop() {
    if (this.recording) this.page.recording -= 1;
    this.recording = false;
    this.held = [];
  }

  cancel() {
    if (!this.recording) return;
    this.stop();
    invoke('resume_shortcuts').catch(() => {});
  }

  async set(accelerator) {
    this.stop();
    const key = this.key_name;
    const result = await this.page.queue_update((record) => ({
      shortcuts: { ...record.shortcuts, [key]: accelerator },
    }));
    this.message = result.ok ? null : result.error;
    invoke('resume_shortcuts').catch(() => {});
    await this.updateComplete;
    this.button()?.focus();
  }

  on_click() {
    if (this.recording) this.cancel();
    else this.start();
  }

  on_key_down(e) {
    if (!this.recording) return;
    e.preventDefault();
    e.stopPropagation();
    this.record_key(e);
  }

  record_key(e) {
    const modifier = e.ctrlKey || e.altKey || e.shiftKey || e.metaKey;
    if (!modifier && e.key === 'Escape') return this.cancel();
    if (!modifier && (e.key === 'Backspace' || e.key === 'Delete')) return this.set(null);
    const read = shortcut_from_key(e, mac);
    if (read.kind === 'pending') {
      this.held = read.keys;
      this.message = null;
    } else if (read.kind === 'invalid') {
      this.message = read.message;
    } else {
      this.set(read.accelerator);
    }
  }

  on_key_up(e) {
    if (!this.recording) return;
    if (e.code === 'PrintScreen') {
      // Some systems report this key only when it is released.
      e.preventDefault();
      e.stopPropagation();
      this.record_key(e);
      return;
    }
    this.held = held_labels(e);
  }

  render() {
    const labels = format_accelerator(this.value, mac);
    const default_labels = format_accelerator(this.default_value, mac);
    const title_id = shortcut_title_id(this.label);
    const lower = this.label.toLowerCase();
    const show_reset = this.default_value != null && !same_accelerator(this.value, this.default_value) && !this.recording;
    const show_remove = this.value != null && !this.recording;
    let face;
    let name;
    if (this.recording) {
      face = this.held.length ? this.held.map((k) => html`<kbd data-no-translate>${k}</kbd>`) : html`<span class="placeholder">Press keys…</span>`;
      name = 'Press the new shortcut. Escape cancels, Delete removes it.';
    } else if (labels.length) {
      face = labels.map((k) => html`<kbd data-no-translate>${k}</kbd>`);
      name = `${labels.join(' ')}. Change shortcut`;
    } else {
      face = html`<span class="placeholder">Record shortcut</span>`;
      name = 'Record shortcut';
    }
    return html`<div class="row shortcut-row">
        <div class="row-text">
          <div class="row-title" id=${title_id}>${this.label}</div>
          <div class="note">${this.hint}</div>
        </div>
        <div class="row-controls">
          ${show_reset ? html`<button class="icon-button reset" title=${`Reset to ${default_labels.join('+')}`}
            aria-label=${`Reset the ${lower} shortcut to ${default_labels.join('+')}`}
            @click=${() => this.set(this.default_value)}>${icon('reset', 16)}</button>` : nothing}
          ${show_remove ? html`<button class="icon-button remove" title="Remove shortcut"
            aria-label=${`Remove the ${lower} shortcut`} @click=${() => this.set(null)}>${icon('remove', 16)}</button>` : nothing}
          <button class="shortcut ${this.recording ? 'recording' : ''}" aria-label=${name} aria-describedby=${title_id}
            @click=${this.on_click} @keydown=${this.on_key_down} @keyup=${this.on_key_up} @blur=${this.cancel}>${face}</button>
        </div>
      </div>
      ${this.message ? html`<p class="fail" role="alert"><span class="dot" aria-hidden="true"></span>${this.message}</p>` : nothing}`;
  }
}

customElements.define('ts-shortcut-card', ShortcutCard);
