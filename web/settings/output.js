// The Output section: the save folder, file format, compression, the size
// limit (loaded on demand) and four capture switches.
import { html, nothing } from '../shared/components.js';
import { failure_text, invoke } from '../shared/bridge.js';
import { choice, panel, row, switch_row } from './controls.js';
import { LightElement } from './light-element.js';

const formats = [
  { value: 'png', label: 'PNG', fixed: true },
  { value: 'jpeg', label: 'JPEG', fixed: true },
  { value: 'webp', label: 'WebP', fixed: true },
  { value: 'pdf', label: 'PDF', fixed: true },
];

export const format_notes = Object.freeze({
  png: 'Sharp and lossless. Best for screenshots.',
  jpeg: 'Smallest files; text edges soften a little.',
  webp: 'Lossless and smaller than PNG; some older apps can’t open it.',
  pdf: 'One page at on-screen size, for documents and printing.',
});

const levels = [
  { value: 'low', label: 'Low' },
  { value: 'medium', label: 'Medium' },
  { value: 'high', label: 'High' },
];

export function compression_note(format, level) {
  if (format === 'webp') return 'WebP is always lossless; this changes nothing for it.';
  if (format === 'jpeg') {
    return { low: 'Best quality, larger files.', medium: 'Good quality at a sensible size.', high: 'Smallest files; fine detail softens.' }[level];
  }
  return {
    low: 'Fastest save, larger files. Lossless.',
    medium: 'Lossless, balanced between size and speed.',
    high: 'Smallest files, a moment slower to save. Still lossless: nothing in the image changes.',
  }[level];
}

class OutputSection extends LightElement {
  static properties = { ...LightElement.properties, size_row: { state: true } };

  connectedCallback() {
    super.connectedCallback();
    if (!this.size_row) import('./max-size.js').then(() => (this.size_row = true), () => {});
  }

  async change_folder(button) {
    const row_element = button.closest('.row');
    this.page.clear_failure(row_element);
    try {
      const chosen = await invoke('choose_save_folder');
      if (typeof chosen === 'string') this.page.save_folder_text = chosen;
    } catch (error) {
      this.page.show_failure(row_element, failure_text(error));
    }
  }

  // Opens the save folder; a failure shows under the row, like one of Change….
  async open_folder(button) {
    const row_element = button.closest('.row');
    this.page.clear_failure(row_element);
    try {
      await invoke('open_save_folder');
    } catch (error) {
      this.page.show_failure(row_element, failure_text(error));
    }
  }

  render() {
    const { settings, save_folder_text } = this.state;
    const page = this.page;
    return html`
      ${panel(html`
        ${row('Save folder', html`<span class="path" data-no-translate title=${save_folder_text}>${save_folder_text}</span>`, html`
          <button class="button" @click=${(e) => this.open_folder(e.currentTarget)}>Open</button>
          <button class="button" @click=${(e) => this.change_folder(e.currentTarget)}>Change…</button>`, { extra_class: 'folder-row' })}
        ${row('File format', html`<span>${format_notes[settings.saveFormat] ?? ''}</span> <span>Copying is always PNG.</span>`,
          choice('File format', formats, settings.saveFormat, (value) => page.apply_change({ saveFormat: value })))}
        ${row('Compression', compression_note(settings.saveFormat, settings.compression) ?? '',
          choice('Compression', levels, settings.compression, (value) => page.apply_change({ compression: value })))}
        ${this.size_row ? html`<ts-max-size .page=${page} .state=${this.state}></ts-max-size>` : nothing}
      `)}
      ${panel(html`
        ${switch_row(page, settings, 'autoCopy', 'Copy to clipboard automatically', 'Copied the moment you finish selecting. Edits update the copy.')}
        ${switch_row(page, settings, 'saveAt1x', 'Copy and save at 1x', 'Retina and HiDPI captures come out at their on-screen size, not double')}
        ${switch_row(page, settings, 'includeCursor', 'Include the pointer', 'Draws the mouse pointer where it was when you pressed the shortcut')}
        ${switch_row(page, settings, 'smartNames', 'Smart file names', 'Names saved files from the text in them, like order-list.png. Read on this computer.')}
      `)}
    `;
  }
}

customElements.define('ts-output-section', OutputSection);
