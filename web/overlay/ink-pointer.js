// The drawing tools' share of the page's pointer handling: the selection
// tools call these in the order of their steps (a grip of the selected
// drawing, then the text tool, a drawing under the point, a tool inside the
// selection), and hand over the moves and the release of a drag that one of
// them started. `ink` is the drawing part (drawing.js).
import { newDraft, nextStep, replaceIn, tooSmall, translate, updateDraft } from '../shared/ink/annotation.js';
import { topmostHit } from '../shared/ink/hit.js';

const contains = (r, p) => !!r && !!p && p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

export function create_ink_pointer(ink) {
  const page = ink.page;
  let grab = null; // {kind: 'move' | 'reshape', id, base, list, start, grip, moved, valid}
  let draft_start = null;

  function start_grab(kind, d, point, grip = null) {
    const s = ink.s;
    ink.select(d.id);
    grab = { kind, id: d.id, base: d, list: ink.present(), start: point, grip, moved: false, valid: true };
    s.live = ink.present();
    s.phase = 'grabbing';
    page.refresh();
  }

  function press_grip(point) {
    const s = ink.s;
    const d = ink.present().find((x) => x.id === s.selectedId);
    if (!d || !ink.edit) return false;
    const grip = ink.edit.gripAt(d, point);
    if (!grip) return false;
    start_grab('reshape', d, point, grip);
    return true;
  }

  // `was_editing`: a text was being edited when the press came (and was
  // committed by it).
  function press(point, event, was_editing) {
    const s = ink.s;
    const inside = contains(s.selection, point);
    const list = ink.present();
    if (s.tool === 'text') {
      if (inside && !was_editing) {
        const d = topmostHit(list, point, (x) => x.tool === 'text');
        ink.edit_text(point, d);
      }
      return true;
    }
    if (!(event?.altKey && s.tool)) {
      const d = topmostHit(list, point);
      if (d) {
        start_grab('move', d, point);
        return true;
      }
    }
    if (s.tool && inside) {
      s.selectedId = null;
      const settings = { color: s.color, width: s.width };
      if (s.tool === 'step') {
        ink.push([...list, nextStep(list, point, settings)]);
        return true;
      }
      s.draft = newDraft(s.tool, point, settings);
      draft_start = { x: point.x, y: point.y };
      s.phase = 'annotating';
      page.refresh();
      return true;
    }
    return s.tool === 'step';
  }

  function move(point, event) {
    const s = ink.s;
    const keys = { shift: !!event?.shiftKey, alt: !!event?.altKey };
    if (s.phase === 'annotating' && s.draft) {
      s.draft = updateDraft(s.draft, draft_start, point, keys, s.selection);
      page.request_draw();
      return;
    }
    const g = grab;
    if (s.phase !== 'grabbing' || !g) return;
    if (g.kind === 'move') {
      const dx = point.x - g.start.x;
      const dy = point.y - g.start.y;
      s.live = replaceIn(g.list, g.id, () => translate(g.base, dx, dy));
    } else {
      const next = ink.edit.reshape(g.base, g.grip, point, s.selection, keys.shift);
      g.valid = next !== null;
      s.live = replaceIn(g.list, g.id, () => next ?? g.base);
    }
    g.moved = g.moved || point.x !== g.start.x || point.y !== g.start.y;
    page.request_draw();
  }

  function release(point, event) {
    const s = ink.s;
    if (point) move(point, event);
    if (s.phase === 'annotating') {
      const d = s.draft;
      s.draft = null;
      s.phase = 'selected';
      if (d && !tooSmall(d)) ink.push([...ink.present(), d]);
      else page.refresh();
      return;
    }
    if (s.phase === 'grabbing') {
      const g = grab;
      const live = s.live;
      grab = null;
      s.live = null;
      s.phase = 'selected';
      if (g && live && g.moved && g.valid && !same(live, g.list)) ink.push(live);
      else page.refresh();
    }
  }

  function cancel_drag() {
    const s = ink.s;
    if (s.phase !== 'annotating' && s.phase !== 'grabbing') return;
    s.draft = null;
    s.live = null;
    grab = null;
    s.phase = 'selected';
    page.refresh();
  }

  function cursor(point) {
    const s = ink.s;
    if (s.phase !== 'selected') return null;
    const d = ink.selected();
    const grip = d && ink.edit ? ink.edit.cursor(d, point) : null;
    if (grip) return grip;
    const inside = contains(s.selection, point);
    if (s.tool === 'text') return inside ? 'text' : 'default';
    if (topmostHit(ink.present(), point)) return 'move';
    if (s.tool) return inside ? 'crosshair' : 'default';
    return null;
  }

  function double_click(point) {
    const s = ink.s;
    if (s.phase !== 'selected' || s.tool) return false;
    const d = topmostHit(ink.present(), point, (x) => x.tool === 'text');
    if (!d) return false;
    ink.edit_text(d.at, d);
    return true;
  }

  return {
    press_grip: (point, event) => press_grip(point, event),
    // Without `was_editing`, a text committed earlier in this task counts.
    press: (point, event, was_editing) => press(point, event, was_editing ?? ink.committed_now),
    move: (point, event) => move(point, event),
    release: (point, event) => release(point, event),
    cursor: (point) => cursor(point),
    double_click: (point) => double_click(point),
    cancel_drag: () => cancel_drag(),
    // Forgets a drag in progress (the drawings were cleared under it).
    forget: () => {
      grab = null;
    },
  };
}
