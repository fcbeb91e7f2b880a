// The General section: language, theme, toolbar look, window glass (where the
// platform offers a choice), capture sound and launch at login.
import { html, nothing } from '../shared/components.js';
import { live } from 'lit/directives/live.js';
import { failure_text, invoke } from '../shared/bridge.js';
import { choice, panel, row } from './controls.js';
import { LightElement } from './light-element.js';

export const languages = Object.freeze([
  ['en', 'English'], ['es', 'Español'], ['fr', 'Français'], ['de', 'Deutsch'],
  ['it', 'Italiano'], ['pt-BR', 'Português (Brasil)'], ['nl', 'Nederlands'], ['ru', 'Русский'],
  ['tr', 'Türkçe'], ['pl', 'Polski'], ['ja', '日本語'], ['ko', '한국어'], ['zh-CN', '简体中文'],
  ['zh-TW', '繁體中文'], ['hi', 'हिन्दी'], ['id', 'Bahasa Indonesia'],
]);

const themes = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

const looks = [
  { value: 'light-frosted', label: 'Light frosted', sample: html`<span class="look-sample light-frosted"></span>` },
  { value: 'dark-frosted', label: 'Dark frosted', sample: html`<span class="look-sample dark-frosted"></span>` },
  { value: 'dark', label: 'Dark', sample: html`<span class="look-sample dark"></span>` },
];

const glasses = [
  { value: 'mica', label: 'Mica', fixed: true },
  { value: 'acrylic', label: 'Acrylic', fixed: true },
  { value: 'solid', label: 'Solid' },
];

class GeneralSection extends LightElement {
  async switch_sound(input) {
    // The shutter plays at once; the change does not wait for it.
    if (input.checked) import('../overlay/sound.js').then((m) => m.play_capture_sound(), () => {});
    await this.page.switch_setting('sound', input);
  }

  async switch_login(input) {
    const wanted = input.checked;
    const row_element = input.closest('.row');
    this.page.clear_failure(row_element);
    try {
      this.page.launch_at_login = await invoke('set_launch_at_login', { enabled: wanted });
    } catch (error) {
      this.page.launch_at_login = !wanted;
      input.checked = !wanted;
      this.page.show_failure(row_element, failure_text(error));
    }
  }

  render() {
    const { settings, appearance, ui_language, launch_at_login } = this.state;
    const page = this.page;
    const own_name = languages.find(([code]) => code === ui_language)?.[1] ?? '';
    return panel(html`
      ${row('Language', `Automatic follows your system, now ${own_name}`, html`
        <select class="language" aria-label="Language" @change=${(e) => page.apply_change({ language: e.target.value })}>
          <option value="auto" .selected=${live(settings.language === 'auto')}>Automatic</option>
          ${languages.map(([code, name]) => html`<option value=${code} data-no-translate
            .selected=${live(settings.language === code)}>${name}</option>`)}
        </select>`)}
      ${row('Theme', 'For Settings and the first-run window',
        choice('Theme', themes, settings.theme, (value) => page.apply_change({ theme: value })))}
      ${row('Toolbar look', 'The capture toolbar, mode bar and magnifier',
        choice('Toolbar look', looks, settings.toolbarLook, (value) => page.apply_change({ toolbarLook: value })))}
      ${appearance?.canChooseGlass ? row('Window glass', 'Mica tints softly, Acrylic is more see-through',
        choice('Window glass', glasses, settings.windowLook, (value) => page.apply_change({ windowLook: value }))) : nothing}
      ${row('Capture sound', 'A soft shutter when you copy, save or send a screenshot', html`
        <input type="checkbox" role="switch" aria-label="Capture sound" .checked=${live(Boolean(settings.sound))}
          @change=${(e) => this.switch_sound(e.target)}>`)}
      ${typeof launch_at_login === 'boolean' ? row('Launch at login', `Tessarune waits in the ${'system tray'}`, html`
        <input type="checkbox" role="switch" aria-label="Launch at login" .checked=${live(launch_at_login)}
          @change=${(e) => this.switch_login(e.target)}>`) : nothing}
    `);
  }
}

customElements.define('ts-general-section', GeneralSection);
