// The burst review page (burst.html) over the stand-in bridge, which the test
// injects before the page loads; the test sets the bridge's answers first,
// then starts the page with tessarune.start().
globalThis.tessarune = {
  page: 'burst',
  start: () => import('../burst/review.js').then((m) => m.start_review(document.body)),
};
