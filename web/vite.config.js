// Page build. `vite build` builds the product pages (every web/*.html);
// `vite build --mode test` builds the test pages (web/test-pages/*.html).
// Every shared module becomes a chunk of its own, named after the module, so
// the pages list the same files whatever imports them.
import { defineConfig } from 'vite';
import { readdirSync } from 'node:fs';
import { basename, dirname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const shared_dir = resolve(here, 'shared') + sep;
const shared_modules = new Set(['t', 'i18n', 'src', 'look', 'theme', 'focus', 'icons', 'close-key']);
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
  if (id.startsWith(shared_dir)) {
    const name = basename(id).replace(/\.(?:js|css)$/, '');
    if (shared_modules.has(name)) return name;
  }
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
