// The capture with its drawings as one picture at the capture's own
// resolution: the frame's pixels of a physical region, the drawings drawn
// over them scaled from CSS to physical pixels.
import { drawAnnotations } from './render.js';

export const canvasFailure = 'Could not create a canvas to export the screenshot.';

function make_canvas(w, h) {
  try {
    if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  } catch {
    return null;
  }
}

// The frame as something a canvas can draw: its bitmap, or one made from
// its raw pixels when the bitmap is gone.
async function frame_image(frame) {
  if (!frame) return null;
  if (frame.bitmap && frame.bitmap.width > 0) return frame.bitmap;
  if (!frame.pixels) return null;
  const p = frame.pixels;
  return createImageBitmap(new ImageData(new Uint8ClampedArray(p.buffer, p.byteOffset, p.byteLength), frame.width, frame.height));
}

// {frame ({bitmap, pixels, width, height}), bounds (the page in CSS pixels),
// region (physical {x, y, w, h}), list (the drawings)} -> {bytes (RGBA),
// width, height}. Rejects with the canvas failure when no canvas can be made.
export async function flatten({ frame, bounds, region, list }) {
  const w = Math.max(1, Math.round(region.w));
  const h = Math.max(1, Math.round(region.h));
  const canvas = make_canvas(w, h);
  let g = null;
  try {
    g = canvas?.getContext('2d') ?? null;
  } catch {
    g = null;
  }
  if (!g) throw new Error(canvasFailure);

  const image = await frame_image(frame);
  const pixels = frame?.pixels;
  if (pixels && pixels.byteLength === frame.width * frame.height * 4) {
    const clamped = pixels instanceof Uint8ClampedArray
      ? pixels
      : new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.byteLength);
    g.putImageData(new ImageData(clamped, frame.width, frame.height), -region.x, -region.y, region.x, region.y, w, h);
  } else if (image) {
    g.drawImage(image, region.x, region.y, w, h, 0, 0, w, h);
  }
  const scaleX = frame && bounds.w > 0 ? frame.width / bounds.w : 1;
  const scaleY = frame && bounds.h > 0 ? frame.height / bounds.h : scaleX;
  g.setTransform(scaleX, 0, 0, scaleY, -region.x, -region.y);
  drawAnnotations(g, list, image ? { image, scaleX, scaleY } : null);
  g.setTransform(1, 0, 0, 1, 0, 0);
  let data;
  try {
    data = g.getImageData(0, 0, w, h).data;
  } catch {
    // A canvas too large for memory can be made but not read.
    throw new Error(canvasFailure);
  }
  if (image && image !== frame.bitmap) image.close?.();
  return { bytes: new Uint8Array(data.buffer, data.byteOffset, data.byteLength), width: w, height: h };
}
