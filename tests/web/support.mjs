// Shared set-up of the page tests: a static server for a page build that
// answers pages with the product's content security policy, Debian's
// Chromium driven by playwright-core, and the hooks a file of page tests
// shares.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, relative, resolve, sep } from 'node:path';
import { after, afterEach, before } from 'node:test';
import { fileURLToPath } from 'node:url';

export const web_dir = fileURLToPath(new URL('../../web/', import.meta.url));
const require_web = createRequire(join(web_dir, 'package.json'));
const { chromium } = require_web('playwright-core');
// The stand-in page bridge of the test pages.
const fake_bridge = join(web_dir, 'test-pages', 'fake-bridge.js');

// The test pages as `npm test` builds them (web/dist-test), unless
// TESSARUNE_WEB_TEST_DIST names another build.
export function test_build_dir() {
  const dir = resolve(process.env.TESSARUNE_WEB_TEST_DIST ?? join(web_dir, 'dist-test'));
  if (!existsSync(join(dir, 'modules.html'))) {
    throw new Error(`No test page build in ${dir}: run "npm --prefix web run build:test" first.`);
  }
  return dir;
}

export function files_under(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const path = join(d, name);
      if (statSync(path).isDirectory()) walk(path);
      else out.push(relative(dir, path).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

// The policy the product sends with every page: the configured directives,
// a script-src of 'self' and the hash of every script file, and no plug-ins,
// base address or form submission.
export function content_security_policy(dir) {
  const hashes = files_under(dir)
    .filter((f) => f.endsWith('.js'))
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(join(dir, f))).digest('base64')}'`)
    .sort();
  return [
    "default-src 'self'",
    "connect-src 'self' ipc: ipc://localhost",
    "img-src 'self' data: blob: asset: asset://localhost",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self'",
    ['script-src', "'self'", ...hashes].join(' '),
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

const content_types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
};

// Serves `dir` on 127.0.0.1 at a free port. Resolves with {origin, close}.
export function serve(dir) {
  const policy = content_security_policy(dir);
  const root = resolve(dir) + sep;
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = resolve(root, `.${path}`);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    const type = content_types[extname(file)] ?? 'application/octet-stream';
    const headers = { 'content-type': type, 'cache-control': 'no-store' };
    if (type.startsWith('text/html')) headers['content-security-policy'] = policy;
    res.writeHead(200, headers).end(readFileSync(file));
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      done({
        origin: `http://127.0.0.1:${port}`,
        policy,
        close: () => new Promise((closed) => server.close(closed)),
      });
    });
  });
}

// playwright-core gives every launch a fresh, temporary profile folder of
// its own (it refuses a --user-data-dir argument) and removes it on close.
export async function launch_browser() {
  const browser = await chromium.launch({
    executablePath: process.env.TESSARUNE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return { browser, close: () => browser.close() };
}

// Opens a page of the build and waits for its modules. Collects page errors,
// console errors and failed loads in page.problems, and policy violations in
// window.__violations. With `bridge` the stand-in bridge goes in before the
// page's own scripts run; `setup` then gets the page before it loads.
export async function open_page(browser, server, path, { ready = true, color_scheme, bridge = false, setup } = {}) {
  const context = await browser.newContext(color_scheme ? { colorScheme: color_scheme } : {});
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  // Failed loads are reported with their address by the response handler.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) {
      page.problems.push(`console: ${m.text()}`);
    }
  });
  page.on('response', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.status() >= 400 && path !== '/favicon.ico') page.problems.push(`${r.status()} ${path}`);
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (bridge) await page.addInitScript({ path: fake_bridge });
  if (setup) await setup(page);
  await page.goto(`${server.origin}/${path}`);
  if (ready) await page.waitForFunction(() => globalThis.tessarune !== undefined);
  page.close_all = () => context.close();
  return page;
}

// The hooks a file of page tests shares: one server for the test build and
// one browser for the whole file, and after each test the page `current()`
// answers, unless the test closed it, is checked for problems and policy
// violations and closed. With `keep_open` that page stays for the next test
// and closes with the browser. Answers { open(path, options) }, which opens a
// page of the build in that browser (see open_page).
export function page_session(current, { keep_open = false } = {}) {
  let server;
  let browser;
  // Started by the first of the file's hooks or pages that needs it (node
  // may run a file's before hooks side by side).
  let started;
  const start = () => (started ??= (async () => {
    server = await serve(test_build_dir());
    browser = await launch_browser();
  })());
  before(start);
  after(async () => {
    if (keep_open) await current()?.close_all();
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    const page = current();
    if (!page || page.isClosed()) return;
    assert.deepEqual(page.problems, []);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    if (!keep_open) await page.close_all();
  });
  return {
    open: async (path, options) => {
      await start();
      return open_page(browser.browser, server, path, options);
    },
  };
}
