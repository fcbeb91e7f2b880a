// Draws drawings on a 2D canvas context whose transform maps the drawings'
// CSS pixels to the canvas (the device pixel ratio on screen, physical ÷ CSS
// when flattening). Shadows are scaled with that transform so a drawing
// looks the same at every resolution.
import { fontTokens } from '../tokens.js';
import {
  bounds, colorHex, contrastInk, highlighterStroke, inkColor, inkOf, labelPadding, lineHeight,
  outlineStroke, stepRadius, textBox, textSize,
} from './annotation.js';

export { textBox };

const shadow_colour = 'rgba(0, 0, 0, 0.22)';

export function textFont(size) {
  return `600 ${size}px ${fontTokens.family}`;
}

function transform_scale(g) {
  const m = g.getTransform();
  return Math.hypot(m.a, m.b) || 1;
}

function with_shadow(g, paint) {
  const scale = transform_scale(g);
  g.save();
  g.shadowColor = shadow_colour;
  g.shadowBlur = 3 * scale;
  g.shadowOffsetX = 0;
  g.shadowOffsetY = 1 * scale;
  paint();
  g.restore();
}

export function roundRectPath(g, x, y, w, h, radius) {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  g.beginPath();
  g.moveTo(x + r, y);
  g.arcTo(x + w, y, x + w, y + h, r);
  g.arcTo(x + w, y + h, x, y + h, r);
  g.arcTo(x, y + h, x, y, r);
  g.arcTo(x, y, x + w, y, r);
  g.closePath();
}

// An arrow's parts: head length a = min(0.6 × length, 10 + 3 × width),
// the shaft's end 0.55 × a before the tip, and the head's two back corners
// at ± π / 6.5 from the shaft.
export function arrowGeometry(from, to, width) {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const length = Math.hypot(dx, dy);
  const head = Math.min(0.6 * length, 10 + 3 * width);
  const angle = Math.atan2(dy, dx);
  const half = Math.PI / 6.5;
  const back = (a) => ({ x: to.x - head * Math.cos(angle + a), y: to.y - head * Math.sin(angle + a) });
  const shaft = length === 0 ? 0 : (length - 0.55 * head) / length;
  return {
    head,
    shaftEnd: { x: from.x + dx * shaft, y: from.y + dy * shaft },
    left: back(-half),
    right: back(half),
  };
}

