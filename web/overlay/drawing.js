// The drawing tools of the overlay page: drawing new drawings inside the
// selection, selecting, moving, reshaping and restyling them, text editing,
// undo and redo, clearing, and flattening the drawings into the capture.
// The selection tools' pointer handling calls page.ink_pointer; the toolbar
// calls page.ink_style; everything else goes through page.features.
import {
  duplicate, isColor, isTool, merge, newDraft, normalizeWidth, remove, replaceIn, textBox, textInks, textStyles,
  toolKeys, translate,
} from '../shared/ink/annotation.js';
import { flatten } from '../shared/ink/flatten.js';
import { InkHistory } from '../shared/ink/history.js';
import { drawAnnotation, drawSelectedFrame } from '../shared/ink/render.js';
import { unreadable_frame_failure } from './frame-pixels.js';
import { create_ink_pointer } from './ink-pointer.js';
import { create_text_bar } from './text-bar.js';
import { create_text_field } from './text-field.js';
import './drawing.css';

export const storage_key = 'tessarune.ink';
const cleared_hold_ms = 5000;

const contains = (r, p) => !!r && !!p && p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

class Drawing {
  constructor(page) {
    this.page = page;
    this.edit = null; // the edit chip module's instance, once loaded
    this.edit_loading = null;
    this.pointer = null; // page.ink_pointer (ink-pointer.js)
    this.committed_now = false;
    page.state.history = new InkHistory();
    this.text = create_text_field(page, {
      done: (ended) => this.text_ended(ended),
      keeps_focus: (el) => !!el && (this.bar.element.contains(el) || this.page.features.in_popover(el)),
    });
    this.bar = create_text_bar({
      style: (s) => this.set_text_style(s),
      ink: (i) => this.set_text_ink(i),
      width: (delta) => this.set_width(this.bar.shown().width + delta),
    });
    // A press on the toolbar leaves the focus in the text field, so a
    // colour or width chosen there goes to the text being typed.
    // The press on the picture that started a text does not take the focus
    // from its field either (a press that ends a text commits it earlier,
    // on pointerdown).
    document.addEventListener('mousedown', (e) => {
      if (!this.text.editing()) return;
      const r = this.page.features.toolbar_rect();
      if (e.target === this.page.canvas || (r && contains(r, { x: e.clientX, y: e.clientY }))) e.preventDefault();
    }, true);
    this.bar.element.addEventListener('focusout', (e) => {
      const to = e.relatedTarget;
      if (to === this.text.element || this.bar.element.contains(to) || this.page.features.in_popover(to)) return;
      this.text.commit();
    });
  }

  get s() {
    return this.page.state;
  }

  present() {
    return this.s.history.present;
  }

  // The list on screen: the grabbed one while a drawing is dragged.
  shown() {
    return this.s.live ?? this.present();
  }

  selected() {
    const id = this.s.selectedId;
    return id === null ? null : this.shown().find((d) => d.id === id) ?? null;
  }

  // ---- Changes of the list ---------------------------------------------

  changed() {
    const s = this.s;
    if (s.selectedId !== null && !this.present().some((d) => d.id === s.selectedId)) s.selectedId = null;
    this.page.drawings_changed();
    this.place_controls();
  }

  push(list) {
    if (this.s.history.push(list)) this.changed();
    else this.page.refresh();
  }

  select(id) {
    this.s.selectedId = id;
    if (id !== null) this.load_edit();
  }

  deselect() {
    this.s.selectedId = null;
    this.place_controls();
    this.page.request_draw();
  }

  load_edit() {
    this.edit_loading ??= import('./edit-chip.js').then((m) => {
      this.edit = m.createEdit({
        duplicate: () => this.duplicate_selected(),
        remove: () => this.delete_selected(),
      });
      this.place_controls();
      this.page.request_draw();
    }, () => {
      this.edit_loading = null;
    });
    return this.edit_loading;
  }

  // The page's reset and a capture's start: no drawings, nothing pending.
  clear() {
    const s = this.s;
    const had = this.present().length > 0;
    s.history = new InkHistory();
    s.live = null;
    s.draft = null;
    s.selectedId = null;
    s.nudgeBase = null;
    this.pointer?.forget();
    if (had) this.page.drawings_changed();
    this.place_controls();
  }

  // Everything goes as one undo step, with a notice that offers it back.
  clear_all() {
    const s = this.s;
    if (this.text.editing() || this.present().length === 0) return;
    const history = s.history;
    const id = s.captureId;
    this.push([]);
    const cleared = history.present;
    this.page.notices.show({
      text: 'Drawings cleared.',
      action: {
        label: 'Undo',
        run: () => {
          if (s.captureId !== id || s.history !== history || history.present !== cleared) return;
          if (s.lockedElsewhere || !this.page.selection_shown()) return;
          this.undo();
        },
      },
      hold: cleared_hold_ms,
    });
  }

