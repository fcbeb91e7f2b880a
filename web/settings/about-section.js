// The About section: the About block (version, privacy note, legal line) and
// the Updates block (where the update check stands, one button for the next
// step, the switch for automatic downloads). Loaded the first time the
// section shows; `render_section(page)` draws both from what the page hands.
import { html, LitElement } from '../shared/components.js';
import { live } from 'lit/directives/live.js';
import { failure_text, invoke, listen } from '../shared/bridge.js';
import { panel, row } from './controls.js';
import './about.css';

// The maker's web site, one of the addresses open_url accepts.
const home_page = 'https://tessarune.app/';
const legal_line = '© 2025 Dravel. All rights reserved.';
const idle_line = 'Updates install when you restart Tessarune.';
const star = 'M12 2C12.7 8 16 11.3 22 12C16 12.7 12.7 16 12 22C11.3 16 8 12.7 2 12C8 11.3 11.3 8 12 2Z';

export function render_section(page) {
  return html`<ts-about-block .version=${page.version ?? null}></ts-about-block>
    <ts-updates-block .autoUpdate=${Boolean(page.settings?.autoUpdate)}
      .onAutoUpdate=${(input) => page.switch_setting('autoUpdate', input)}></ts-updates-block>`;
}

// Blocks render into the document, where the page translation and the
// settings styles reach them.
class LightBlock extends LitElement {
  createRenderRoot() {
    return this;
  }
}

class AboutBlock extends LightBlock {
  static properties = { version: { attribute: false } };

  render() {
    // One text node per sentence, so the translation sees it whole.
    return html`<div class="about">
      <div class="about-mark"><svg viewBox="0 0 24 24" width="30" height="30" aria-hidden="true"
        focusable="false"><path d=${star}></path></svg></div>
      <div class="about-version">${`Version ${this.version ?? ''}`}</div>
      <p class="about-note">Images you capture stay on this computer unless you share them.</p>
      <button class="about-legal" data-no-translate
        @click=${() => invoke('open_url', { url: home_page }).catch(() => {})}>${legal_line}</button>
    </div>`;
  }
}

// Which button the Updates block shows for a status (or none yet).
export function update_button(status) {
  if (status?.ready) return { kind: 'restart', text: 'Restart to update', disabled: false };
  if (status?.available && !status.checking) {
    return { kind: 'download', text: `Download ${status.available}`, disabled: false };
  }
  return {
    kind: 'check',
    text: status?.checking ? 'Checking…' : 'Check for updates',
    disabled: !status || !status.enabled || Boolean(status.checking),
  };
}

// The status line: a failure of the last click, else the status sentence.
export function update_line(status, failure) {
  return failure ?? status?.message ?? idle_line;
}

class UpdatesBlock extends LightBlock {
  static properties = {
    autoUpdate: { attribute: false },
    onAutoUpdate: { attribute: false },
    status: { state: true },
    failure: { state: true },
  };

  constructor() {
    super();
    this.status = null;
    this.failure = null;
    this.live = null; // the token of the current connection; null once discarded
    this.registration = null;
  }

  connectedCallback() {
    super.connectedCallback();
    const token = {};
    this.live = token;
    let event_came = false;
    // The listener goes in first; the answer counts only when no event came
    // meanwhile and the block is still here.
    this.registration = listen('update:status', (e) => {
      if (this.live !== token) return;
      event_came = true;
      this.status = e?.payload ?? null;
    });
    const ask = () => invoke('update_status').then((answer) => {
      if (this.live === token && !event_came) this.status = answer;
    });
    // A failed answer leaves the status empty until an event arrives.
    this.registration.then(ask, ask).catch(() => {});
  }

  disconnectedCallback() {
    this.live = null;
    const registration = this.registration;
    this.registration = null;
    registration?.then((remove) => remove().catch(() => {}), () => {});
    super.disconnectedCallback();
  }

  // Runs a command for the button; its answer becomes the status when asked,
  // its failure the failure text.
  act(cmd, takes_answer) {
    const token = this.live;
    this.failure = null;
    invoke(cmd).then(
      (answer) => {
        if (takes_answer && this.live === token) this.status = answer;
      },
      (error) => {
        if (this.live === token) this.failure = failure_text(error);
      },
    );
  }

  render_button() {
    const button = update_button(this.status);
    const commands = {
      restart: () => this.act('restart_to_update', false),
      download: () => this.act('download_update', true),
      check: () => this.act('check_for_updates', true),
    };
    return html`<button class=${button.kind === 'restart' ? 'button update-button strong' : 'button update-button'}
      ?disabled=${button.disabled} @click=${commands[button.kind]}>${button.text}</button>`;
  }

  render() {
    return panel(html`
      ${row('Updates', html`<span class="update-line" role="status">${update_line(this.status, this.failure)}</span>`,
        this.render_button(), { extra_class: 'updates-row' })}
      ${row('Download updates automatically', 'Off means Tessarune only tells you an update exists', html`
        <input type="checkbox" role="switch" aria-label="Download updates automatically"
          .checked=${live(Boolean(this.autoUpdate))} @change=${(e) => this.onAutoUpdate?.(e.target)}>`)}
    `, 'Updates');
  }
}

customElements.define('ts-about-block', AboutBlock);
customElements.define('ts-updates-block', UpdatesBlock);
