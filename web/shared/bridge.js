// Commands, events and the page's translation dictionary. Thin wrappers over
// the page bridge that the shell publishes on every page.
import './tokens.css';

// English source text -> translation in the current language. Empty means
// English. Only the translation module writes it, always in place.
export const dictionary = {};

function bridge() {
  const b = globalThis.__TESSARUNE_BRIDGE__;
  if (!b) throw 'The page bridge is not available.';
  return b;
}

// Calls a back-end command. `args` is an object of named arguments, or bytes
// sent as the raw body with `options.headers`. Resolves with the answer
// (JSON, or an ArrayBuffer for byte answers); rejects with the failure text.
export function invoke(cmd, args = {}, options = {}) {
  try {
    return bridge().invoke(cmd, args, options);
  } catch (e) {
    return Promise.reject(e);
  }
}

function event_target(target) {
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  if (target && typeof target === 'object') return target;
  return { kind: 'Any' };
}

async function unlisten(event, event_id, callback_id) {
  bridge().unregisterCallback(callback_id);
  await invoke('plugin:event|unlisten', { event, eventId: event_id });
}

// Registers `handler` for back-end events named `event`; `options.target` is
// a window label or a target object. Resolves with an async remover.
export async function listen(event, handler, options = {}) {
  const b = bridge();
  const callback_id = b.transformCallback(handler);
  let event_id;
  try {
    event_id = await b.invoke('plugin:event|listen', {
      event,
      target: event_target(options.target),
      handler: callback_id,
    });
  } catch (e) {
    b.unregisterCallback(callback_id);
    throw e;
  }
  return () => unlisten(event, event_id, callback_id);
}

// The translation of exactly `text`, or `text` itself.
export function translate(text) {
  return Object.hasOwn(dictionary, text) ? dictionary[text] : text;
}

// What a page says when a command fails for a reason that is no sentence for
// the user: a command the back end lacks or refuses, the channel itself
// failing, or a detail of the inside (a lower-case detail, a system error's
// bare text, a failure of the page's own script).
export const generic_failure = 'Something went wrong. Try again.';

const raw_failures = [
  /^command \S+ not found$/,
  /^Command \S+ not allowed by ACL$/,
  /^The page bridge is not available\.$/,
];

function raw_failure(text) {
  if (text === '' || raw_failures.some((pattern) => pattern.test(text))) return true;
  // A sentence ends as one (it may begin with a file's name); "Sentence:
  // detail" composes one. A bare system text ("Permission denied") or an
  // inside detail ("poisoned lock: …") does neither.
  if (/[.!?…)。！？।]$/u.test(text)) return false;
  return /^\p{Ll}/u.test(text) || !text.includes(': ');
}

// The text to show for a failure: the back end's sentence, or the page's own
// (an Error it threw on purpose) as it is; anything else as the translated
// generic sentence.
export function failure_text(failure) {
  let text = null;
  if (typeof failure === 'string') text = failure.trim();
  else if (failure instanceof Error && failure.name === 'Error') text = String(failure.message).trim();
  return text === null || raw_failure(text) ? translate(generic_failure) : text;
}