// The smooth path through a stroke's points: quadratic curves through each
// point towards the middle of it and the next, a straight piece to the end.
function stroke_path(g, pts) {
  g.beginPath();
  g.moveTo(pts[0].x, pts[0].y);
  for (let i = 1; i < pts.length - 1; i++) {
    g.quadraticCurveTo(pts[i].x, pts[i].y, (pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2);
  }
  const last = pts[pts.length - 1];
  g.lineTo(last.x, last.y);
}

function draw_stroke(g, d, colour) {
  const pts = d.points;
  if (pts.length === 0) return;
  const highlighter = d.tool === 'highlighter';
  const width = highlighter ? highlighterStroke(d.width) : d.width;
  const paint = () => {
    if (pts.length === 1) {
      g.fillStyle = colour;
      g.beginPath();
      g.arc(pts[0].x, pts[0].y, width / 2, 0, 2 * Math.PI);
      g.fill();
      return;
    }
    stroke_path(g, pts);
    g.lineWidth = width;
    g.strokeStyle = colour;
    g.stroke();
  };
  if (highlighter) {
    g.globalAlpha *= 0.38;
    g.lineCap = 'butt';
    paint();
  } else {
    with_shadow(g, paint);
  }
}

function draw_arrow(g, d, colour) {
  const { shaftEnd, left, right } = arrowGeometry(d.from, d.to, d.width);
  with_shadow(g, () => {
    g.strokeStyle = colour;
    g.fillStyle = colour;
    g.lineWidth = d.width;
    g.beginPath();
    g.moveTo(d.from.x, d.from.y);
    g.lineTo(shaftEnd.x, shaftEnd.y);
    g.stroke();
    g.beginPath();
    g.moveTo(d.to.x, d.to.y);
    g.lineTo(left.x, left.y);
    g.lineTo(right.x, right.y);
    g.closePath();
    g.fill();
  });
}

function draw_step(g, d, colour) {
  const r = stepRadius(d.width);
  with_shadow(g, () => {
    g.fillStyle = colour;
    g.beginPath();
    g.arc(d.at.x, d.at.y, r, 0, 2 * Math.PI);
    g.fill();
  });
  const digits = String(d.n).length;
  const size = Math.round(r * (digits === 1 ? 1.15 : digits === 2 ? 0.95 : 0.8));
  g.font = `700 ${size}px ${fontTokens.family}`;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillStyle = contrastInk(d.color);
  g.fillText(String(d.n), d.at.x, d.at.y + 0.04 * r);
}

// Where the capital "H" starts and ends below a line's top, or the usual
// 0.2 and 0.93 of the size when the font gives no usable measure.
function cap_metrics(g, size) {
  const m = g.measureText('H');
  const top = -m.actualBoundingBoxAscent;
  const base = m.actualBoundingBoxDescent;
  if (Number.isFinite(top) && Number.isFinite(base) && base > top && base > 0 && base <= 2 * size) {
    return { top, base };
  }
  return { top: 0.2 * size, base: 0.93 * size };
}

function draw_text(g, d, colour) {
  const size = textSize(d.width);
  const step = lineHeight(size);
  const lines = String(d.text ?? '').split('\n');
  g.font = textFont(size);
  g.textAlign = 'left';
  g.textBaseline = 'top';
  const ink = inkOf(d.ink);
  const fill = ink ?? colour;
  const each = (paint) => lines.forEach((line, i) => paint(line, d.at.x, d.at.y + i * step));
  if (d.style === 'outline') {
    g.lineWidth = outlineStroke(size);
    g.strokeStyle = contrastInk(fill);
    g.fillStyle = fill;
    each((line, x, y) => {
      g.strokeText(line, x, y);
      g.fillText(line, x, y);
    });
    return;
  }
  if (d.style === 'label') {
    const pad = labelPadding(size);
    const cap = cap_metrics(g, size);
    const widest = Math.max(0.6 * size, ...lines.map((line) => g.measureText(line).width));
    const top = d.at.y + cap.top - pad.y;
    const bottom = d.at.y + (lines.length - 1) * step + cap.base + pad.y;
    with_shadow(g, () => {
      g.fillStyle = colour;
      roundRectPath(g, d.at.x - pad.x, top, widest + 2 * pad.x, bottom - top, Math.round(0.32 * size));
      g.fill();
    });
    g.fillStyle = ink ?? contrastInk(d.color);
    each((line, x, y) => g.fillText(line, x, y));
    return;
  }
  with_shadow(g, () => {
    g.fillStyle = fill;
    each((line, x, y) => g.fillText(line, x, y));
  });
}

function small_canvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// The frame's pixels under the area, scaled down to about one block per 14
// CSS pixels and stretched back with smoothing, inside rounded corners.
// `source` is {image, scaleX, scaleY}: the frame and its physical pixels per
// CSS pixel.
function draw_blur(g, d, source) {
  const { x, y, w, h } = d.rect;
  if (!source?.image || w < 1 || h < 1) return;
  const sw = Math.max(1, Math.round(w / 14));
  const sh = Math.max(1, Math.round(h / 14));
  const small = small_canvas(sw, sh);
  const sg = small.getContext('2d');
  if (!sg) return;
  sg.imageSmoothingEnabled = true;
  sg.drawImage(source.image, x * source.scaleX, y * source.scaleY, w * source.scaleX, h * source.scaleY, 0, 0, sw, sh);
  g.save();
  roundRectPath(g, x, y, w, h, 4);
  g.clip();
  g.imageSmoothingEnabled = true;
  g.drawImage(small, x, y, w, h);
  g.restore();
}

// Draws one drawing; `source` (the frame, for blur) may be null.
export function drawAnnotation(g, d, source = null) {
  const colour = colorHex(d.color);
  g.save();
  g.lineCap = 'round';
  g.lineJoin = 'round';
  switch (d.tool) {
    case 'arrow':
      if (d.from.x !== d.to.x || d.from.y !== d.to.y) draw_arrow(g, d, colour);
      break;
    case 'line':
      with_shadow(g, () => {
        g.strokeStyle = colour;
        g.lineWidth = d.width;
        g.beginPath();
        g.moveTo(d.from.x, d.from.y);
        g.lineTo(d.to.x, d.to.y);
        g.stroke();
      });
      break;
    case 'rect': {
      const { x, y, w, h } = d.rect;
      with_shadow(g, () => {
        g.strokeStyle = colour;
        g.lineWidth = d.width;
        roundRectPath(g, x, y, w, h, Math.min(6, w / 2, h / 2));
        g.stroke();
      });
      break;
    }
    case 'pen':
    case 'highlighter':
      draw_stroke(g, d, colour);
      break;
    case 'step':
      draw_step(g, d, colour);
      break;
    case 'text':
      draw_text(g, d, colour);
      break;
    case 'blur':
      draw_blur(g, d, source);
      break;
    default:
      break;
  }
  g.restore();
}

export function drawAnnotations(g, list, source = null, skipId = null) {
  for (const d of list) if (d.id !== skipId) drawAnnotation(g, d, source);
}

// The dashed frame 4.5 px outside a selected drawing: white dashes, then
// ink dashes in the gaps.
export function drawSelectedFrame(g, d) {
  const b = bounds(d);
  if (!b) return;
  g.save();
  g.lineWidth = 1;
  g.setLineDash([4, 3]);
  const path = () => {
    g.beginPath();
    g.rect(b.x - 4.5, b.y - 4.5, b.w + 9, b.h + 9);
  };
  path();
  g.strokeStyle = 'rgba(255, 255, 255, 0.85)';
  g.stroke();
  g.lineDashOffset = 4;
  g.strokeStyle = inkColor;
  g.globalAlpha = 0.6;
  path();
  g.stroke();
  g.restore();
}
