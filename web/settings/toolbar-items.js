// The tools of the capture toolbar and the modes of the mode bar: their
// canonical order, the minimal sets, the groups and names the settings show,
// and which of them a layout makes visible.

export const tool_ids = Object.freeze([
  'arrow', 'line', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step',
  'copy-text', 'redact', 'ask', 'colors', 'width', 'undo', 'redo', 'save', 'link', 'send',
]);
export const minimal_tools = Object.freeze([
  'arrow', 'rect', 'pen', 'text', 'highlighter', 'blur', 'colors', 'undo', 'save', 'link',
]);
export const mode_ids = Object.freeze(['window', 'full', 'scrolling', 'burst']);
export const minimal_modes = Object.freeze(['window', 'full']);

// The picks of the settings, group by group.
export const tool_groups = Object.freeze([
  { name: 'Draw', ids: ['arrow', 'line', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step'] },
  { name: 'Smart', ids: ['copy-text', 'redact', 'ask'] },
  { name: 'Edit and share', ids: ['colors', 'width', 'undo', 'redo', 'save', 'link', 'send'] },
]);

// The groups of the toolbar itself (its preview).
export const toolbar_groups = Object.freeze([
  ['arrow', 'line', 'rect', 'pen', 'text', 'highlighter', 'blur', 'step'],
  ['copy-text', 'redact', 'ask'],
  ['colors'],
  ['width', 'undo', 'redo'],
  ['save', 'link', 'send'],
]);

export const tool_names = Object.freeze({
  arrow: 'Arrow', line: 'Line', rect: 'Rectangle', pen: 'Pen', text: 'Text',
  highlighter: 'Highlighter', blur: 'Blur', step: 'Numbered steps',
  'copy-text': 'Copy text', redact: 'Auto-redact', ask: 'Ask about this capture',
  colors: 'Colours', width: 'Stroke width', undo: 'Undo', redo: 'Redo', save: 'Save',
  link: 'Share as link', send: 'Send',
});
export const mode_names = Object.freeze({
  window: 'Window', full: 'Full screen', scrolling: 'Scrolling', burst: 'Burst',
});

export function all_items(kind) {
  return kind === 'modebar' ? mode_ids : tool_ids;
}

export function minimal_items(kind) {
  return kind === 'modebar' ? minimal_modes : minimal_tools;
}

// The items a layout shows, in canonical order: every one for power (and for
// a missing layout), the minimal set for minimal, the stored ones for custom.
export function visible_items(layout, kind) {
  const all = all_items(kind);
  if (layout?.preset === 'minimal') return [...minimal_items(kind)];
  if (layout?.preset === 'custom') {
    const stored = new Set(Array.isArray(layout.items) ? layout.items : []);
    return all.filter((id) => stored.has(id));
  }
  return [...all];
}
