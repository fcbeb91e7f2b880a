// The settings page: the rail of sections, the heading, the banner and the
// section shown; the settings record with the patch queue every control goes
// through; the failure line under the row last touched.
import { html, nothing } from '../shared/components.js';
import { is_close_key, format_accelerator } from '../shared/shortcut-keys.js';
import { keyed } from 'lit/directives/keyed.js';
import { step_focus } from '../shared/focus.js';
import { invoke, listen } from '../shared/bridge.js';
import { icon, mark } from './icons.js';
import { LightElement } from './light-element.js';
import { create_patch_queue } from './patch-queue.js';
import { hosted_sections, is_section, section_ids, sections } from './sections.js';
import './general.js';
import './output.js';
import './shortcuts.js';

const load_failed_text = "Tessarune couldn't read its settings. Try again, or restart Tessarune.";
const mac = /Mac/.test(globalThis.navigator?.platform ?? '');

export function first_section(hash) {
  const id = String(hash ?? '').replace(/^#/, '');
  return is_section(id) ? id : 'shortcuts';
}

class SettingsPage extends LightElement {
  static properties = {
    section: { state: true },
    settings: { state: true },
    load_failed: { state: true },
    banner: { state: true },
    appearance: { state: true },
    ui_language: { state: true },
    launch_at_login: { state: true },
    save_folder_text: { state: true },
    version: { state: true },
    default_shortcuts: { state: true },
  };

  constructor() {
    super();
    this.section = 'shortcuts';
    this.settings = null;
    this.load_failed = false;
    this.banner = null;
    this.appearance = { glass: false, canChooseGlass: false, platform: null };
    this.ui_language = 'en';
    this.launch_at_login = null;
    this.save_folder_text = '';
    this.version = '0.8.0';
    this.default_shortcuts = null;
    this.modules = new Map(); // id -> module, null while loading, false when it failed
    this.last_row = null;
    this.recording = 0; // shortcut fields listening for keys
    this.queue_update = create_patch_queue({
      record: () => this.settings,
      store: (record, ok) => {
        this.settings = record;
        if (ok) this.banner = null;
      },
      send: (patch) => invoke('update_settings', { patch }),
    });
    // What hosted sections are handed.
    this.patch_setting = (change) => this.apply_change(change).then((r) => r.ok);
    this.show_failure_under_last_row = (text) => this.show_failure(this.last_row, text);
    this.on_key = (e) => {
      if (!is_close_key(e, mac) || this.recording > 0) return;
      e.preventDefault();
      invoke('close_settings').catch(() => {});
    };
  }

  connectedCallback() {
    super.connectedCallback();
    window.addEventListener('keydown', this.on_key);
  }

  disconnectedCallback() {
    window.removeEventListener('keydown', this.on_key);
    super.disconnectedCallback();
  }

  // ---- Start-up ---------------------------------------------------------

  async start() {
    this.section = first_section(location.hash);
    let section_event = false;
    listen('settings:section', (e) => {
      if (!is_section(e?.payload)) return;
      section_event = true;
      this.show_section(e.payload);
    }).then(async () => {
      let asked = null;
      try {
        asked = await invoke('settings_section');
      } catch {
        return;
      }
      if (!section_event && is_section(asked)) this.show_section(asked);
    }).catch(() => {});
    listen('settings:changed', async (e) => {
      this.settings = e?.payload ?? this.settings;
      try {
        this.ui_language = await invoke('language');
      } catch {
        // The old code stays.
      }
    }).catch(() => {});
    await this.load();
  }

  // Every read goes out at once, and the answers go in together: the frame is drawn meanwhile,
  // and the section appears once, whole, rather than row by row as each answer comes.
  async load() {
    this.load_failed = false;
    const unread = Symbol('unread');
    const [settings, ui_language, , launch_at_login, save_folder_text, version, default_shortcuts] = await Promise.all([
      invoke('get_settings').catch(() => unread),
      invoke('language').catch(() => 'en'),
      this.load_appearance(),
      invoke('get_launch_at_login').then((v) => (typeof v === 'boolean' ? v : null), () => null),
      invoke('get_save_folder').then((v) => (typeof v === 'string' ? v : ''), () => ''),
      invoke('app_version').then((v) => (typeof v === 'string' ? v : this.version), () => this.version),
      invoke('default_shortcuts').catch(() => null),
    ]);
    if (settings === unread) this.load_failed = true;
    else this.settings = settings;
    Object.assign(this, { ui_language, launch_at_login, save_folder_text, version, default_shortcuts });
  }

  async load_appearance() {
    try {
      const answer = await invoke('appearance');
      if (answer && typeof answer === 'object') this.appearance = answer;
    } catch {
      // The look stays as it was.
    }
  }

  // ---- Changes ------------------------------------------------------------

  // Sends one change through the queue; a failure goes under the row last
  // touched, or into the banner. Resolves with {ok, error}.
  async apply_change(patch) {
    const row = this.last_row;
    this.clear_failure(row);
    const result = await this.queue_update(patch);
    if (!result.ok) {
      if (row?.isConnected) this.show_failure(row, result.error);
      else this.banner = result.error;
    } else if (patch && typeof patch === 'object' && Object.hasOwn(patch, 'windowLook')) {
      await this.load_appearance();
    }
    return result;
  }

  // A switch bound to a boolean key: on failure it goes back to the stored
  // value (or the opposite of what was asked when there is none).
  async switch_setting(key, input) {
    const value = input.checked;
    const result = await this.apply_change({ [key]: value });
    if (!result.ok) {
      input.checked = this.settings && Object.hasOwn(this.settings, key) ? Boolean(this.settings[key]) : !value;
    }
    return result.ok;
  }

  clear_failure(row) {
    const next = row?.nextElementSibling;
    if (next?.matches('p.fail[data-row-failure]')) next.remove();
  }

  show_failure(row, text) {
    if (!row?.isConnected) {
      this.banner = text;
      return;
    }
    this.clear_failure(row);
    const line = document.createElement('p');
    line.className = 'fail';
    line.setAttribute('role', 'alert');
    line.setAttribute('data-row-failure', '');
    const dot = document.createElement('span');
    dot.className = 'dot';
    dot.setAttribute('aria-hidden', 'true');
    line.append(dot, document.createTextNode(text));
    row.after(line);
  }

  note_row(e) {
    const row = e.target?.closest?.('.row');
    this.last_row = row && this.querySelector('.main')?.contains(row) ? row : null;
  }

  // ---- Navigation ---------------------------------------------------------

  show_section(id) {
    if (is_section(id)) this.section = id;
  }

  async on_rail_key(e) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const at = section_ids.indexOf(this.section);
    this.section = section_ids[step_focus(at, section_ids.length, e.key === 'ArrowUp')];
    await this.updateComplete;
    this.querySelector(`#nav-${this.section}`)?.focus();
  }

  // ---- Drawing --------------------------------------------------------------

  updated() {
    const root = document.documentElement;
    root.setAttribute('data-theme', this.settings?.theme ?? 'system');
    root.setAttribute('data-glass', this.appearance?.glass ? 'on' : 'off');
    if (typeof this.appearance?.platform === 'string') root.setAttribute('data-platform', this.appearance.platform);
    else root.removeAttribute('data-platform');
  }

  view_state() {
    return {
      settings: this.settings,
      appearance: this.appearance,
      ui_language: this.ui_language,
      launch_at_login: this.launch_at_login,
      save_folder_text: this.save_folder_text,
      default_shortcuts: this.default_shortcuts,
      version: this.version,
    };
  }

  render_rail() {
    return html`<nav class="rail">
      <div class="rail-top" data-drag-region>${mark(52)}</div>
      <div class="rail-items" role="tablist" aria-orientation="vertical" @keydown=${this.on_rail_key}>
        ${sections.map((s) => html`<button id=${`nav-${s.id}`} class="rail-item" role="tab"
          aria-selected=${s.id === this.section ? 'true' : 'false'} aria-controls="panel"
          tabindex=${s.id === this.section ? '0' : '-1'} @click=${() => this.show_section(s.id)}>
          ${icon(s.id)}<span class="rail-label">${s.label}</span></button>`)}
      </div>
      <div class="rail-version" data-no-translate>${`v${this.version}`}</div>
    </nav>`;
  }

  render_header(section) {
    const region = section.id === 'shortcuts' ? this.settings?.shortcuts?.region : null;
    return html`<header class="head" data-drag-region>
      <div class="head-text">
        <h1 ?data-no-translate=${section.id === 'about'}>${section.title}</h1>
        <p class="subtitle">${section.subtitle}</p>
      </div>
      ${region ? html`<p class="head-hint">${format_accelerator(region, mac).map((k) => html`<kbd data-no-translate>${k}</kbd>`)}
        <span>captures a region</span></p>` : nothing}
    </header>`;
  }

  render_banner() {
    const text = this.load_failed ? load_failed_text : this.banner;
    if (!text) return nothing;
    return html`<div class="banner" role="alert">
      <span class="banner-text">${text}</span>
      ${this.load_failed ? html`<button class="button" @click=${() => this.load()}>Try again</button>` : nothing}
      <button class="banner-close" aria-label="Close" @click=${() => {
        this.load_failed = false;
        this.banner = null;
      }}>×</button>
    </div>`;
  }

  render_content() {
    if (!this.settings) return nothing;
    const state = this.view_state();
    switch (this.section) {
      case 'shortcuts': return html`<ts-shortcuts-section .page=${this} .state=${state}></ts-shortcuts-section>`;
      case 'output': return html`<ts-output-section .page=${this} .state=${state}></ts-output-section>`;
      case 'general': return html`<ts-general-section .page=${this} .state=${state}></ts-general-section>`;
      case 'toolbar': return this.render_lazy('toolbar', () => import('./toolbar-section.js'), () => html`<ts-toolbar-section .page=${this} .state=${state}></ts-toolbar-section>`);
      default: {
        const loader = hosted_sections[this.section];
        if (!loader) return nothing;
        return this.render_lazy(this.section, loader, (module) => module.render_section(this));
      }
    }
  }

  // A section whose module is fetched the first time it shows.
  render_lazy(id, loader, draw) {
    const module = this.modules.get(id);
    if (module) return draw(module);
    if (module === undefined) {
      this.modules.set(id, null);
      loader().then(
        (m) => {
          this.modules.set(id, m);
          this.requestUpdate();
        },
        () => this.modules.set(id, false),
      );
    }
    return nothing;
  }

  render() {
    const section = sections.find((s) => s.id === this.section) ?? sections[0];
    return html`<div class="frame">
      ${this.render_rail()}
      <main class="main" id="panel" role="tabpanel" aria-labelledby=${`nav-${section.id}`}
        @click=${{ handleEvent: (e) => this.note_row(e), capture: true }}
        @keydown=${{ handleEvent: (e) => this.note_row(e), capture: true }}>
        ${this.render_header(section)}
        ${this.render_banner()}
        ${keyed(section.id, html`<div class="content">${this.render_content()}</div>`)}
      </main>
    </div>`;
  }
}

customElements.define('ts-settings', SettingsPage);
