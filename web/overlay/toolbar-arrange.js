// Arranging the toolbar for a layout and a window width: every item back in
// its group, what the layout leaves out hidden, then groups moved into the
// More panel until the toolbar fits; and what the More button tells of the
// choices that sit in its panel.
import { icon } from './toolbar-icons.js';
import { compact_before_last, overflow_groups, toolbar_items } from './toolbar-layout.js';

export function create_arranger(dom, more_panel) {
  let arranged = null; // what the last arrangement was made for
  const home_of = {
    tools: dom.tool_buttons,
    smart: [dom.copy_text, dom.redact, dom.ask],
    colors: [...dom.swatches, dom.custom, dom.picker],
    edit: [dom.width, dom.undo, dom.redo],
    share: [dom.more, dom.save, dom.save_as, dom.link, dom.send],
    finish: [dom.copy, dom.close],
  };
  const fits = (available) => dom.bar.offsetWidth <= available;

  // A divider shows only after visible items.
  function hide_lonely_dividers() {
    let seen = false;
    for (const child of dom.bar.children) {
      if (child.classList.contains('tb-divider')) {
        child.hidden = !seen;
        seen = false;
      } else if (child.classList.contains('tb-group') && [...child.children].some((el) => !el.hidden)) {
        seen = true;
      }
    }
  }

  // Arranges for `available` pixels; `element_on(el)` tells whether the
  // layout shows an element, `facts` whatever else changes that answer.
  // Answers how many elements sit in the More panel, or null when nothing
  // changed since the last arrangement.
  function arrange(available, element_on, facts) {
    const signature = JSON.stringify([available, facts]);
    if (signature === arranged) return null;
    arranged = signature;
    more_panel.replaceChildren();
    for (const g of dom.groups) g.replaceChildren(...home_of[g.dataset.group]);
    for (const els of dom.items.values()) for (const el of els) el.hidden = !element_on(el);
    dom.more.hidden = true;
    dom.bar.classList.remove('compact');
    if (!fits(available)) dom.link.hidden = true;
    const rows = [];
    let moved = 0;
    overflow_groups.forEach((ids, index) => {
      if (fits(available)) return;
      if (index === overflow_groups.length - compact_before_last && !dom.bar.classList.contains('compact')) {
        dom.bar.classList.add('compact');
        if (fits(available)) return;
      }
      const els = ids.flatMap((id) => dom.items.get(id) ?? []).filter((el) => !el.hidden);
      if (els.length === 0) return;
      dom.more.hidden = false;
      const row = document.createElement('div');
      row.className = 'more-row';
      row.dataset.order = String(toolbar_items.indexOf(ids[0]));
      row.append(...els);
      rows.push(row);
      moved += els.length;
    });
    // The panel lists the moved groups in toolbar order.
    rows.sort((a, b) => Number(a.dataset.order) - Number(b.dataset.order));
    more_panel.append(...rows);
    hide_lonely_dividers();
    return moved;
  }

  // The More button shows the chosen tool's icon and a dot of the chosen
  // colour when these sit in its panel, and names them after "More tools".
  function summarize(tool_button, colour_button, colour_css) {
    const in_panel = (el) => !!el && more_panel.contains(el);
    const words = ['More tools'];
    const shown_icon = in_panel(tool_button) ? tool_button.dataset.item : 'more';
    const more_icon = dom.more.querySelector('.icon');
    if (more_icon.dataset.name !== shown_icon) {
      const fresh = icon(shown_icon);
      fresh.dataset.name = shown_icon;
      more_icon.replaceWith(fresh);
    }
    if (in_panel(tool_button)) words.push(tool_button.getAttribute('aria-label'));
    dom.dot.hidden = !in_panel(colour_button);
    if (in_panel(colour_button)) {
      dom.dot.style.setProperty('--swatch', colour_css);
      words.push(colour_button.getAttribute('aria-label'));
    }
    dom.more.setAttribute('aria-label', words.join(', '));
  }

  return {
    arrange,
    summarize,
    invalidate: () => {
      arranged = null;
    },
  };
}
