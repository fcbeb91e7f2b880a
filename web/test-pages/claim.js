// An overlay stand-in: reports every overlay:released addressed to its own window.
import { invoke, listen } from '../shared/bridge.js';

const label = new URLSearchParams(location.search).get('label');
listen('overlay:released', (e) => invoke('saw', { label, payload: e.payload }), { target: label })
  .then(() => invoke('ready', { label }));
