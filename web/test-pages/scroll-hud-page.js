// The capture panels' page (scroll.html) as the heads-up windows show it,
// over the stand-in bridge, which the test injects before the page loads
// (fake-bridge.js as an init script); its part comes from this page's
// address. The test sets the bridge's answers first, then starts the page
// with tessarune.start().
globalThis.tessarune = {
  page: 'scroll-hud',
  start: () => import('../scroll/scroll.js').then((m) => m.running),
};
