// The Shortcuts section: three summary chips and the three capture shortcuts.
import { html } from '../shared/components.js';
import { LightElement } from './light-element.js';
import './shortcut-card.js';

const theme_labels = { system: 'System', light: 'Light', dark: 'Dark' };
const next_theme = { system: 'light', light: 'dark', dark: 'system' };

const cards = [
  { key: 'region', label: 'Capture region', hint: 'Drag to select an area' },
  { key: 'window', label: 'Capture window', hint: 'The window under the pointer' },
  { key: 'full', label: 'Capture full screen', hint: 'The whole display' },
];

// The last part of a folder path ("Shots" of "~/Pictures/Shots").
export function folder_name(path) {
  const parts = String(path ?? '').split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

class ShortcutsSection extends LightElement {
  render() {
    const { settings, save_folder_text, default_shortcuts } = this.state;
    const page = this.page;
    const folder = folder_name(save_folder_text);
    return html`
      <div class="chips">
        <button class="chip" @click=${() => page.apply_change({ autoCopy: !settings.autoCopy })}>
          <span class="chip-value">${settings.autoCopy ? 'On' : 'Off'}</span>
          <span class="chip-caption">Copy to clipboard automatically</span>
        </button>
        <button class="chip" @click=${() => page.show_section('output')}>
          ${folder ? html`<span class="chip-value" data-no-translate>${folder}</span>` : html`<span class="chip-value">Folder</span>`}
          <span class="chip-caption">Save folder</span>
        </button>
        <button class="chip" @click=${() => page.apply_change({ theme: next_theme[settings.theme] ?? 'system' })}>
          <span class="chip-value">${theme_labels[settings.theme] ?? 'System'}</span>
          <span class="chip-caption">Theme</span>
        </button>
      </div>
      <section class="panel" role="group" aria-label="Capture shortcuts">
        ${cards.map((c) => html`<ts-shortcut-card .page=${page} .key_name=${c.key} .label=${c.label}
          .hint=${c.hint} .value=${settings.shortcuts?.[c.key] ?? null}
          .default_value=${default_shortcuts?.[c.key] ?? null}></ts-shortcut-card>`)}
      </section>
    `;
  }
}

customElements.define('ts-shortcuts-section', ShortcutsSection);
