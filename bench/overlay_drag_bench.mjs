// Frame times of the overlay page while a selection is dragged over a
// 3840 × 2160 frame, in Debian's Chromium (the page tests' browser: WebKitGTK
// has no automation here). Two windows show the same frame: 3840 × 2160 CSS
// pixels at scale 1, and 1920 × 1080 at scale 2. For each: the page at rest
// (the baseline), a drag of ~300 pointer steps with the real mouse, and a
// plain canvas that only clears and dims the whole window every frame.
//
//   node bench/overlay_drag_bench.mjs
//
// builds the test pages into a temporary folder first; with
// TESSARUNE_WEB_TEST_DIST=<dir> it uses that build instead (for example
// web/dist-test after `npm --prefix web run build:test`).
//
// Per animation frame it reports:
//   interval  time between requestAnimationFrame callbacks (what the user sees)
//   draw      time inside the page's own animation-frame callbacks (its draw)
//   input     time inside the pointermove handlers dispatched for that frame
//   frame     main-thread time from the frame's start to the first task after
//             its rendering (input, draw, style, layout, paint, canvas flush)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch_browser, serve, web_dir } from '../tests/web/support.mjs';

const steps = Number(process.env.TESSARUNE_DRAG_STEPS ?? 300);
const idle_ms = 3000;
const plain_frames = 300;

const configs = [
  { name: '3840×2160 @1', viewport: { width: 3840, height: 2160 }, scale: 1 },
  { name: '1920×1080 @2', viewport: { width: 1920, height: 1080 }, scale: 2 },
];

// ---- Page-side instruments (installed before the page's own scripts) --------

// Wraps requestAnimationFrame so every callback the page registers is timed,
// times pointermove dispatch from a capturing to a bubbling window listener,
// and keeps a recorder loop of its own that stamps every frame and the first
// task after the frame's rendering.
function instruments() {
  const raf = window.requestAnimationFrame.bind(window);
  const b = { on: false, frames: [], draws: [], inputs: [], long_tasks: [] };
  window.__bench = b;
  window.requestAnimationFrame = (cb) => raf((t) => {
    const start = performance.now();
    try {
      cb(t);
    } finally {
      if (b.on) b.draws.push({ at: start, ms: performance.now() - start });
    }
  });
  let input_start = 0;
  addEventListener('pointermove', () => {
    input_start = performance.now();
  }, { capture: true });
  addEventListener('pointermove', () => {
    if (b.on) b.inputs.push({ at: input_start, ms: performance.now() - input_start });
  });
  const channel = new MessageChannel();
  channel.port1.onmessage = (e) => {
    if (b.frames[e.data]) b.frames[e.data].after ??= performance.now();
  };
  const tick = (t) => {
    if (!b.on) return;
    b.frames.push({ t });
    channel.port2.postMessage(b.frames.length - 1);
    raf(tick);
  };
  b.start = () => {
    Object.assign(b, { frames: [], draws: [], inputs: [], long_tasks: [], on: true });
    raf(tick);
  };
  // Answers the records once the last frame's message has arrived.
  b.stop = () => new Promise((done) => {
    b.on = false;
    setTimeout(() => done({
      frames: b.frames.filter((f) => f.after !== undefined),
      draws: b.draws,
      inputs: b.inputs,
      long_tasks: b.long_tasks,
    }), 100);
  });
  new PerformanceObserver((list) => {
    if (b.on) for (const e of list.getEntries()) b.long_tasks.push(e.duration);
  }).observe({ type: 'longtask', buffered: false });
}

