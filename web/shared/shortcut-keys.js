// The shortcut-recording helpers of the settings and welcome pages: reading
// key presses into shortcuts, showing them, and the key that closes a window.

const modifier_codes = new Set([
  'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight', 'ControlLeft', 'ControlRight',
  'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight', 'CapsLock', 'Fn',
]);

const named_end_codes = new Set([
  'PrintScreen', 'Pause', 'Space', 'Minus', 'Equal', 'BracketLeft', 'BracketRight',
  'Backslash', 'Semicolon', 'Quote', 'Comma', 'Period', 'Slash', 'Backquote',
  'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp',
  'PageDown', 'Insert', 'Delete',
]);

const function_key = /^F(?:[1-9]|1[0-9]|2[0-4])$/;

function may_end_shortcut(code) {
  return /^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code) || function_key.test(code) || named_end_codes.has(code);
}

// Keys that are fine on their own: nobody types with them.
function stands_alone(code) {
  return code === 'PrintScreen' || code === 'Pause' || function_key.test(code);
}

const modifier_labels = {
  Control: ['Ctrl', '⌃'],
  Alt: ['Alt', '⌥'],
  Shift: ['Shift', '⇧'],
  Super: ['Win', '⌘'],
};

const typing_message = 'Add Ctrl or Alt so the shortcut doesn’t block typing.';
const typing_message_mac = 'Add ⌘, ⌃ or ⌥ so the shortcut doesn’t block typing.';
const unusable_key_message = "That key can't be part of a shortcut.";

// Reads a key press while a shortcut is recorded. Answers
// {kind: 'pending', keys} while only modifiers are down,
// {kind: 'invalid', message} for a key that cannot make a shortcut, or
// {kind: 'done', accelerator} such as "Control+Alt+KeyA".
export function shortcut_from_key(event, mac = false) {
  const held = [];
  if (event.ctrlKey) held.push('Control');
  if (event.altKey) held.push('Alt');
  if (event.shiftKey) held.push('Shift');
  if (event.metaKey) held.push('Super');
  const code = event.code;
  if (modifier_codes.has(code)) {
    return { kind: 'pending', keys: held.map((m) => modifier_labels[m][mac ? 1 : 0]) };
  }
  if (!may_end_shortcut(code)) return { kind: 'invalid', message: unusable_key_message };
  if (held.every((m) => m === 'Shift') && !stands_alone(code)) {
    return { kind: 'invalid', message: mac ? typing_message_mac : typing_message };
  }
  return { kind: 'done', accelerator: [...held, code].join('+') };
}

const key_labels = {
  PrintScreen: 'PrtSc',
  Space: 'Space',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backquote: '`',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  PageUp: 'Page Up',
  PageDown: 'Page Down',
};

const modifier_order = ['Control', 'Super', 'Alt', 'Shift'];
const modifier_order_mac = ['Control', 'Alt', 'Shift', 'Super'];

// The labels that show an accelerator, modifiers first.
export function format_accelerator(accelerator, mac = false) {
  if (!accelerator) return [];
  const parts = accelerator.split('+');
  const labels = (mac ? modifier_order_mac : modifier_order)
    .filter((m) => parts.includes(m))
    .map((m) => modifier_labels[m][mac ? 1 : 0]);
  for (const part of parts) {
    if (Object.hasOwn(modifier_labels, part)) continue;
    labels.push(Object.hasOwn(key_labels, part) ? key_labels[part] : part.replace(/^(?:Key|Digit)/, ''));
  }
  return labels;
}

// Whether two accelerators (or nulls) name the same keys in any order.
export function same_accelerator(a, b) {
  if (a == null || b == null) return a == null && b == null;
  const sorted = (s) => s.split('+').sort().join('+');
  return sorted(a) === sorted(b);
}

// Ctrl+W (Command+W on a Mac) with no other modifier.
export function is_close_key(event, mac = false) {
  if (String(event.key).toLowerCase() !== 'w') return false;
  if (event.shiftKey || event.altKey) return false;
  return mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}
