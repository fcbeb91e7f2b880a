// Shortening a file name in the middle so that its end (the time and the
// extension of the default names) stays readable: "Tessar…15.04.05.png".

// `fits(text)` answers whether the text fits. Characters are code points.
export function shorten_middle(name, fits) {
  if (fits(name)) return name;
  const chars = [...name];
  const tail_length = Math.min(12, chars.length - 1);
  const tail = chars.slice(chars.length - tail_length);
  const head = chars.slice(0, chars.length - tail_length);
  const with_head = (k) => `${head.slice(0, k).join('').trimEnd()}…${tail.join('')}`;
  let low = 0;
  let high = head.length;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (fits(with_head(mid))) low = mid;
    else high = mid - 1;
  }
  if (low > 0 || fits(`…${tail.join('')}`)) return with_head(low);
  // Not even the tail fits: keep as much of its end as does.
  let shortest = 0;
  let longest = tail.length;
  while (shortest < longest) {
    const mid = Math.ceil((shortest + longest) / 2);
    if (fits(`…${tail.slice(tail.length - mid).join('')}`)) shortest = mid;
    else longest = mid - 1;
  }
  return `…${tail.slice(tail.length - shortest).join('')}`;
}