// Gives every frame the draws and inputs that ran between the previous
// frame's end and its own, and its main-thread time: from the earlier of its
// timestamp and its first input to the first task after its rendering.
function per_frame({ frames, draws, inputs }) {
  let prev = -Infinity;
  return frames.map((f) => {
    const mine = (list) => list.filter((e) => e.at > prev && e.at <= f.after);
    const d = mine(draws);
    const i = mine(inputs);
    const begin = Math.min(f.t, ...i.map((e) => e.at));
    prev = f.after;
    return {
      t: f.t,
      drawn: d.length > 0,
      draw: d.reduce((a, e) => a + e.ms, 0),
      input: i.reduce((a, e) => a + e.ms, 0),
      work: f.after - begin,
    };
  });
}

// A UI-like desktop of `w` × `h` pixels: a wallpaper, a panel, windows with
// title bars, sidebars, text, buttons and pictures. Answers RGBA bytes.
function desktop_picture(w, h) {
  const c = new OffscreenCanvas(w, h);
  const g = c.getContext('2d');
  const grad = g.createLinearGradient(0, 0, w, h);
  grad.addColorStop(0, '#27476e');
  grad.addColorStop(0.5, '#4b6c8f');
  grad.addColorStop(1, '#c07a5a');
  g.fillStyle = grad;
  g.fillRect(0, 0, w, h);
  let seed = 7;
  const rnd = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
  const k = h / 2160;
  g.fillStyle = '#1d1f24';
  g.fillRect(0, 0, w, 40 * k);
  g.fillStyle = '#e8e8e8';
  g.font = `${Math.round(20 * k)}px sans-serif`;
  g.fillText('Activities      Files      Terminal      Browser', 20 * k, 28 * k);
  const windows = [
    [120, 120, 1700, 1100], [900, 300, 1800, 1250], [2300, 160, 1400, 900], [300, 1150, 1500, 900],
    [2100, 1150, 1600, 900],
  ];
  for (const [x0, y0, ww, wh] of windows) {
    const [x, y, ww2, wh2] = [x0 * k, y0 * k, ww * k, wh * k];
    g.fillStyle = 'rgba(0, 0, 0, 0.35)';
    g.fillRect(x + 6, y + 10, ww2, wh2);
    g.fillStyle = '#f6f6f4';
    g.fillRect(x, y, ww2, wh2);
    g.fillStyle = '#dcdcd8';
    g.fillRect(x, y, ww2, 44 * k);
    for (let i = 0; i < 3; i++) {
      g.fillStyle = ['#ee5f57', '#f5bd2e', '#5fc93f'][i];
      g.beginPath();
      g.arc(x + (22 + i * 26) * k, y + 22 * k, 8 * k, 0, Math.PI * 2);
      g.fill();
    }
    g.fillStyle = '#333';
    g.font = `bold ${Math.round(18 * k)}px sans-serif`;
    g.fillText('Document — Editor', x + 120 * k, y + 29 * k);
    g.fillStyle = '#ebebe8';
    g.fillRect(x, y + 44 * k, 260 * k, wh2 - 44 * k);
    g.font = `${Math.round(16 * k)}px sans-serif`;
    for (let row = 0; row * 34 * k < wh2 - 90 * k; row++) {
      g.fillStyle = '#555';
      g.fillText(`Item ${row + 1}`, x + 24 * k, y + (80 + row * 34) * k);
    }
    for (let row = 0; (row + 1) * 28 * k < wh2 - 160 * k; row++) {
      const len = 200 + rnd() * (ww - 600);
      g.fillStyle = row % 9 === 0 ? '#1a1a1a' : '#4a4a4a';
      g.fillText('Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor '
        .repeat(4).slice(0, Math.floor(len / 9)), x + 290 * k, y + (90 + row * 28) * k);
    }
    g.fillStyle = '#3b82f6';
    g.fillRect(x + ww2 - 180 * k, y + wh2 - 64 * k, 150 * k, 40 * k);
    g.fillStyle = '#fff';
    g.fillText('Save', x + ww2 - 130 * k, y + wh2 - 38 * k);
    const pic = g.createRadialGradient(x + ww2 * 0.7, y + wh2 * 0.4, 10, x + ww2 * 0.7, y + wh2 * 0.4, 200 * k);
    pic.addColorStop(0, '#ffd27a');
    pic.addColorStop(1, '#7a3b8f');
    g.fillStyle = pic;
    g.fillRect(x + ww2 * 0.58, y + wh2 * 0.2, ww2 * 0.3, wh2 * 0.35);
  }
  return g.getImageData(0, 0, w, h).data.buffer;
}

