// Building blocks of the settings sections: rows, segmented choices and
// switches. Every control draws the live value of the record, so a refused
// change redraws it from the stored value.
import { html, nothing } from '../shared/components.js';
import { live } from 'lit/directives/live.js';

// A row: title and note on the left, controls on the right. `note` may be a
// template; every composed text in it is one text node.
export function row(title, note, controls, { id, extra_class = '' } = {}) {
  return html`<div class="row ${extra_class}">
    <div class="row-text">
      <div class="row-title" id=${id ?? nothing}>${title}</div>
      ${note ? html`<div class="note">${note}</div>` : nothing}
    </div>
    <div class="row-controls">${controls}</div>
  </div>`;
}

// A segmented choice of radio buttons: [{value, label, sample?, fixed?}]
// (a fixed label, such as a file format, is never translated). The group's
// name stays the same from one drawing to the next, so that a redraw never
// moves a radio into another group.
export function choice(label, choices, current, on_pick) {
  const name = `choice-${label.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`;
  return html`<div class="seg" role="radiogroup" aria-label=${label}>
    ${choices.map((c) => html`<label class="seg-item">
      <input type="radio" name=${name} .value=${c.value} .checked=${live(current === c.value)}
        @change=${(e) => e.target.checked && on_pick(c.value, e.target)}>
      <span class="seg-face">${c.sample ?? nothing}<span ?data-no-translate=${c.fixed === true}>${c.label}</span></span>
    </label>`)}
  </div>`;
}

// A switch row bound to a boolean key through the page's switch rule.
export function switch_row(page, settings, key, title, note) {
  return row(title, note, html`<input type="checkbox" role="switch" aria-label=${title}
    .checked=${live(Boolean(settings[key]))} @change=${(e) => page.switch_setting(key, e.target)}>`);
}

export function panel(content, label) {
  return html`<section class="panel" aria-label=${label ?? nothing}>${content}</section>`;
}
