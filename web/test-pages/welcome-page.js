// The welcome page over the stand-in bridge (see settings-page.js).
globalThis.tessarune = {
  page: 'welcome',
  start: () => import('../welcome/welcome.js'),
};
