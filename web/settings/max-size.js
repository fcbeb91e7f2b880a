// The "Max file size" row of the Output section: off, a preset, or a custom
// number of kilobytes.
import { html, nothing } from '../shared/components.js';
import { live } from 'lit/directives/live.js';
import { clamp_limit, fit_note, limit_label, max_limit_kb, min_limit_kb, size_presets } from '../shared/file-size.js';
import { LightElement } from './light-element.js';
import { row } from './controls.js';

class MaxSizeRow extends LightElement {
  static properties = { ...LightElement.properties, custom: { state: true } };

  constructor() {
    super();
    this.custom = false;
  }

  shown_choice(limit) {
    if (this.custom || (limit != null && !size_presets.includes(limit))) return 'custom';
    if (limit == null) return 'off';
    return String(limit);
  }

  pick(value) {
    if (value === 'custom') {
      this.custom = true;
      return;
    }
    this.custom = false;
    this.page.apply_change({ maxFileSize: value === 'off' ? null : Number(value) });
  }

  typed(input) {
    const limit = clamp_limit(input.value);
    const stored = this.state.settings.maxFileSize;
    if (limit == null) {
      input.value = stored == null ? '' : String(stored);
      return;
    }
    input.value = String(limit);
    this.page.apply_change({ maxFileSize: limit });
  }

  render() {
    const { settings } = this.state;
    const limit = settings.maxFileSize ?? null;
    const shown = this.shown_choice(limit);
    const note = limit == null
      ? 'Off: files are as big as the format and compression make them.'
      : html`<span>${fit_note(settings.saveFormat)}</span> <span>Copying isn’t affected.</span>`;
    return row('Max file size', note, html`
      ${shown === 'custom' ? html`<span class="custom-size">
        <input type="number" min=${min_limit_kb} max=${max_limit_kb} step="1" inputmode="numeric"
          aria-label="Max file size in KB" .value=${live(limit == null ? '' : String(limit))}
          @change=${(e) => this.typed(e.target)}><span class="unit">KB</span></span>` : nothing}
      <select aria-label="Max file size" @change=${(e) => this.pick(e.target.value)}>
        <option value="off" .selected=${live(shown === 'off')}>Off</option>
        ${size_presets.map((kb) => html`<option value=${String(kb)} data-no-translate
          .selected=${live(shown === String(kb))}>${limit_label(kb)}</option>`)}
        <option value="custom" .selected=${live(shown === 'custom')}>Custom…</option>
      </select>`);
  }
}

customElements.define('ts-max-size', MaxSizeRow);