// ---- Statistics ------------------------------------------------------------------

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  if (v.length === 0) return { n: 0, median: NaN, p95: NaN, max: NaN };
  const at = (q) => v[Math.min(v.length - 1, Math.ceil(q * v.length) - 1)];
  return { n: v.length, median: at(0.5), p95: at(0.95), max: v[v.length - 1] };
}

const fmt = (x) => (Number.isFinite(x) ? x.toFixed(2).padStart(7) : '     - ');

function row(label, values) {
  const s = stats(values);
  return `  ${label.padEnd(34)} ${fmt(s.median)} ${fmt(s.p95)} ${fmt(s.max)}   n=${s.n}`;
}

function report(title, run, extra = '') {
  const frames = per_frame(run);
  const { long_tasks } = run;
  const intervals = frames.slice(1).map((f, i) => f.t - frames[i].t);
  const drawn = frames.filter((f) => f.drawn);
  const lines = [
    `${title}${extra}`,
    row('interval between frames (ms)', intervals),
    row('interval between redrawn frames (ms)', drawn.slice(1).map((f, i) => f.t - drawn[i].t)),
    row('draw: page rAF callbacks (ms)', frames.map((f) => f.draw)),
    row('input: pointermove handlers (ms)', frames.map((f) => f.input)),
    row('frame: main-thread work (ms)', frames.map((f) => f.work)),
  ];
  if (long_tasks) {
    const total = long_tasks.reduce((a, b) => a + b, 0);
    lines.push(`  long tasks (>50 ms): ${long_tasks.length}, ${total.toFixed(0)} ms in all`);
  }
  return lines.join('\n');
}

// ---- Runs ------------------------------------------------------------------------

const answered = ['report_timing', 'show_overlay', 'hide_overlay', 'copy_region', 'copy_rgba',
  'overlay_claim', 'capture_again', 'copy_text', 'start_scrolling', 'snap_at'];

async function new_page(browser, config) {
  const context = await browser.newContext({ viewport: config.viewport, deviceScaleFactor: config.scale });
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  await page.addInitScript(instruments);
  return page;
}

// Puts the frame beneath the page as the window does in the product (the
// page's own background stays transparent).
async function picture_beneath(page, frame) {
  await page.evaluate(async ({ w, h, source }) => {
    // eslint-disable-next-line no-new-func
    const picture = new Function(`return (${source})`)();
    const c = new OffscreenCanvas(w, h);
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture(w, h)), w, h), 0, 0);
    const url = URL.createObjectURL(await c.convertToBlob({ type: 'image/png' }));
    const img = new Image();
    img.src = url;
    await img.decode();
    document.documentElement.style.background = `url(${url}) 0 0 / 100% 100% no-repeat`;
  }, { ...frame, source: desktop_picture.toString() });
}

// The measured drag: from near the top left to near the bottom right.
function drag_path({ viewport: { width: vw, height: vh } }) {
  return [[Math.round(vw * 0.06), Math.round(vh * 0.08)], [Math.round(vw * 0.9), Math.round(vh * 0.86)]];
}

async function measured_drag(page, config) {
  const [from, to] = drag_path(config);
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.evaluate(() => __bench.start());
  const began = performance.now();
  await page.mouse.move(...to, { steps });
  const ms = performance.now() - began;
  return { ...(await page.evaluate(() => __bench.stop())), ms };
}

