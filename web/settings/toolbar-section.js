// The Toolbar section (loaded on demand): which tools the capture toolbar
// shows, which modes the mode bar shows, and the five annotation colours.
import { html, nothing } from '../shared/components.js';
import { live } from 'lit/directives/live.js';
import { default_colors, hex_of, parse_color } from './colors.js';
import { choice, panel, row } from './controls.js';
import { icon } from './icons.js';
import { LightElement } from './light-element.js';
import {
  all_items, minimal_tools, mode_names, tool_groups, tool_names, toolbar_groups, visible_items,
} from './toolbar-items.js';
import { swatchColors } from '../shared/tokens.js';

const presets = [
  { value: 'minimal', label: 'Minimal' },
  { value: 'power', label: 'Power' },
  { value: 'custom', label: 'Custom' },
];

const layouts = [
  { key: 'toolbar', title: 'Toolbar', description: 'The tools under a selection' },
  { key: 'modebar', title: 'Mode bar', description: 'The modes at the top of the screen' },
];

const draw_tools = tool_groups[0].ids;

// The explanation of a preset. The two minimal ones are composed here and
// stay English.
export function preset_summary(kind, preset) {
  if (preset === 'minimal') {
    if (kind === 'modebar') {
      const names = ['window', 'full'].map((id) => mode_names[id].toLowerCase());
      return `Region, ${names.join(' and ')}.`;
    }
    const drawing = minimal_tools.filter((id) => draw_tools.includes(id)).length;
    return `${drawing} drawing tools, colours, undo, save and Share as link. Copy and close are always there.`;
  }
  if (preset === 'custom') return 'Only what you tick below.';
  return 'Everything, as it comes.';
}

// The patch of a preset choice: moving to custom starts from what is shown.
export function preset_patch(kind, layout, preset) {
  const was = layout?.preset ?? 'power';
  const items = preset === 'custom' && was !== 'custom'
    ? visible_items(layout, kind)
    : [...(layout?.items ?? [])];
  return { [kind]: { preset, items } };
}

// The patch of a ticked or cleared pick.
export function pick_patch(kind, layout, id, on) {
  const stored = new Set(layout?.items ?? []);
  if (on) stored.add(id);
  else stored.delete(id);
  return { [kind]: { preset: 'custom', items: all_items(kind).filter((item) => stored.has(item)) } };
}

// The hex text a swatch field shows: a name as its colour, a hex text as is.
function swatch_text(color) {
  return Object.hasOwn(swatchColors, color) ? swatchColors[color] : String(color ?? '');
}

class ToolbarSection extends LightElement {
  static properties = { ...LightElement.properties, invalid: { state: true } };

  constructor() {
    super();
    this.invalid = new Set();
  }

  async pick(kind, id, input) {
    const on = input.checked;
    const result = await this.page.apply_change((record) => pick_patch(kind, record[kind], id, on));
    if (!result.ok) input.checked = !on;
  }

  mark(index, bad) {
    const next = new Set(this.invalid);
    if (bad) next.add(index);
    else next.delete(index);
    this.invalid = next;
  }

  async colour_changed(index, input) {
    const parsed = parse_color(input.value);
    if (!parsed) {
      this.mark(index, true);
      return;
    }
    this.mark(index, false);
    const result = await this.page.apply_change((record) => ({
      colors: record.colors.map((c, i) => (i === index ? parsed : c)),
    }));
    if (!result.ok) this.show_stored(index);
  }

  // Both inputs of a swatch back on the stored colour.
  show_stored(index) {
    const stored = this.state.settings.colors?.[index];
    const swatch = this.querySelectorAll('.swatch')[index];
    if (!swatch) return;
    swatch.querySelector('input[type=color]').value = hex_of(stored) ?? '#000000';
    swatch.querySelector('input.hex').value = swatch_text(stored);
  }

  reset_colours() {
    this.invalid = new Set();
    this.page.apply_change({ colors: [...default_colors] });
  }

