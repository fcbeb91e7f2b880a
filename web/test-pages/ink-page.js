// The overlay page over the stand-in bridge, which the test injects before
// the page loads (fake-bridge.js as an init script), with the drawing
// modules at hand. The test sets the bridge's answers first, then starts the
// page with tessarune.start(); tessarune.ink() gives the drawing modules.
globalThis.tessarune = {
  page: 'ink',
  start: () => import('../overlay/overlay.js').then((m) => m.page),
  ink: async () => ({
    annotation: await import('../shared/ink/annotation.js'),
    history: await import('../shared/ink/history.js'),
    hit: await import('../shared/ink/hit.js'),
    render: await import('../shared/ink/render.js'),
  }),
};