  undo() {
    if (this.text.editing()) return;
    this.end_nudge();
    if (this.s.history.undo()) this.changed();
  }

  redo() {
    if (this.text.editing()) return;
    this.end_nudge();
    if (this.s.history.redo()) this.changed();
  }

  delete_selected() {
    const d = this.present().find((x) => x.id === this.s.selectedId);
    if (d) this.push(remove(this.present(), d.id));
  }

  duplicate_selected() {
    const d = this.present().find((x) => x.id === this.s.selectedId);
    if (!d) return;
    const list = duplicate(this.present(), d);
    this.select(list[list.length - 1].id);
    this.push(list);
  }

  // A keyboard change: the present list is replaced while the key is held
  // and becomes one undo step when it is let go (end_nudge).
  nudge(change) {
    const s = this.s;
    const d = this.present().find((x) => x.id === s.selectedId);
    if (!d) return;
    if (s.nudgeBase === null) s.nudgeBase = this.present();
    s.history.replace(replaceIn(this.present(), d.id, change));
    this.changed();
  }

  end_nudge() {
    const s = this.s;
    const base = s.nudgeBase;
    if (base === null) return;
    s.nudgeBase = null;
    const now = this.present();
    if (now === base) return;
    s.history.replace(base);
    s.history.push(now);
    this.changed();
  }

  step_width(delta) {
    const d = this.present().find((x) => x.id === this.s.selectedId);
    const width = normalizeWidth((d ? d.width : this.s.width) + delta);
    this.s.width = width;
    this.write_storage();
    if (d && !this.text.editing()) this.nudge((x) => merge(x, { width }));
    else this.page.refresh();
  }

  // ---- Settings ----------------------------------------------------------

  // Writes {tool, color, width} for the editor window; without a tool the
  // stored tool stays when it names one, else "arrow".
  write_storage() {
    const s = this.s;
    let tool = s.tool;
    if (!tool) {
      try {
        const stored = JSON.parse(localStorage.getItem(storage_key) ?? 'null')?.tool;
        tool = isTool(stored) ? stored : null;
      } catch {
        tool = null;
      }
    }
    try {
      localStorage.setItem(storage_key, JSON.stringify({ tool: tool ?? 'arrow', color: s.color, width: s.width }));
    } catch {
      // Without storage the editor window starts with its own settings.
    }
  }

  // A setting chosen while a drawing is selected or a text is edited goes
  // to it: to the field at once, to the drawing as one undo step.
  apply(fields) {
    if (this.text.editing()) {
      this.text.restyle();
      this.place_controls();
      this.page.refresh();
      return;
    }
    const d = this.present().find((x) => x.id === this.s.selectedId);
    if (d) {
      const next = merge(d, fields);
      if (!same(next, d)) {
        this.push(replaceIn(this.present(), d.id, () => next));
        return;
      }
    }
    this.page.refresh();
  }

  set_color(color) {
    if (!isColor(color)) return;
    this.s.color = color;
    this.write_storage();
    this.apply({ color });
  }

  set_width(width) {
    this.s.width = normalizeWidth(width);
    this.write_storage();
    this.apply({ width: this.s.width });
  }

  set_text_style(style) {
    if (!textStyles.includes(style)) return;
    this.s.textStyle = style;
    this.write_storage();
    this.apply({ style });
  }

  set_text_ink(ink) {
    const value = textInks.includes(ink) ? ink : null;
    this.s.textInk = value;
    this.write_storage();
    this.apply({ ink: value });
  }

  choose_tool(which) {
    const tool = Object.hasOwn(toolKeys, which) ? toolKeys[which] : isTool(which) ? which : null;
    if (!tool) return;
    this.s.tool = this.s.tool === tool ? null : tool;
    this.write_storage();
    this.page.refresh();
  }

  // ---- Text ----------------------------------------------------------------

  // Starts editing a new text at `at`, or the text drawing `d`, whose
  // settings become the current ones.
  edit_text(at, d = null) {
    const s = this.s;
    if (d) {
      s.color = d.color;
      s.width = d.width;
      s.textStyle = d.style;
      s.textInk = d.ink ?? null;
      this.write_storage();
    }
    s.selectedId = null;
    this.text.start(d ? d.at : at, d);
    this.place_controls();
    this.page.refresh();
  }

