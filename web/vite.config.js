// Page build. `vite build` builds the product pages (every web/*.html);
// `vite build --mode test` builds the test pages (web/test-pages/*.html).
// The shared modules go into chunks of fixed names, so the pages list the
// same files whatever imports them.
import { defineConfig } from 'vite';
import { readdirSync } from 'node:fs';
import { basename, dirname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const shared_dir = resolve(here, 'shared') + sep;
// Shared source files and the chunk each one is built into. The chunk names
// are the asset names the program loads (assets/<chunk>-<hash>.js and .css),
// so they stay as they are whatever the source files are called. Shared
// files not listed here are left to the bundler.
const shared_chunks = {
  'bridge.js': 't',
  'tokens.css': 't',
  'page-helpers.js': 't',
  'tokens.js': 'src',
  'i18n.js': 'i18n',
  'look.js': 'look',
  'theme.js': 'theme',
  'focus.js': 'focus',
  'icons.js': 'icons',
  'components.js': 'close-key',
  'switch.css': 'close-key',
  'shortcut-keys.js': 'close-key',
};
// The component framework's runtime travels with the shortcut helpers.
const framework = /[\\/]node_modules[\\/](?:lit|lit-html|lit-element|@lit[\\/][^\\/]+)[\\/]/;

function html_pages(dir) {
  const names = readdirSync(dir).filter((f) => f.endsWith('.html')).sort();
  if (names.length === 0) throw new Error(`no pages to build in ${dir}`);
  return Object.fromEntries(names.map((f) => [basename(f, '.html'), resolve(dir, f)]));
}

function chunk_of(id) {
  if (id.includes('vite/preload-helper')) return 'preload-helper';
  if (framework.test(id)) return 'close-key';
  if (id.startsWith(shared_dir)) return shared_chunks[id.slice(shared_dir.length).split('?')[0]];
  return undefined;
}

export default defineConfig(({ mode }) => {
  const test = mode === 'test';
  const root = test ? resolve(here, 'test-pages') : here;
  return {
    root,
    base: '/',
    publicDir: resolve(root, 'public'),
    appType: 'mpa',
    logLevel: 'warn',
    build: {
      outDir: resolve(here, test ? 'dist-test' : 'dist'),
      emptyOutDir: true,
      // The polyfill would add code to every entry; the preload helper
      // already falls back to plain preloads where module preloads are missing.
      modulePreload: { polyfill: false },
      // Nothing is inlined into pages or styles: every file stays a file of its own.
      assetsInlineLimit: 0,
      cssCodeSplit: true,
      reportCompressedSize: false,
      rollupOptions: {
        input: html_pages(root),
        output: {
          manualChunks: chunk_of,
          entryFileNames: 'assets/[name]-[hash].js',
          chunkFileNames: 'assets/[name]-[hash].js',
          assetFileNames: 'assets/[name]-[hash][extname]',
        },
      },
    },
  };
});
