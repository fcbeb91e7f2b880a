// The capture panels' page (scroll.html) over the stand-in bridge, which the
// test injects before the page loads (fake-bridge.js as an init script); its
// part comes from this page's address. The test sets the bridge's answers
// first, then starts the page with tessarune.start().
globalThis.tessarune = {
  page: 'countdown',
  start: () => import('../scroll/scroll.js').then((m) => m.running),
  count_from: (search) => import('../scroll/countdown.js').then((m) => m.count_from(search)),
};
