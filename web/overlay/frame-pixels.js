// The frozen frame's pixels as the page needs them. The picture itself lies
// beneath the page, so a capture starts with the frame's size alone; the
// loupe and the colour picker read small tiles around the pointer
// (get_frame_tile), and only drawings that show the picture through them
// (blur) and flattening pull the whole frame (get_frame), once per capture.
import { failure_text, invoke, translate } from '../shared/bridge.js';
import { clamp } from './geometry.js';

// Frame pixels across a tile the loupe asks for.
export const tile_side = 64;
// What a pull of the whole frame answers when its bytes do not fit the size.
export const unreadable_frame = 'The screenshot\'s picture couldn\'t be read. Press the shortcut to take a new one.';
export const unreadable_frame_failure = () => new Error(translate(unreadable_frame));

// A capture's frame before any of its pixels are in the page: its size in
// physical pixels. `pixels` and `bitmap` come with a pull of the whole
// frame (`pulling` while it runs, `failed` after one failed), `tile`
// ({x, y, width, height, bytes}) with the loupe's requests.
export function frame_of_capture(p) {
  return { width: p.width, height: p.height, pixels: null, bitmap: null, tile: null, pulling: null, failed: false };
}

// The tile to ask for around a frame pixel: a square of tile_side centred on
// it, moved inside the frame and no larger than it.
export function tile_around(frame, at) {
  const width = Math.min(tile_side, frame.width);
  const height = Math.min(tile_side, frame.height);
  return {
    x: clamp(at.x - tile_side / 2, 0, frame.width - width),
    y: clamp(at.y - tile_side / 2, 0, frame.height - height),
    width,
    height,
  };
}

function tile_holds(tile, x, y) {
  return !!tile && x >= tile.x && y >= tile.y && x < tile.x + tile.width && y < tile.y + tile.height;
}

// [r, g, b] of the frame pixel (x, y) when the page has it, else null.
export function rgb_at(frame, x, y) {
  if (!frame || x < 0 || y < 0 || x >= frame.width || y >= frame.height) return null;
  if (frame.pixels) {
    const i = (y * frame.width + x) * 4;
    return [frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2]];
  }
  const t = frame.tile;
  if (!tile_holds(t, x, y)) return null;
  const i = ((y - t.y) * t.width + (x - t.x)) * 4;
  return [t.bytes[i], t.bytes[i + 1], t.bytes[i + 2]];
}

// Whether the page has every frame pixel of the square of `span` around `at`
// that lies inside the frame.
export function square_held(frame, at, span) {
  if (!frame) return false;
  if (frame.pixels) return true;
  const half = (span - 1) / 2;
  const x0 = Math.max(0, at.x - half);
  const y0 = Math.max(0, at.y - half);
  const x1 = Math.min(frame.width - 1, at.x + half);
  const y1 = Math.min(frame.height - 1, at.y + half);
  return tile_holds(frame.tile, x0, y0) && tile_holds(frame.tile, x1, y1);
}

const same_rect = (a, b) => !!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

// The page's share: `page` gives state (its frame and captureId) and
// request_draw() and draw_now() for when pixels arrive.
export function create_frame_pixels(page) {
  // The loupe's tile requests: one at a time; the latest wish waits for it.
  let in_flight = null; // the frame the request is for
  let wanted = null; // {frame, at, span}
  let failed = null; // {frame, rect}: not asked again

  const current = (frame, id) => page.state.frame === frame && page.state.captureId === id;

  async function fetch_tile(frame, rect) {
    const bytes = new Uint8Array(await invoke('get_frame_tile', rect));
    if (bytes.byteLength !== rect.width * rect.height * 4) throw unreadable_frame_failure();
    return { ...rect, bytes };
  }

  async function run(frame, at) {
    const id = page.state.captureId;
    const rect = tile_around(frame, at);
    in_flight = frame;
    try {
      const tile = await fetch_tile(frame, rect);
      if (!current(frame, id)) return;
      if (!frame.pixels) frame.tile = tile;
      page.request_draw();
    } catch {
      // The loupe stays blank there; the same tile is not asked for again.
      if (current(frame, id)) failed = { frame, rect };
    } finally {
      if (in_flight === frame) in_flight = null;
    }
    if (!current(frame, id)) return;
    const next = wanted;
    wanted = null;
    if (next?.frame === frame) want(next.at, next.span);
  }

  // The loupe shows the square of `span` around the frame pixel `at`: asks
  // for a tile around it unless the page already has it.
  function want(at, span = 1) {
    const frame = page.state.frame;
    if (!frame || !at || square_held(frame, at, span)) return;
    if (in_flight === frame) {
      wanted = { frame, at, span };
      return;
    }
    if (failed?.frame === frame && same_rect(failed.rect, tile_around(frame, at))) return;
    run(frame, at);
  }

  // "#RRGGBB" of the frame pixel `at`, fetched when the page lacks it; null
  // when the capture ended meanwhile. Rejects with the failure text.
  async function hex_of(at) {
    const frame = page.state.frame;
    if (!frame || !at) return null;
    let rgb = rgb_at(frame, at.x, at.y);
    if (!rgb) {
      const id = page.state.captureId;
      const tile = await fetch_tile(frame, tile_around(frame, at));
      if (!current(frame, id)) return null;
      if (!frame.pixels) frame.tile = tile;
      rgb = rgb_at(frame, at.x, at.y);
      if (!rgb) return null;
    }
    return `#${rgb.map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase()}`;
  }

  async function pull(frame, id) {
    const bytes = await invoke('get_frame');
    if (!current(frame, id)) return null;
    if (!(bytes?.byteLength === frame.width * frame.height * 4)) throw unreadable_frame_failure();
    const pixels = new Uint8ClampedArray(bytes);
    const bitmap = await createImageBitmap(new ImageData(pixels, frame.width, frame.height));
    if (!current(frame, id)) {
      bitmap.close();
      return null;
    }
    frame.pixels = pixels;
    frame.bitmap = bitmap;
    frame.tile = null;
    // Drawn at once, so whatever waits for the pixels finds them on screen.
    page.draw_now();
    return frame;
  }

  // The whole frame with its pixels and bitmap: pulled on the first call of
  // a capture, then kept until the capture ends. Resolves with the frame, or
  // null when the capture ended meanwhile; rejects with the failure text (a
  // later call tries again).
  function whole() {
    const frame = page.state.frame;
    if (!frame) return Promise.resolve(null);
    if (frame.bitmap) return Promise.resolve(frame);
    if (!frame.pulling) {
      const pulling = pull(frame, page.state.captureId);
      frame.pulling = pulling;
      pulling.catch(() => {
        if (frame.pulling === pulling) frame.pulling = null;
        frame.failed = true;
      });
    }
    return frame.pulling;
  }

  // A drawing on screen needs the picture: the whole frame is pulled once;
  // a failure shows its notice and is not retried until a flattening asks.
  function needed() {
    const frame = page.state.frame;
    if (!frame || frame.bitmap || frame.pulling || frame.failed) return;
    const id = page.state.captureId;
    whole().catch((failure) => {
      if (current(frame, id)) page.notices.error(failure_text(failure));
    });
  }

  // The capture ends: its pixels go.
  function drop() {
    const frame = page.state.frame;
    frame?.bitmap?.close?.();
    if (frame) {
      frame.bitmap = null;
      frame.pixels = null;
      frame.tile = null;
    }
    in_flight = null;
    wanted = null;
    failed = null;
  }

  return { want, hex_of, whole, needed, drop };
}
