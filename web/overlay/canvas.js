// The overlay's canvas. The frozen picture itself lies beneath the page (the
// window draws it), so the canvas stays clear where the picture should show
// as it is: it dims the display, leaves the selection undimmed and outlines
// it; the drawing tools add their drawings on top.
import { colorTokens } from '../shared/src.js';

export function size_canvas(canvas, bounds) {
  const ratio = globalThis.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(bounds.w * ratio));
  const h = Math.max(1, Math.round(bounds.h * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return ratio;
}

export function draw_overlay(canvas, state, draw_more) {
  const ratio = size_canvas(canvas, state.bounds);
  const g = canvas.getContext('2d');
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const { bounds, selection } = state;
  g.fillStyle = colorTokens.dim;
  g.fillRect(bounds.x, bounds.y, bounds.w, bounds.h);
  if (!selection || selection.w < 1 || selection.h < 1) return;
  g.clearRect(selection.x, selection.y, selection.w, selection.h);
  draw_more(g, state);
  g.strokeStyle = 'rgba(255, 255, 255, 0.92)';
  g.lineWidth = 1;
  g.strokeRect(selection.x + 0.5, selection.y + 0.5, Math.max(0, selection.w - 1), Math.max(0, selection.h - 1));
}
