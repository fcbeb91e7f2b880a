// Small helpers of every page: the text of a failure, and a plain element.

// The text to show for a failure: a command's failure text as it is, else
// the failure's message, else the failure itself as text.
export function message_of(failure) {
  if (typeof failure === 'string') return failure;
  return failure?.message ? String(failure.message) : String(failure);
}

// A new `tag` element, with `class_name` and `text` when they are given.
export function element(tag, class_name, text) {
  const el = document.createElement(tag);
  if (class_name) el.className = class_name;
  if (text !== undefined) el.textContent = text;
  return el;
}
