// The overlay's burst card: the rate (or a frame when the picture changes, or
// when the user presses Take) and how long, and Start, which invokes
// start_burst with the selected area. The last choice is kept in the page's
// local storage under "tessarune.burst". Texts are English; the translation
// module turns them into the page's language.
import { invoke } from '../shared/bridge.js';
import './burst-card.css';

export const storage_key = 'tessarune.burst';
const default_options = { perSecond: 2, seconds: 10, manual: false };
const stored_rates = [1, 2, 5, 10, null, 'press'];
const stored_lengths = [5, 10, 30, null];

const rate_choices = [
  { value: 1, label: '1/s', title: '1 frame a second' },
  { value: 2, label: '2/s', title: '2 frames a second' },
  { value: 5, label: '5/s', title: '5 frames a second' },
  { value: 10, label: '10/s', title: '10 frames a second' },
  { value: null, label: 'When it changes', title: 'A frame each time the picture changes: one per slide or scene' },
  { value: 'press', label: 'When you press', title: 'A frame each time you press Take or your capture shortcut, until Done' },
];
const length_choices = [
  { value: 5, label: '5 s', title: '5 seconds' },
  { value: 10, label: '10 s', title: '10 seconds' },
  { value: 30, label: '30 s', title: '30 seconds' },
  { value: null, label: 'Until Done', title: 'Until you press Done (at most a minute)' },
];

// The stored options when they follow the card's rules, else the defaults.
export function read_stored_options(storage = globalThis.localStorage) {
  let stored;
  try {
    stored = JSON.parse(storage.getItem(storage_key));
  } catch {
    return { ...default_options };
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return { ...default_options };
  const per_second = stored.perSecond === undefined ? undefined : stored.perSecond;
  const seconds = stored.seconds === undefined ? undefined : stored.seconds;
  if (!stored_rates.includes(per_second) || !stored_lengths.includes(seconds)) return { ...default_options };
  const manual = stored.manual === true || per_second === 'press';
  return { perSecond: per_second === 'press' ? null : per_second, seconds, manual };
}

function element(tag, class_name, text) {
  const el = document.createElement(tag);
  if (class_name) el.className = class_name;
  if (text !== undefined) el.textContent = text;
  return el;
}

function radio_row(label, key, choices) {
  const row = element('div', 'burst-row');
  row.setAttribute('role', 'radiogroup');
  row.setAttribute('aria-label', label);
  row.append(element('span', 'burst-row-label', label));
  const buttons = choices.map((choice) => {
    const b = element('button', 'burst-choice', choice.label);
    b.type = 'button';
    b.setAttribute('role', 'radio');
    b.title = choice.title;
    b.dataset.key = key;
    b.dataset.value = String(choice.value);
    row.append(b);
    return { button: b, choice };
  });
  return { row, buttons };
}

// The card in `host`. `callbacks.region()` answers the selected area (or
// nothing), `started()` runs once the burst runs and `error(failure)` when
// start_burst fails. Answers {el, start}.
export function createBurstCard(host, { region, started, error }) {
  let options = read_stored_options();
  let starting = false;

  const el = element('div', 'burst-start glass');
  el.setAttribute('role', 'group');
  el.setAttribute('aria-label', 'Burst');
  const head = element('div', 'burst-head');
  const texts = element('div', 'burst-texts');
  texts.append(element('strong', '', 'Burst'), element('p', '', 'Frames of this area, picked afterwards'));
  const start_button = element('button', 'mode-card-start');
  start_button.type = 'button';
  start_button.dataset.action = 'burst-start';
  const key = element('kbd', '', '⏎');
  key.setAttribute('data-no-translate', '');
  start_button.append(element('span', '', 'Start'), key);
  head.append(texts, start_button);
  const rate = radio_row('Rate', 'perSecond', rate_choices);
  const length = radio_row('For', 'seconds', length_choices);
  el.append(head, rate.row, length.row);
  host.append(el);

  const show = () => {
    for (const { button, choice } of rate.buttons) {
      const on = choice.value === 'press' ? options.manual : !options.manual && choice.value === options.perSecond;
      button.setAttribute('aria-checked', String(on));
    }
    for (const { button, choice } of length.buttons)
      button.setAttribute('aria-checked', String(choice.value === options.seconds));
    length.row.hidden = options.manual;
  };
  const store = () => {
    try {
      localStorage.setItem(storage_key, JSON.stringify(options));
    } catch {
      // The choice still holds for this capture.
    }
  };
  const choose = (key_name, value) => {
    if (key_name === 'perSecond') {
      options = value === 'press'
        ? { ...options, manual: true, perSecond: null }
        : { ...options, manual: false, perSecond: value };
    } else {
      options = { ...options, seconds: value };
    }
    show();
    store();
  };
  for (const { button, choice } of [...rate.buttons, ...length.buttons]) {
    button.addEventListener('click', (e) => {
      choose(button.dataset.key, choice.value);
      // A mouse choice leaves the keys to the overlay.
      if (e.detail > 0) button.blur();
    });
  }

  async function start() {
    const area = region();
    if (!area || starting) return;
    starting = true;
    try {
      await invoke('start_burst', { region: area, options: { ...options } });
      started();
    } catch (failure) {
      error(failure);
    } finally {
      starting = false;
    }
  }
  start_button.addEventListener('click', () => start());

  show();
  return { el, start };
}