  text_ended({ at, id, text }) {
    const s = this.s;
    const list = this.present();
    const fields = { text, color: s.color, width: s.width, style: s.textStyle, ink: s.textInk };
    let next = list;
    if (id !== null) {
      const old = list.find((d) => d.id === id);
      if (old && text.trim() === '') next = remove(list, id);
      else if (old) {
        const changed = merge(old, fields);
        if (!same(changed, old)) next = replaceIn(list, id, () => changed);
      }
    } else if (text.trim() !== '') {
      next = [...list, merge(newDraft('text', at, fields), fields)];
    }
    this.committed_now = true;
    queueMicrotask(() => {
      this.committed_now = false;
    });
    if (next !== list) this.push(next);
    else {
      this.place_controls();
      this.page.refresh();
    }
  }

  // ---- Screen --------------------------------------------------------------

  frame_source() {
    const { frame, bounds: area } = this.s;
    if (!frame?.bitmap || !(area.w > 0) || !(area.h > 0)) return null;
    return { image: frame.bitmap, scaleX: frame.width / area.w, scaleY: frame.height / area.h };
  }

  // The drawings clipped to the selection (the text being edited left
  // out), the draft, and the selected drawing's frame and grips.
  draw(g) {
    const s = this.s;
    const source = this.frame_source();
    // A blur shows the picture through it: the page pulls the whole frame.
    if (!source && (s.draft?.tool === 'blur' || this.shown().some((d) => d.tool === 'blur'))) {
      this.page.frame_pixels.needed();
    }
    const skip = s.editing?.id ?? null;
    g.save();
    if (s.selection) {
      g.beginPath();
      g.rect(s.selection.x, s.selection.y, s.selection.w, s.selection.h);
      g.clip();
    }
    for (const d of this.shown()) if (d.id !== skip) drawAnnotation(g, d, source);
    if (s.draft) drawAnnotation(g, s.draft, source);
    g.restore();
    const d = this.selected();
    if (d && d.id !== skip && (s.phase === 'selected' || s.phase === 'grabbing')) {
      drawSelectedFrame(g, d);
      this.edit?.draw(g, d);
    }
    this.place_controls();
  }

  // The edit chip under the selected drawing and the text bar over the
  // text being edited or the selected text.
  place_controls() {
    const s = this.s;
    const page = this.page;
    const d = this.selected();
    const settled = s.phase === 'selected' && page.selection_shown();
    const chip_for = d && settled && !this.text.editing() ? d : null;
    if (chip_for && !this.edit) this.load_edit();
    this.edit?.place(chip_for, s.bounds, page.features.toolbar_rect());
    if (this.text.editing()) {
      this.bar.show(this.text.rect(), s.bounds, { style: s.textStyle, ink: s.textInk, width: s.width });
    } else if (d?.tool === 'text' && settled) {
      this.bar.show(textBox(d), s.bounds, { style: d.style, ink: d.ink ?? null, width: d.width });
    } else {
      this.bar.hide();
    }
  }
}

export function install_drawing(page) {
  const ink = new Drawing(page);
  Object.assign(page.features, {
    has_drawings: () => ink.present().length > 0,
    clear_drawings: () => ink.clear(),
    selected_drawing: () => ink.selected(),
    deselect_drawing: () => ink.deselect(),
    delete_selected_drawing: () => ink.delete_selected(),
    duplicate_selected_drawing: () => ink.duplicate_selected(),
    nudge_drawing: (dx, dy) => ink.nudge((d) => translate(d, dx, dy)),
    end_nudge: () => ink.end_nudge(),
    clear_all_drawings: () => ink.clear_all(),
    undo: () => ink.undo(),
    redo: () => ink.redo(),
    editing_text: () => ink.text.editing(),
    commit_text: () => ink.text.commit(),
    end_text_editing: () => ink.text.discard(),
    // The whole frame is pulled first (once per capture); when the capture
    // ends meanwhile the copy or save that asked is dropped anyway.
    flatten: async (region) => {
      const frame = await page.frame_pixels.whole();
      if (!frame) throw unreadable_frame_failure();
      return flatten({ frame, bounds: page.state.bounds, region, list: ink.present() });
    },
    choose_tool: (which) => ink.choose_tool(which),
    step_width: (delta) => ink.step_width(delta),
    tool_of: () => page.state.tool,
    draw: (g) => ink.draw(g),
  });
  ink.pointer = create_ink_pointer(ink);
  page.ink_pointer = ink.pointer;
  page.ink_style = {
    set_color: (c) => ink.set_color(c),
    set_width: (w) => ink.set_width(w),
    set_text_style: (st) => ink.set_text_style(st),
    set_text_ink: (i) => ink.set_text_ink(i),
  };
  return ink;
}
