// Application icons from the back end, asked for once per id.
import { invoke } from './bridge.js';

const urls = new Map();

// A promise of an object address of the app's PNG icon, or of null when
// the back end has none. Failures are cached like answers.
export function app_icon_url(id) {
  let url = urls.get(id);
  if (!url) {
    url = invoke('app_icon', { id }).then(
      (bytes) => URL.createObjectURL(new Blob([bytes], { type: 'image/png' })),
      () => null,
    );
    urls.set(id, url);
  }
  return url;
}

// Replaces the element's content with the app's icon once it has loaded;
// until then, and when there is no icon, the element keeps its content.
// Resolves with whether the icon was shown.
export async function show_app_icon(element, id) {
  const url = await app_icon_url(id);
  if (url === null) return false;
  const img = new Image();
  img.alt = '';
  img.decoding = 'async';
  const loaded = await new Promise((done) => {
    img.addEventListener('load', () => done(true), { once: true });
    img.addEventListener('error', () => done(false), { once: true });
    img.src = url;
  });
  if (!loaded) return false;
  element.replaceChildren(img);
  element.classList.add('has-icon');
  return true;
}
