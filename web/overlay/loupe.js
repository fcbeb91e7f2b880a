// The loupe: a card beside the pointer that magnifies the frame's pixels
// around it, tells the colour in the middle and its position, and offers C to
// copy the colour. Pixels the page does not have yet (frame-pixels.js) stay
// blank.
import { translate } from '../shared/bridge.js';
import { rgb_at } from './frame-pixels.js';
import { clamp } from './geometry.js';

export const loupe_size = { w: 148, h: 194 };
const offset = 24;
const span = 11; // frame pixels across
export const loupe_span = span;
const zoom = 12; // screen pixels per frame pixel
const inset = 8;

// The frame pixel under a CSS point: {x, y} in physical pixels, or null.
export function pixel_under(frame, point, scale) {
  if (!frame || !point) return null;
  const x = Math.floor(point.x * scale);
  const y = Math.floor(point.y * scale);
  if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return null;
  return { x: clamp(x, 0, frame.width - 1), y: clamp(y, 0, frame.height - 1) };
}

// "#RRGGBB" of the frame pixel, or null while the page does not have it.
export function hex_at(frame, at) {
  const rgb = rgb_at(frame, at.x, at.y);
  return rgb && `#${rgb.map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase()}`;
}

// Where the card goes for a pointer: 24 px right of and below it, on the
// other side at the display's right or bottom edge, kept inside.
export function loupe_rect(pointer, bounds) {
  let x = pointer.x + offset;
  let y = pointer.y + offset;
  if (x + loupe_size.w > bounds.x + bounds.w) x = pointer.x - offset - loupe_size.w;
  if (y + loupe_size.h > bounds.y + bounds.h) y = pointer.y - offset - loupe_size.h;
  return {
    x: clamp(x, bounds.x, bounds.x + bounds.w - loupe_size.w),
    y: clamp(y, bounds.y, bounds.y + bounds.h - loupe_size.h),
    ...loupe_size,
  };
}

let scratch = null;

function magnified(frame, at) {
  scratch ??= document.createElement('canvas');
  scratch.width = span;
  scratch.height = span;
  const image = new ImageData(span, span);
  const half = (span - 1) / 2;
  for (let dy = 0; dy < span; dy++) {
    for (let dx = 0; dx < span; dx++) {
      const x = at.x - half + dx;
      const y = at.y - half + dy;
      const rgb = rgb_at(frame, x, y);
      if (!rgb) continue;
      const to = (dy * span + dx) * 4;
      image.data[to] = rgb[0];
      image.data[to + 1] = rgb[1];
      image.data[to + 2] = rgb[2];
      image.data[to + 3] = 255;
    }
  }
  scratch.getContext('2d').putImageData(image, 0, 0);
  return scratch;
}

function rounded(g, r, radius) {
  g.beginPath();
  g.roundRect(r.x, r.y, r.w, r.h, radius);
}

// Draws the card for the pointer; `copied` shows "Copied" instead of "Copy".
export function draw_loupe(g, { frame, pointer, scale, bounds, chrome, copied }) {
  const at = pixel_under(frame, pointer, scale);
  if (!at) return;
  const card = loupe_rect(pointer, bounds);
  g.save();
  g.shadowColor = 'rgba(0, 0, 0, 0.3)';
  g.shadowBlur = 18;
  g.shadowOffsetY = 6;
  rounded(g, card, 12);
  g.fillStyle = chrome.solid;
  g.fill();
  g.shadowColor = 'transparent';
  g.strokeStyle = chrome.border;
  g.lineWidth = 1;
  g.stroke();

  const square = { x: card.x + inset, y: card.y + inset, w: span * zoom, h: span * zoom };
  g.save();
  rounded(g, square, 8);
  g.clip();
  g.fillStyle = '#000';
  g.fillRect(square.x, square.y, square.w, square.h);
  g.imageSmoothingEnabled = false;
  g.drawImage(magnified(frame, at), square.x, square.y, square.w, square.h);
  g.strokeStyle = 'rgba(255, 255, 255, 0.14)';
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 1; i < span; i++) {
    g.moveTo(square.x + i * zoom + 0.5, square.y);
    g.lineTo(square.x + i * zoom + 0.5, square.y + square.h);
    g.moveTo(square.x, square.y + i * zoom + 0.5);
    g.lineTo(square.x + square.w, square.y + i * zoom + 0.5);
  }
  g.stroke();
  g.restore();
  const mid = (span - 1) / 2;
  g.lineWidth = 2;
  g.strokeStyle = '#000';
  g.strokeRect(square.x + mid * zoom, square.y + mid * zoom, zoom, zoom);
  g.lineWidth = 1;
  g.strokeStyle = '#fff';
  g.strokeRect(square.x + mid * zoom + 0.5, square.y + mid * zoom + 0.5, zoom - 1, zoom - 1);

  const hex = hex_at(frame, at);
  const row1 = square.y + square.h + 18;
  const row2 = row1 + 20;
  g.beginPath();
  g.arc(card.x + inset + 6, row1 - 4, 6, 0, Math.PI * 2);
  if (hex) {
    g.fillStyle = hex;
    g.fill();
  }
  g.strokeStyle = chrome.divider;
  g.stroke();
  g.fillStyle = chrome.text;
  g.font = '600 13px ui-monospace, monospace';
  g.textBaseline = 'alphabetic';
  g.textAlign = 'left';
  g.fillText(hex ?? '#······', card.x + inset + 18, row1);
  g.fillStyle = chrome.muted;
  g.font = '12px ui-sans-serif, system-ui, sans-serif';
  g.fillText(`${at.x}, ${at.y}`, card.x + inset, row2);
  g.textAlign = 'right';
  const right = card.x + card.w - inset;
  if (copied) {
    g.fillStyle = chrome.text;
    g.fillText(translate('Copied'), right, row2);
  } else {
    const cap = 16;
    g.fillStyle = chrome.key;
    rounded(g, { x: right - cap, y: row2 - 12, w: cap, h: 16 }, 4);
    g.fill();
    g.fillStyle = chrome.text;
    g.textAlign = 'center';
    g.fillText('C', right - cap / 2, row2);
    g.textAlign = 'right';
    g.fillText(translate('Copy'), right - cap - 6, row2);
  }
  g.restore();
}