async function overlay_run(browser, server, config, fake_bridge_path) {
  const page = await new_page(browser, config);
  await page.addInitScript({ path: fake_bridge_path });
  await page.goto(`${server.origin}/overlay-page.html`);
  await page.waitForFunction(() => globalThis.tessarune !== undefined);
  const frame = { w: config.viewport.width * config.scale, h: config.viewport.height * config.scale };
  await picture_beneath(page, frame);
  await page.evaluate(async ({ w, h, answered, source }) => {
    // eslint-disable-next-line no-new-func
    const picture = new Function(`return (${source})`)();
    const pending = {
      width: w, height: h, captureMs: 4, generation: 1, mode: 'region', autoCopy: true,
      toolbarLook: 'dark', sound: false, colors: ['coral'], scrolling: true, topInset: 0,
      cursor: [0.5, 0.5], locked: false,
    };
    localStorage.clear();
    fake_bridge.on('language', () => 'en');
    fake_bridge.on('pending_capture', () => pending);
    fake_bridge.on('get_frame', () => picture(w, h));
    fake_bridge.on('list_windows', () => ({ displayWidth: w, displayHeight: h, windows: [] }));
    for (const cmd of answered) fake_bridge.on(cmd, () => null);
    window.overlay = await tessarune.start();
    await window.overlay.loaded;
  }, { ...frame, answered, source: desktop_picture.toString() });
  await page.waitForFunction(() => overlay.state.frame !== null
    && fake_bridge.calls.some((c) => c.cmd === 'list_windows'));
  await page.waitForTimeout(300);

  const { width: vw, height: vh } = config.viewport;

  // Idle: the pointer rests over the page, nothing moves.
  await page.mouse.move(vw * 0.5, vh * 0.5);
  await page.waitForTimeout(300);
  await page.evaluate(() => __bench.start());
  await page.waitForTimeout(idle_ms);
  const idle = await page.evaluate(() => __bench.stop());

  // A short drag first, so the first frames of the measured one pay no warm-up.
  await page.mouse.move(vw * 0.3, vh * 0.3);
  await page.mouse.down();
  await page.mouse.move(vw * 0.5, vh * 0.6, { steps: 30 });
  await page.mouse.up();
  await page.waitForTimeout(400);

  const trace = process.env.TESSARUNE_DRAG_TRACE;
  if (trace) {
    await browser.startTracing(page, { path: `${trace}-${config.scale}.json`, screenshots: false,
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'viz', 'gpu',
        'disabled-by-default-devtools.timeline.frame', 'v8.execute', 'skia'] });
  }
  const drag = await measured_drag(page, config);
  if (trace) await browser.stopTracing();
  if (process.env.TESSARUNE_DRAG_SHOT) await page.screenshot({ path: `${process.env.TESSARUNE_DRAG_SHOT}-${config.scale}.png` });
  await page.mouse.up();
  const result = await page.evaluate(() => ({ phase: overlay.state.phase, selection: overlay.state.selection }));
  if (result.phase !== 'selected') page.problems.push(`the drag ended in phase ${result.phase}`);
  const problems = page.problems;
  await page.context().close();
  return { idle, drag, problems, selection: result.selection };
}

