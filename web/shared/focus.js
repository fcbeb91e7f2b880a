// Roving focus: the index after `index` among `count` items, wrapping
// around; -1 when there is nothing to focus.
export function step_focus(index, count, backwards) {
  if (!(count > 0)) return -1;
  if (!(index >= 0 && index < count)) return backwards ? count - 1 : 0;
  return backwards ? (index + count - 1) % count : (index + 1) % count;
}
