// Builds page modules into one script (an IIFE setting the global `name`) that
// a benchmark or a whole-program test can drop into the running program's
// page, compiled as the page ships (chrome102, minified). `source` is module
// text placed under src/.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot } from './harness.mjs';

export async function pageBundle(name, source) {
  const ui = join(repoRoot, 'desktop/ui');
  const { build } = await import(pathToFileURL(join(ui, 'node_modules/vite/dist/node/index.js')).href);
  const out = mkdtempSync(join(tmpdir(), 'zr-bench-'));
  const entry = join(ui, 'src', `.bench-${name}-entry.ts`);
  writeFileSync(entry, source);
  try {
    await build({
      root: ui,
      configFile: false,
      logLevel: 'warn',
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
    rmSync(entry, { force: true });
    rmSync(out, { recursive: true, force: true });
  }
}
