// Which drawing lies under a point. A press counts within 6 px of a drawing's
// line (plus half the line's width); rectangles count only near their
// outline, blur areas and texts anywhere in their box grown by 6.
import { stepRadius, strokeOf, textBox } from './annotation.js';

const slack = 6;

export function distanceToSegment(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

function in_box(p, r, by) {
  return p.x >= r.x - by && p.x <= r.x + r.w + by && p.y >= r.y - by && p.y <= r.y + r.h + by;
}

export function hit(d, p) {
  const reach = slack + strokeOf(d) / 2;
  switch (d.tool) {
    case 'arrow':
    case 'line':
      return distanceToSegment(p, d.from, d.to) <= reach;
    case 'step':
      return Math.hypot(p.x - d.at.x, p.y - d.at.y) <= stepRadius(d.width) + slack;
    case 'rect': {
      const { x, y, w, h } = d.rect;
      const corners = [{ x, y }, { x: x + w, y }, { x: x + w, y: y + h }, { x, y: y + h }];
      return corners.some((a, i) => distanceToSegment(p, a, corners[(i + 1) % 4]) <= reach);
    }
    case 'blur':
      return in_box(p, d.rect, slack);
    case 'text':
      return in_box(p, textBox(d), slack);
    case 'pen':
    case 'highlighter': {
      const pts = d.points;
      if (pts.length === 0) return false;
      if (pts.length === 1) return Math.hypot(p.x - pts[0].x, p.y - pts[0].y) <= reach;
      for (let i = 1; i < pts.length; i++) if (distanceToSegment(p, pts[i - 1], pts[i]) <= reach) return true;
      return false;
    }
    default:
      return false;
  }
}

// The drawing on top under `p`: the last in the list that is hit, or null.
export function topmostHit(list, p, accept = () => true) {
  for (let i = list.length - 1; i >= 0; i--) if (accept(list[i]) && hit(list[i], p)) return list[i];
  return null;
}