// A canvas over the window, as the overlay sizes it, that only clears and dims
// the whole window in every frame.
async function plain_canvas_run(browser, server, config) {
  const page = await new_page(browser, config);
  await page.goto(`${server.origin}/modules.html`);
  await picture_beneath(page, { w: config.viewport.width * config.scale, h: config.viewport.height * config.scale });
  const out = await page.evaluate(async (count) => {
    document.body.replaceChildren();
    document.body.style.margin = '0';
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'position: fixed; inset: 0; width: 100%; height: 100%';
    document.body.append(canvas);
    const ratio = devicePixelRatio;
    canvas.width = Math.round(innerWidth * ratio);
    canvas.height = Math.round(innerHeight * ratio);
    const g = canvas.getContext('2d');
    const size = [canvas.width, canvas.height];
    await new Promise((done) => {
      let left = count;
      __bench.start();
      const draw = () => {
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.clearRect(0, 0, canvas.width, canvas.height);
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.fillStyle = 'rgba(8, 9, 12, 0.58)';
        g.fillRect(0, 0, innerWidth, innerHeight);
        if (--left > 0) requestAnimationFrame(draw);
        else done();
      };
      requestAnimationFrame(draw);
    });
    // The same drag next: every pointer move redraws the dimming with the
    // rectangle cleared and outlined, as little as an overlay can do.
    let start = null;
    let rect = null;
    let queued = false;
    canvas.addEventListener('pointerdown', (e) => {
      start = { x: e.clientX, y: e.clientY };
    });
    canvas.addEventListener('pointermove', (e) => {
      if (!start) return;
      rect = { x: Math.min(start.x, e.clientX), y: Math.min(start.y, e.clientY),
        w: Math.abs(e.clientX - start.x), h: Math.abs(e.clientY - start.y) };
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.clearRect(0, 0, canvas.width, canvas.height);
        g.setTransform(ratio, 0, 0, ratio, 0, 0);
        g.fillStyle = 'rgba(8, 9, 12, 0.58)';
        g.fillRect(0, 0, innerWidth, innerHeight);
        g.clearRect(rect.x, rect.y, rect.w, rect.h);
        g.strokeStyle = 'rgba(255, 255, 255, 0.92)';
        g.strokeRect(rect.x + 0.5, rect.y + 0.5, rect.w - 1, rect.h - 1);
      });
    });
    return { ...(await __bench.stop()), size };
  }, plain_frames);
  const drag = await measured_drag(page, config);
  await page.mouse.up();
  await page.context().close();
  return { ...out, drag };
}

async function main() {
  let dist = process.env.TESSARUNE_WEB_TEST_DIST;
  let own_dist = null;
  if (!dist) {
    own_dist = mkdtempSync(join(tmpdir(), 'overlay-drag-bench-'));
    dist = own_dist;
    console.log(`Building the test pages into ${dist} …`);
    execFileSync(process.execPath, [join(web_dir, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--mode', 'test',
      '--outDir', dist, '--emptyOutDir'], { cwd: web_dir, stdio: 'inherit' });
  }
  const server = await serve(dist);
  const { browser, close } = await launch_browser();
  const fake_bridge_path = join(web_dir, 'test-pages', 'fake-bridge.js');
  let failed = false;
  try {
    console.log(`Chromium ${browser.version()} (software rendering, headless); drag of ${steps} pointer steps.`);
    console.log(`  ${''.padEnd(34)} ${'median'.padStart(7)} ${'p95'.padStart(7)} ${'worst'.padStart(7)}`);
    for (const config of configs) {
      const frame = `${config.viewport.width * config.scale}×${config.viewport.height * config.scale}`;
      const o = await overlay_run(browser, server, config, fake_bridge_path);
      console.log(`\n== ${config.name} CSS px, frame ${frame} ==`);
      console.log(report('overlay page at rest (baseline)', o.idle));
      const moves = ` — ${steps} moves in ${o.drag.ms.toFixed(0)} ms over ${o.drag.frames.length} frames`;
      console.log(report('overlay page, dragging a selection', o.drag, moves));
      const p = await plain_canvas_run(browser, server, config);
      console.log(report(`plain ${p.size.join('×')} canvas: clearRect + dimming fill every frame`, p));
      const plain_moves = ` — ${steps} moves in ${p.drag.ms.toFixed(0)} ms over ${p.drag.frames.length} frames`;
      console.log(report('plain canvas, same drag (dim + clear + outline)', p.drag, plain_moves));
      if (o.problems.length > 0) {
        failed = true;
        console.log(`  problems: ${o.problems.join('; ')}`);
      }
    }
  } finally {
    await close();
    await server.close();
    if (own_dist) rmSync(own_dist, { recursive: true, force: true });
  }
  if (failed) process.exitCode = 1;
}

await main();
