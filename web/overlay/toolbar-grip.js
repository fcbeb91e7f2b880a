// Two ways of pressing the toolbar: its grip, dragged (past 4 px) or moved
// by arrow keys (10 px, Shift 50) and double-clicked to put the toolbar
// back; and a button held down for a while to do something else than its
// click.
const drag_threshold = 4;
const arrow_steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

// host: {rect() -> the toolbar's rectangle or null, move_to({x, y}),
// put_back()}. Answers {cancel} to drop a drag in progress.
export function wire_grip(grip, host) {
  let drag = null;
  grip.addEventListener('pointerdown', (e) => {
    const rect = host.rect();
    if (e.button !== 0 || !rect) return;
    drag = { x: e.clientX, y: e.clientY, from: { x: rect.x, y: rect.y }, moving: false, pointer: e.pointerId };
    grip.setPointerCapture(e.pointerId);
  });
  grip.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    if (!drag.moving && Math.hypot(dx, dy) <= drag_threshold) return;
    drag.moving = true;
    host.move_to({ x: drag.from.x + dx, y: drag.from.y + dy });
  });
  const cancel = () => {
    drag = null;
  };
  grip.addEventListener('pointerup', cancel);
  grip.addEventListener('pointercancel', cancel);
  grip.addEventListener('dblclick', () => host.put_back());
  grip.addEventListener('keydown', (e) => {
    const step = arrow_steps[e.key];
    const rect = host.rect();
    if (!step || !rect || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    e.stopPropagation();
    const by = e.shiftKey ? 50 : 10;
    host.move_to({ x: rect.x + step[0] * by, y: rect.y + step[1] * by });
  });
  return { cancel };
}

// A click calls on_click; holding the button `ms` milliseconds calls
// on_hold and swallows the click that follows. The button carries the class
// "holding" while a hold runs. Answers {cancel}.
export function wire_hold(button, { ms, on_hold, on_click }) {
  let timer = null;
  let swallow = false;
  const cancel = () => {
    clearTimeout(timer);
    timer = null;
    button.classList.remove('holding');
  };
  button.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    cancel();
    swallow = false;
    button.classList.add('holding');
    timer = setTimeout(() => {
      cancel();
      swallow = true;
      on_hold();
    }, ms);
  });
  button.addEventListener('pointerup', cancel);
  // A press that leaves the button ends without a click: nothing is left
  // to swallow, so a later click (or Enter on the button) counts.
  for (const type of ['pointerleave', 'pointercancel']) {
    button.addEventListener(type, () => {
      cancel();
      swallow = false;
    });
  }
  button.addEventListener('click', () => {
    if (swallow) {
      swallow = false;
      return;
    }
    on_click();
  });
  return { cancel };
}
