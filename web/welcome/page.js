// The welcome page of a first run: at most two steps (freeing the Print
// Screen key when another program holds it, then how to capture, with launch
// at login), ending onboarding with or without a first capture.
import { LitElement, html, nothing } from '../shared/components.js';
import { format_accelerator, is_close_key } from '../shared/shortcut-keys.js';
import { live } from 'lit/directives/live.js';
import { failure_text, invoke } from '../shared/bridge.js';

const mac = /Mac/.test(globalThis.navigator?.platform ?? '');
const tray = 'system tray';

function keys(labels) {
  return labels.map((k) => html`<kbd data-no-translate>${k}</kbd>`);
}

// Small pictures of the four steps of a capture.
const pictures = {
  start: html`<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4"/></svg>`,
  drag: html`<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><rect x="5" y="5" width="14" height="14" rx="2" stroke-dasharray="3 3"/></svg>`,
  draw: html`<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><path d="M5 19 19 5M10 5h9v9"/></svg>`,
  paste: html`<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><rect x="6" y="5" width="12" height="15" rx="2"/><path d="M9 5V3h6v2"/></svg>`,
};

class WelcomePage extends LitElement {
  static properties = {
    info: { state: true },
    loaded: { state: true },
    steps: { state: true },
    index: { state: true },
    launch: { state: true },
    opened_keyboard: { state: true },
    check: { state: true },
    error: { state: true },
    busy: { state: true },
  };

  constructor() {
    super();
    this.info = null;
    this.loaded = false;
    this.steps = ['ready'];
    this.index = 0;
    this.launch = true;
    this.opened_keyboard = false;
    this.check = null; // null, 'free' or 'taken'
    this.error = null;
    this.busy = false;
    this.on_key = (e) => {
      if (!is_close_key(e, mac)) return;
      e.preventDefault();
      if (!this.busy) this.finish(false);
    };
    this.on_focus = () => {
      if (this.step() === 'printscreen' && this.opened_keyboard) this.recheck().catch(() => {});
    };
  }

  createRenderRoot() {
    return this;
  }

  connectedCallback() {
    super.connectedCallback();
    window.addEventListener('keydown', this.on_key);
    window.addEventListener('focus', this.on_focus);
  }

  disconnectedCallback() {
    window.removeEventListener('keydown', this.on_key);
    window.removeEventListener('focus', this.on_focus);
    super.disconnectedCallback();
  }

  async start() {
    try {
      const info = await invoke('onboarding_info');
      this.info = info;
      this.steps = info?.printScreenConflict ? ['printscreen', 'ready'] : ['ready'];
      this.launch = info?.firstRun ? true : (info?.launchAtLogin ?? true);
    } catch {
      // Without the information the page shows its last step only.
    }
    this.loaded = true;
  }

  step() {
    return this.steps[this.index];
  }

  move_on() {
    this.error = null;
    this.index = Math.min(this.index + 1, this.steps.length - 1);
  }

  // Asks again whether the key is free; throws when the back end cannot say.
  async recheck() {
    const info = await invoke('onboarding_info');
    const free = !info?.printScreenConflict;
    this.check = free ? 'free' : 'taken';
    return free;
  }

  // The user may still turn the key off by hand, so the step goes on either
  // way; a desktop without keyboard settings to open says so.
  open_keyboard_settings() {
    this.error = null;
    invoke('open_keyboard_settings').catch((error) => {
      if (this.step() === 'printscreen') this.error = failure_text(error);
    });
    this.opened_keyboard = true;
  }

  async its_off() {
    let free = true;
    try {
      free = await this.recheck();
    } catch {
      // A check that fails lets the user go on.
    }
    if (free) this.move_on();
  }

  async use_ctrl_print_screen() {
    this.busy = true;
    try {
      const settings = await invoke('get_settings');
      const shortcuts = { ...settings.shortcuts, region: 'Control+PrintScreen' };
      await invoke('update_settings', { patch: { shortcuts } });
      this.info = { ...this.info, shortcut: 'Control+PrintScreen' };
      this.move_on();
    } catch (error) {
      this.error = failure_text(error);
    } finally {
      this.busy = false;
    }
  }

  async finish(try_capture) {
    this.busy = true;
    this.error = null;
    const known = this.info?.launchAtLogin;
    if (this.step() === 'ready' && this.info && typeof known === 'boolean' && this.launch !== known) {
      await invoke('set_launch_at_login', { enabled: this.launch }).catch(() => {});
    }
    try {
      await invoke('finish_onboarding', { tryCapture: try_capture });
      // The back end closes the window; the page stays busy until then.
    } catch (error) {
      this.error = failure_text(error);
      this.busy = false;
    }
  }

