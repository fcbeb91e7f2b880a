// The settings page over the stand-in bridge, which the test injects before
// the page loads (fake-bridge.js as an init script). The test sets the
// bridge's answers first, then starts the page with tessarune.start().
globalThis.tessarune = {
  page: 'settings',
  start: () => import('../settings/settings.js'),
  modules: async () => ({
    colors: await import('../settings/colors.js'),
    file_size: await import('../shared/file-size.js'),
    toolbar: await import('../settings/toolbar-section.js'),
    patch_queue: await import('../settings/patch-queue.js'),
  }),
};
