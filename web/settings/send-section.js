// The Send to section: every Send-to application with its state, to reorder,
// show or hide, remove, add and restore; and the automatic-paste switch.
// Loaded the first time the section shows; `render_section(page)` draws it.
// Every list answer of the back end becomes the section's state; edits show
// at once and reach the back end one at a time, in the order they were made.
import { html, LitElement, nothing, svg } from '../shared/components.js';
import { live } from 'lit/directives/live.js';
import { repeat } from 'lit/directives/repeat.js';
import { app_icon_url } from '../shared/icons.js';
import { failure_text, invoke } from '../shared/bridge.js';
import { icon } from './icons.js';
import './send-section.css';

const slide_ms = 340;
const chevron = (d) => html`<svg class="icon" width="16" height="16" viewBox="0 0 24 24" fill="none"
  stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"
  aria-hidden="true" focusable="false">${svg`<path d=${d}/>`}</svg>`;
const up_icon = chevron('M6 15l6-6 6 6');
const down_icon = chevron('M6 9l6 6 6-6');
const slide_easing = 'cubic-bezier(0.32, 0.72, 0, 1)';

export function render_section(page) {
  return html`<ts-send-section .page=${page} .sendPaste=${Boolean(page.settings?.sendPaste)}></ts-send-section>`;
}

// The status line of a row.
export function row_status(row) {
  if (row.installed && row.hidden) return 'Hidden from the Send menu';
  if (row.installed && row.custom) return 'Added by you';
  if (row.installed) return 'Installed';
  if (row.custom) return 'Not found where it was added';
  return 'Not installed';
}

// The digits of the Send menu: the first four rows that are installed and
// shown get 1 to 4. Answers a map from id to digit.
export function row_keys(rows) {
  const keys = new Map();
  for (const row of rows) {
    if (keys.size === 4) break;
    if (row.installed && !row.hidden) keys.set(row.id, String(keys.size + 1));
  }
  return keys;
}

const placements = (rows) => rows.map((r) => ({ id: r.id, hidden: Boolean(r.hidden) }));

const reduced_motion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

class SendSection extends LitElement {
  static properties = {
    page: { attribute: false },
    sendPaste: { attribute: false },
    rows: { state: true },
    removed: { state: true },
    error: { state: true },
    icons: { state: true },
  };

  constructor() {
    super();
    this.rows = null;
    this.removed = false;
    this.last = null;
    this.error = null;
    this.icons = new Map(); // id -> object address of the icon
    this.asked = new Set(); // ids whose icon was asked for
    this.queue = Promise.resolve();
    this.pending = 0;
  }

  // Rows render into the document, where the page translation and the
  // settings styles reach them.
  createRenderRoot() {
    return this;
  }

  connectedCallback() {
    super.connectedCallback();
    invoke('send_list').then(
      (answer) => this.apply(answer),
      (e) => {
        this.error = failure_text(e);
      },
    );
  }

  // A SendList from the back end becomes the state.
  apply(list) {
    if (!list || !Array.isArray(list.apps)) return;
    this.last = list;
    this.rows = list.apps;
    this.removed = Boolean(list.removedDefaults);
    this.ask_icons();
  }

  ask_icons() {
    for (const row of this.rows ?? []) {
      if (!row.installed || this.asked.has(row.id)) continue;
      this.asked.add(row.id);
      app_icon_url(row.id).then((url) => {
        if (url === null) return;
        this.icons = new Map(this.icons).set(row.id, url);
      });
    }
  }

  // ---- Edits ----------------------------------------------------------------

  row_tops() {
    const tops = new Map();
    for (const element of this.querySelectorAll('.send-row')) tops.set(element.dataset.id, element.getBoundingClientRect().top);
    return tops;
  }

  async edit(rows) {
    const before = this.row_tops();
    this.rows = rows;
    this.pending += 1;
    const call = this.queue.then(() => invoke('set_send_list', { placements: placements(rows) }));
    this.queue = call.then(() => {}, () => {});
    const drawn = this.updateComplete.then(() => this.slide(before));
    call.then(
      (answer) => {
        this.pending -= 1;
        if (answer && Array.isArray(answer.apps)) this.last = answer;
        if (this.pending === 0) {
          this.apply(this.last);
          this.error = null;
        }
      },
      (e) => {
        this.pending -= 1;
        this.apply(this.last);
        this.error = failure_text(e);
      },
    );
    await drawn;
  }

  slide(before) {
    if (reduced_motion()) return;
    for (const element of this.querySelectorAll('.send-row')) {
      const top = before.get(element.dataset.id);
      if (top === undefined) continue;
      const delta = top - element.getBoundingClientRect().top;
      if (Math.abs(delta) < 1) continue;
      element.animate([{ transform: `translateY(${delta}px)` }, { transform: 'none' }], { duration: slide_ms, easing: slide_easing });
    }
  }