  render_error() {
    return this.error ? html`<p class="error" role="alert">${this.error}</p>` : nothing;
  }

  render_print_screen() {
    let primary;
    if (!this.opened_keyboard) {
      primary = html`<button class="primary" @click=${() => this.open_keyboard_settings()}>Open keyboard settings</button>`;
    } else {
      primary = html`<button class="primary" ?disabled=${this.busy} @click=${() => this.its_off()}>
        ${this.check === 'free' ? 'Continue' : 'Done, it’s off'}</button>`;
    }
    return html`<section class="step printscreen">
      <h1>Free up the Print Screen key</h1>
      <p class="body">Your desktop opens its own screenshot tool when you press PrtSc, so Tessarune never hears it. Turn that off in Settings, or use this shortcut for Tessarune instead:
        <span class="keys">${keys(['Ctrl', 'PrtSc'])}</span></p>
      <ol class="list">
        <li class="current"><span class="number">1</span><span>Open your desktop’s keyboard shortcut settings</span></li>
        <li class=${this.opened_keyboard ? 'done' : ''}><span class="number">2</span><span>Turn off the desktop’s own screenshot shortcut on PrtSc</span></li>
      </ol>
      ${this.check ? html`<p class="status ${this.check}"><span class="status-dot" aria-hidden="true"></span>
        <span>${this.check === 'free' ? 'PrtSc is free' : 'PrtSc still opens the desktop’s screenshot tool'}</span></p>` : nothing}
      ${this.render_error()}
      <div class="buttons">
        ${primary}
        <button class="secondary" ?disabled=${this.busy} @click=${() => this.use_ctrl_print_screen()}>Use Ctrl + PrtSc</button>
      </div>
    </section>`;
  }

  render_ready() {
    const shortcut = this.info?.shortcut;
    const auto_copy = this.info?.autoCopy !== false;
    const items = [
      [pictures.start, 'Start a capture'],
      [pictures.drag, 'Drag an area'],
      [pictures.draw, 'Draw arrows, text or blurs'],
      [pictures.paste, auto_copy ? 'Paste: it’s already copied' : 'Copy or save'],
    ];
    return html`<section class="step ready">
      <h1>You’re ready</h1>
      ${shortcut
        ? html`<p class="body"><span>To take a screenshot anywhere, press</span> <span class="keys">${keys(format_accelerator(shortcut, mac))}</span></p>`
        : html`<p class="body">${`Start a capture from the Tessarune icon in the ${tray}, or set a shortcut in Settings.`}</p>`}
      <ul class="loop">
        ${items.map(([picture, text]) => html`<li>${picture}<span>${text}</span></li>`)}
      </ul>
      <p class="note">${`Esc cancels. Settings are in the Tessarune icon in the ${tray}.`}</p>
      ${typeof this.info?.launchAtLogin === 'boolean' ? html`<label class="switch-row">
        <span>Open Tessarune when you log in</span>
        <input type="checkbox" role="switch" .checked=${live(this.launch)} @change=${(e) => (this.launch = e.target.checked)}>
      </label>` : nothing}
      ${this.render_error()}
      <div class="buttons">
        <button class="primary" ?disabled=${this.busy} @click=${() => this.finish(true)}>Try it now</button>
        <button class="secondary" ?disabled=${this.busy} @click=${() => this.finish(false)}>Done</button>
      </div>
    </section>`;
  }

  render() {
    if (!this.loaded) return nothing;
    return html`<div class="welcome">
      <header class="top">
        <span class="mark" aria-hidden="true"><span class="mark-frame"></span><span class="mark-tile"></span>
          <svg class="mark-star" viewBox="0 0 24 24" width="28" height="28"><path d="M12 1.5c.6 5.3 3.9 9.9 10.5 10.5-6.6.6-9.9 5.2-10.5 10.5C11.4 17.2 8.1 12.6 1.5 12 8.1 11.4 11.4 6.8 12 1.5z"/></svg></span>
        ${this.steps.length > 1 ? html`<span class="counter">${`Step ${this.index + 1} of ${this.steps.length}`}</span>` : nothing}
      </header>
      ${this.step() === 'printscreen' ? this.render_print_screen() : this.render_ready()}
    </div>`;
  }
}

customElements.define('ts-welcome', WelcomePage);