  render_toolbar_preview(layout, colors) {
    const shown = new Set(visible_items(layout, 'toolbar'));
    const groups = toolbar_groups.map((g) => g.filter((id) => shown.has(id))).filter((g) => g.length);
    return html`<div class="preview toolbar-preview" role="img"
      aria-label=${`Preview: ${shown.size} buttons, then Copy and Close`}>
      ${groups.map((g) => html`<span class="preview-group">${g.map((id) => (id === 'colors'
        ? html`${colors.map((c) => html`<span class="dot" style=${`background:${hex_of(c) ?? 'transparent'}`}></span>`)}${icon('picker', 16)}`
        : icon(id, 16)))}</span>`)}
      <span class="preview-group end"><span class="preview-copy">Copy</span>${icon('close', 16)}</span>
    </div>`;
  }

  render_modebar_preview(layout) {
    const modes = visible_items(layout, 'modebar');
    return html`<div class="preview modebar-preview" role="img" aria-label=${`Preview: ${modes.length + 1} modes`}>
      <span class="preview-mode on">${icon('region', 16)}<span>Region</span></span>
      ${modes.map((id) => html`<span class="preview-mode">${icon(id, 16)}<span>${mode_names[id]}</span></span>`)}
    </div>`;
  }

  render_picks(kind, layout) {
    const shown = new Set(visible_items(layout, kind));
    const box = (id, name) => html`<label class="pick"><input type="checkbox" .checked=${live(shown.has(id))}
      @change=${(e) => this.pick(kind, id, e.target)}><span>${name}</span></label>`;
    if (kind === 'modebar') {
      return html`<fieldset class="picks"><legend>Modes</legend>
          <label class="pick"><input type="checkbox" checked disabled><span>Region</span></label>
          ${all_items('modebar').map((id) => box(id, mode_names[id]))}
        </fieldset>
        <p class="note">A mode you open with its own shortcut always shows.</p>`;
    }
    return html`${tool_groups.map((g) => html`<fieldset class="picks"><legend>${g.name}</legend>
        ${g.ids.map((id) => box(id, tool_names[id]))}</fieldset>`)}
      <p class="note">Copy and close are always on the toolbar. Hidden tools keep their keys (A, R, T…)</p>`;
  }

  render_layout({ key, title, description }, settings) {
    const layout = settings[key];
    const preset = layout?.preset ?? 'power';
    return panel(html`
      ${row(title, html`<span>${description}</span>. <span>${preset_summary(key, preset)}</span>`,
        choice(title, presets, preset, (value) => this.page.apply_change((record) => preset_patch(key, record[key], value))))}
      ${key === 'toolbar' ? this.render_toolbar_preview(layout, settings.colors ?? []) : this.render_modebar_preview(layout)}
      ${preset === 'custom' ? this.render_picks(key, layout) : nothing}
    `, title);
  }

  render_colours(settings) {
    const colors = settings.colors ?? [];
    const is_default = colors.length === default_colors.length && colors.every((c, i) => c === default_colors[i]);
    return panel(html`
      ${row('Colours', 'The five swatches on the toolbar. Type a hex or rgb(…), or click a swatch for the system picker. The toolbar\'s picker adds any other colour.',
        html`<button class="button" ?disabled=${is_default} @click=${() => this.reset_colours()}>Reset</button>`)}
      <div class="swatches">
        ${colors.map((c, i) => html`<span class="swatch">
          <input type="color" aria-label=${`Colour ${i + 1}`} .value=${hex_of(c) ?? '#000000'}
            @change=${(e) => this.colour_changed(i, e.target)}>
          <input type="text" class="hex" spellcheck="false" aria-label=${`Colour ${i + 1} as hex`}
            aria-invalid=${this.invalid.has(i) ? 'true' : 'false'} .value=${swatch_text(c)}
            @change=${(e) => this.colour_changed(i, e.target)}>
        </span>`)}
      </div>
      ${this.invalid.size ? html`<p class="fail" role="alert"><span class="dot" aria-hidden="true"></span>That isn't a colour. Try #0a84ff or rgb(10, 132, 255).</p>` : nothing}
    `, 'Colours');
  }

  render() {
    const { settings } = this.state;
    return html`${layouts.map((l) => this.render_layout(l, settings))}${this.render_colours(settings)}`;
  }
}

customElements.define('ts-toolbar-section', ToolbarSection);
