// The overlay's burst card on a page of its own, over the stand-in bridge,
// which the test injects before the page loads (fake-bridge.js as an init
// script). tessarune.start(area) builds the card with a region callback that
// answers `area`, and records the started and error calls in tessarune.seen.
globalThis.tessarune = {
  page: 'burst-card',
  seen: [],
  start: (area) => import('../overlay/burst-card.js').then(({ createBurstCard }) => {
    const host = document.createElement('div');
    document.body.append(host);
    return createBurstCard(host, {
      region: () => area,
      started: () => globalThis.tessarune.seen.push('started'),
      error: (failure) => globalThis.tessarune.seen.push(['error', failure]),
    });
  }),
};
