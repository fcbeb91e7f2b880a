// The toast page over the stand-in bridge, which the test injects before the
// page loads (fake-bridge.js as an init script). The test sets the bridge's
// answers first, then starts the page with tessarune.start().
globalThis.tessarune = {
  page: 'toast',
  start: () => import('../toast/toast.js'),
};