  async move(index, step, button) {
    const to = index + step;
    if (to < 0 || to >= this.rows.length) return;
    const rows = [...this.rows];
    [rows[index], rows[to]] = [rows[to], rows[index]];
    const id = rows[to].id;
    await this.edit(rows);
    // Rows are keyed by id, so the pressed button moved with its row (and may have lost the
    // focus while its row was moved in the document).
    if (!button.disabled) {
      if (button.isConnected && document.activeElement !== button) button.focus();
      return;
    }
    const other = this.querySelector(`.send-row[data-id="${CSS.escape(id)}"] ${step < 0 ? '.move-down' : '.move-up'}`);
    other?.focus();
  }

  set_shown(index, shown) {
    const rows = [...this.rows];
    rows[index] = { ...rows[index], hidden: !shown };
    this.edit(rows);
  }

  async remove(index) {
    await this.edit(this.rows.filter((_, i) => i !== index));
    const removes = [...this.querySelectorAll('.send-row .remove')];
    const target = removes[index] ?? removes[removes.length - 1] ?? this.querySelector('.send-add');
    target?.focus();
  }

  async add() {
    try {
      const answer = await invoke('add_send_app');
      if (answer !== null) this.apply(answer);
      this.error = null;
    } catch (e) {
      this.error = failure_text(e);
    }
  }

  async restore() {
    try {
      this.apply(await invoke('restore_send_apps'));
      this.error = null;
    } catch (e) {
      this.error = failure_text(e);
    }
  }

  async set_paste(input) {
    this.error = null;
    const enabled = input.checked;
    try {
      const answer = await invoke('set_send_paste', { enabled });
      this.page.settings = { ...this.page.settings, sendPaste: answer === true };
    } catch (e) {
      this.error = failure_text(e);
      input.checked = false;
      this.page.settings = { ...this.page.settings, sendPaste: false };
    }
  }

  // ---- Drawing --------------------------------------------------------------

  render_tile(row) {
    const url = this.icons.get(row.id);
    return html`<span class="send-tile ${url ? 'has-icon' : ''}" aria-hidden="true" data-no-translate>${url
      ? html`<img src=${url} alt="" decoding="async">`
      : row.monogram}</span>`;
  }

  render_row(row, index, keys) {
    const last = this.rows.length - 1;
    const key = keys.get(row.id);
    const dim = row.hidden || !row.installed;
    return html`<div class="send-row ${dim ? 'dim' : ''}" data-id=${row.id}>
      ${this.render_tile(row)}
      <div class="send-row-text">
        <div class="send-row-name" data-no-translate>${row.name}</div>
        <div class="note">${row_status(row)}</div>
      </div>
      ${key ? html`<kbd class="send-key" title=${`Press ${key} in the Send menu`}>${key}</kbd>` : nothing}
      <div class="send-row-buttons">
        <button class="icon-button move-up" aria-label=${`Move ${row.name} up`} ?disabled=${index === 0}
          @click=${(e) => this.move(index, -1, e.currentTarget)}>${up_icon}</button>
        <button class="icon-button move-down" aria-label=${`Move ${row.name} down`} ?disabled=${index === last}
          @click=${(e) => this.move(index, 1, e.currentTarget)}>${down_icon}</button>
        <button class="icon-button remove" aria-label=${`Remove ${row.name}`} title="Remove from Send to"
          @click=${() => this.remove(index)}>${icon('remove', 16)}</button>
        <input type="checkbox" role="switch" aria-label=${`Show ${row.name} in the Send menu`}
          .checked=${live(!row.hidden)} @change=${(e) => this.set_shown(index, e.target.checked)}>
      </div>
    </div>`;
  }

  render() {
    const rows = this.rows ?? [];
    const keys = row_keys(rows);
    return html`
      ${this.error ? html`<div class="fail send-error" role="alert"><span class="dot"></span><span>${this.error}</span></div>` : nothing}
      <section class="panel send-panel" aria-label="Send to">
        ${this.rows !== null && rows.length === 0
          ? html`<p class="send-none note">No apps. Add one, or restore the ones Tessarune suggests.</p>` : nothing}
        <div class="send-rows">${repeat(rows, (row) => row.id, (row, i) => this.render_row(row, i, keys))}</div>
        <div class="send-actions">
          <button class="button send-add" @click=${() => this.add()}>Add an app…</button>
          ${this.removed ? html`<button class="button send-restore" @click=${() => this.restore()}>Restore removed apps</button>` : nothing}
        </div>
        <p class="note send-keys-note">The first four apps shown get keys 1–4 in the Send menu.</p>
      </section>
      <section class="panel">
        <div class="row">
          <div class="row-text">
            <div class="row-title">Paste automatically after Send</div>
            <div class="note">Presses Ctrl+V in the app for you</div>
          </div>
          <div class="row-controls">
            <input type="checkbox" role="switch" class="send-paste-switch" aria-label="Paste automatically after Send"
              .checked=${live(Boolean(this.sendPaste))} @change=${(e) => this.set_paste(e.target)}>
          </div>
        </div>
      </section>`;
  }
}

customElements.define('ts-send-section', SendSection);
