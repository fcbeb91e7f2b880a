// Benchmark page: round trips of a raw RGBA body, and a first-script signal for start-up timing.
import { invoke, listen } from '../shared/bridge.js';

const role = new URLSearchParams(location.search).get('role');
if (role === 'first') {
  invoke('bench_first_script');
} else {
  let body = null;
  listen('bench:go', async (e) => {
    const { width, height } = e.payload;
    if (!body || body.length !== width * height * 4) body = new Uint8Array(width * height * 4);
    const back = await invoke('bench_echo', body, {
      headers: { 'x-width': String(width), 'x-height': String(height) },
    });
    await invoke('bench_done', { bytes: back.byteLength });
  }).then(() => invoke('bench_ready'));
}
