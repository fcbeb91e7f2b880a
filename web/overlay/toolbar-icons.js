// Line icons of the toolbar, drawn on a 20 × 20 grid in the current colour.
const paths = {
  grip: 'M7 5h.01M13 5h.01M7 10h.01M13 10h.01M7 15h.01M13 15h.01',
  arrow: 'M4 16 15 5M8 5h7v7',
  line: 'M4 16 16 4',
  rect: 'M4 5.5h12a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1z',
  pen: 'M4 16c2-6 4-9 6-9s1 6 3 6 2-3 3-4',
  text: 'M5 5h10M10 5v11M7.5 16h5',
  highlighter: 'M5 15 12 4l4 2.5-7 11H5zM3 18h7',
  blur: 'M6 6h.01M10 6h.01M14 6h.01M6 10h.01M10 10h.01M14 10h.01M6 14h.01M10 14h.01M14 14h.01',
  step: 'M10 3a7 7 0 1 0 .01 0zM9 8l1.5-1v6.5',
  'copy-text': 'M6 6h8v10H6zM8 9h4M8 12h4M9 3h7v10',
  redact: 'M3 8h14v4H3zM3 15h9',
  ask: 'M10 3l1.8 4.2L16 9l-4.2 1.8L10 15l-1.8-4.2L4 9l4.2-1.8z',
  picker: 'M10 3a7 7 0 1 0 .01 0zM10 3v14M3 10h14',
  width: 'M4 6h12M4 10.5h12M4 15h12',
  undo: 'M7 5 3.5 8.5 7 12M4 8.5h8a4 4 0 0 1 0 8H9',
  redo: 'M13 5l3.5 3.5L13 12M16 8.5H8a4 4 0 0 0 0 8h3',
  more: 'M5 10h.01M10 10h.01M15 10h.01',
  save: 'M10 3v9M6.5 8.5 10 12l3.5-3.5M4 14v2.5h12V14',
  'save-as': 'M6 8l4 4 4-4',
  link: 'M8.5 11.5l3-3M7 9.5l-1.5 1.5a2.5 2.5 0 0 0 3.5 3.5L10.5 13M13 10.5l1.5-1.5A2.5 2.5 0 0 0 11 5.5L9.5 7',
  send: 'M3.5 10 16.5 4l-4 12.5-3-5.5z',
  copy: 'M6 6h8v10H6zM9 3h7v10',
  close: 'M5 5l10 10M15 5 5 15',
};

// An <svg> line icon on the 20 × 20 grid with that class, drawing the path `d`.
export function line_icon(d, class_name) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 20 20');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add(class_name);
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', d);
  svg.append(path);
  return svg;
}

// An <svg> icon of that name (the "more" dots when the name is unknown).
export function icon(name) {
  return line_icon(paths[name] ?? paths.more, 'icon');
}
