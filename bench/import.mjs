// ADIF import benchmark, end to end in the real program: a generated log
// (fixed seed: calls of many countries, every HF band, the usual modes, dates
// over twenty years, locators, names and comments in many scripts) is written
// to a file the way the page writes ADIF; the page reads it with
// read_log_file, parses it, stores it through importAdifText (batches over
// the bridge into the SQLite store) and fills the worked-before maps. The
// store is emptied before every run. Run after a build:
//   node bench/import.mjs [runs] [contacts]
// Without [contacts] it imports 10,000 and then 100,000 contacts.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../desktop/ui/e2e/harness.mjs';
import { pageBundle } from '../desktop/ui/e2e/page-bundle.mjs';

const runs = Number(process.argv[2] ?? 3);
const sizes = process.argv[3] ? [Number(process.argv[3])] : [10_000, 100_000];

const modules =
  "export { importAdifText } from './log/importAdif';\nexport { absorbWorked, emptyWorkedMaps } from './log/worked';\n" +
  "export { parseAdif, sessionAdif } from './domain/adif';\nexport { sampleLog } from './domain/sampleLog.fixture';\n";
const bundle = await pageBundle('importBench', modules);
// The same modules in this process, to write the files.
const local = new Function(`${bundle}; return importBench;`)();

const dir = mkdtempSync(join(tmpdir(), 'zr-import-'));
const app = await startApp();
const results = [];
try {
  await app.page.evaluate(`${bundle}; window.importBench = importBench;`);
  for (const contacts of sizes) {
    const file = join(dir, `log-${contacts}.adi`);
    writeFileSync(file, local.sessionAdif(local.sampleLog(contacts)));
    const times = [];
    const parses = [];
    for (let r = 0; r < runs; r++) {
      const cleared = await app.invoke('qso_clear', {});
      if (!cleared.ok) throw new Error(cleared.error);
      const res = await app.page.evaluate(async (path) => {
        const b = window.importBench;
        let maps = b.emptyWorkedMaps();
        const t0 = performance.now();
        const read = await window.__backend.readLogFile(path, null);
        const got = await b.importAdifText(read.content, null, {
          qsoAddBatch: (items) => window.__backend.qsoAddBatch(items),
          station: () => ({ call: 'ZR1TST', grid: 'JN58' }),
          absorbWorked: (recs) => void (maps = b.absorbWorked(maps, recs)),
        });
        const ms = performance.now() - t0;
        const p0 = performance.now();
        b.parseAdif(read.content);
        return { ms, parseMs: performance.now() - p0, ...got };
      }, file);
      if (res.added !== contacts || res.total !== contacts) throw new Error(`added ${res.added} of ${res.total}`);
      times.push(res.ms);
      parses.push(res.parseMs);
      console.log(
        `run ${r + 1}: ${contacts} contacts in ${(res.ms / 1000).toFixed(2)} s (reading the text alone: ${res.parseMs.toFixed(0)} ms)`,
      );
    }
    times.sort((a, b) => a - b);
    parses.sort((a, b) => a - b);
    const median = times[times.length >> 1];
    results.push({ contacts, ms: median, parseMs: parses[parses.length >> 1] });
    console.log(`median ${(median / 1000).toFixed(2)} s for ${contacts} contacts (${(contacts / (median / 1000)).toFixed(0)} per second)`);
  }
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
// For bench/run.mjs.
if (process.env.ZR_BENCH_JSON) writeFileSync(process.env.ZR_BENCH_JSON, JSON.stringify(results));
