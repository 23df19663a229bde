// Builds page modules into one script (an IIFE setting the global `name`) that
// a benchmark or a whole-program test can drop into the running program's
// page, compiled as the page ships (chrome102, minified). `source` is module
// text read as if it stood in src/ (its imports are relative to src/); it is
// handed to the build as it is, so nothing is written among the sources.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot } from './harness.mjs';

export async function pageBundle(name, source) {
  const ui = join(repoRoot, 'desktop/ui');
  const { build } = await import(pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href);
  const out = mkdtempSync(join(tmpdir(), 'zr-bench-'));
  // A name in src/ that no file has: the build asks the plugin for its text.
  const entry = join(ui, 'src', `.bundle-${name}-entry.ts`);
  const entrySource = {
    name: 'zr-bundle-entry',
    enforce: 'pre',
    resolveId: (id) => (id === entry ? entry : null),
    load: (id) => (id === entry ? source : null),
  };
  try {
    await build({
      root: ui,
      configFile: false,
      logLevel: 'warn',
      plugins: [entrySource],
      build: {
        target: 'chrome102',
        outDir: out,
        emptyOutDir: true,
        minify: true,
        lib: { entry, name, formats: ['iife'], fileName: () => 'bundle.js' },
      },
    });
    return readFileSync(join(out, 'bundle.js'), 'utf8');
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}
