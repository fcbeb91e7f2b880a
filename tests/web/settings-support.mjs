// Set-up of the settings page tests: the page over the stand-in bridge with a
// small back end of its own (a settings record that update_settings patches),
// and helpers to read what the page sent.
import { join } from 'node:path';
import { web_dir } from './support.mjs';

const fake_bridge = join(web_dir, 'test-pages', 'fake-bridge.js');

// The record in its page form, keys in the back end's order.
export function settings_record(extra = {}) {
  return {
    autoCopy: true, theme: 'system',
    shortcuts: { region: 'PrintScreen', window: 'Alt+PrintScreen', full: 'Shift+PrintScreen' },
    saveDir: null, onboarded: true, toolbarLook: 'light-frosted', windowLook: 'mica',
    saveAt1x: false, includeCursor: false, sendPaste: false, shareLinkExpiry: '1d', sound: true,
    sendApps: [], autoUpdate: true,
    ai: { kind: 'off', localServer: 'ollama', model: '', baseUrl: '', command: '', commandKeyEnv: '' },
    agents: { enabled: false, keep: 'last', count: 10 }, smartNames: false, saveFormat: 'png',
    compression: 'medium', maxFileSize: null,
    toolbar: { preset: 'power', items: [] }, modebar: { preset: 'power', items: [] },
    colors: ['coral', 'amber', 'sky', 'mint', 'lavender'], customColor: null, keepHistory: true,
    language: 'auto', shortcutsVersion: 2, ...extra,
  };
}

// Opens settings-page.html (with `hash` after #). `answers` overrides the
// back end: a value, or "fail:<text>" to refuse the command. `hold` makes
// update_settings wait until the test calls window.release().
// `prepare` runs in the page before the page starts (to set answers that are
// functions).
// `open` opens a test page (page_session's open).
export async function open_settings(open, { hash = '', record = settings_record(), answers = {}, init, prepare } = {}) {
  const page = await open(`settings-page.html${hash ? `#${hash}` : ''}`, {
    setup: async (p) => {
      await p.addInitScript({ path: fake_bridge });
      if (init) await p.addInitScript(init);
    },
  });
  await page.evaluate(async ({ record, answers }) => {
    const backend = { record, refuse: null, hold: false, held: [] };
    window.backend = backend;
    window.release = () => backend.held.shift()?.();
    const defaults = {
      language: 'en',
      appearance: { platform: 'linux', glass: false, canChooseGlass: false, desktopShortcuts: null },
      get_launch_at_login: false,
      get_save_folder: '~/Pictures/Tessarune',
      app_version: '0.8.1',
      default_shortcuts: { region: 'PrintScreen', window: 'Alt+PrintScreen', full: 'Shift+PrintScreen' },
      settings_section: null,
      pause_shortcuts: null,
      resume_shortcuts: null,
      close_settings: null,
      open_save_folder: null,
      set_launch_at_login: (args) => args.enabled,
      choose_save_folder: null,
    };
    const all = { ...defaults, ...answers };
    for (const [cmd, answer] of Object.entries(all)) {
      fake_bridge.on(cmd, (args) => {
        if (typeof answer === 'string' && answer.startsWith('fail:')) throw answer.slice(5);
        return typeof answer === 'function' ? answer(args) : structuredClone(answer);
      });
    }
    if (!Object.hasOwn(all, 'get_settings')) {
      fake_bridge.on('get_settings', () => structuredClone(backend.record));
    }
    fake_bridge.on('update_settings', async ({ patch }) => {
      if (backend.hold) await new Promise((resolve) => backend.held.push(resolve));
      if (backend.refuse) throw backend.refuse;
      backend.record = { ...backend.record, ...patch };
      return structuredClone(backend.record);
    });
  }, { record, answers });
  if (prepare) await page.evaluate(prepare);
  await page.evaluate(async () => {
    const m = await tessarune.start();
    window.settings_page = m.page;
    await m.loaded;
    await m.page.updateComplete;
  });
  return page;
}

// The commands sent so far, without the event plumbing and the loads.
const loads = new Set(['language', 'appearance', 'get_settings', 'get_launch_at_login', 'get_save_folder',
  'app_version', 'default_shortcuts', 'settings_section']);
export function sent(page) {
  return page.evaluate((skip) => fake_bridge.calls
    .filter((c) => !c.cmd.startsWith('plugin:') && !skip.includes(c.cmd))
    .map((c) => [c.cmd, c.args]), [...loads]);
}

export function patches(page) {
  return page.evaluate(() => fake_bridge.calls.filter((c) => c.cmd === 'update_settings').map((c) => c.args.patch));
}

export function wait_for_calls(page, cmd, count = 1) {
  return page.waitForFunction(([name, n]) => fake_bridge.calls.filter((c) => c.cmd === name).length >= n, [cmd, count]);
}

export async function settled(page) {
  await page.evaluate(async () => {
    for (let i = 0; i < 3; i++) {
      await new Promise((r) => setTimeout(r, 0));
      await window.settings_page.updateComplete;
    }
  });
}

export async function show(page, section) {
  await page.click(`#nav-${section}`);
  await settled(page);
}
