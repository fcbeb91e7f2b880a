// The overlay page over the stand-in bridge, which the test injects before
// the page loads (fake-bridge.js as an init script). The test sets the
// bridge's answers first, then starts the page with tessarune.start().
globalThis.tessarune = {
  page: 'overlay',
  start: () => import('../overlay/overlay.js').then((m) => m.page),
  hints: () => import('../overlay/hints.js'),
  tips: () => import('../overlay/tips.js'),
  geometry: () => import('../overlay/geometry.js'),
  windows: () => import('../overlay/windows.js'),
  file_size: () => import('../shared/file-size.js'),
};
