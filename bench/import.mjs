// ADIF import benchmark, end to end in the real program: a generated log
// (fixed seed: calls of many countries, every HF band, the usual modes, dates
// over twenty years, locators, names and comments in many scripts) is written
// to a file the way the page writes ADIF; the page reads it with
// read_log_file, parses it, stores it through importAdifText (batches over
// the bridge into the SQLite store) and fills the worked-before maps. The
// store is emptied before every run. Then, through the Log view's Upload Log
// as the operator uses it, the longest stall of the window thread (the round
// trip of a DevTools request, which the window thread answers) and of the
// page's thread (the longest gap of a 4 ms timer loop) from the click until
// a second after the outcome's toast, and the page's for three seconds more
// without input (when the page collects its garbage): an import of 100,000 contacts into an
// empty store, a second import of the same file, and a file whose one record
// holds a 200 MB comment. Run after a build:
//   node bench/import.mjs [runs] [contacts]
// Without [contacts] it imports 10,000 and then 100,000 contacts.
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ID, openLogView, startApp } from '../desktop/ui/e2e/harness.mjs';
import { stallsDuring } from '../desktop/ui/e2e/stalls.mjs';
import { pageBundle } from '../desktop/ui/e2e/page-bundle.mjs';

const runs = Number(process.argv[2] ?? 3);
const sizes = process.argv[3] ? [Number(process.argv[3])] : [10_000, 100_000];

const modules =
  "export { importAdifText } from './log/importAdif';\nexport { absorbWorked, emptyWorkedMaps } from './log/worked';\n" +
  "export { sessionAdif } from './domain/adif';\nexport { parseAdif } from './domain/adifRead';\nexport { sampleLog } from './domain/sampleLog.fixture';\n";
const bundle = await pageBundle('importBench', modules);
// The same modules in this process, to write the files.
const local = new Function(`${bundle}; return importBench;`)();

const dir = mkdtempSync(join(tmpdir(), 'zr-import-'));
// A home whose station is set, so that the program opens on the Operate view.
const home = join(dir, 'home');
mkdirSync(join(home, 'config', APP_ID), { recursive: true, mode: 0o700 });
writeFileSync(join(home, 'config', APP_ID, 'settings.json'), JSON.stringify({ station: { call: 'ZR1TST', grid: 'JN58' }, advanced: { usage_stats: false } }), {
  mode: 0o600,
});
const app = await startApp({ home });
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
  const stalls = await stallsDuringImports(app, dir, local);
  for (const r of stalls)
    console.log(
      `${r.what}: longest stall of the window thread ${r.window.toFixed(0)} ms, of the page's thread ${r.page.toFixed(0)} ms (≤ 100 ms each); ${(r.ms / 1000).toFixed(1)} s in all; then, left alone for 3 s, the page's longest stall ${r.quiet.toFixed(0)} ms`,
    );
  results.push(...stalls.map((r) => ({ stall: r })));
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
// For bench/run.mjs.
if (process.env.ZR_BENCH_JSON) writeFileSync(process.env.ZR_BENCH_JSON, JSON.stringify(results));

/** The three imports through the Log view, each with the longest stalls of both threads. */
async function stallsDuringImports(app, dir, local) {
  const { page } = app;
  const big = join(dir, 'log-100000.adi');
  writeFileSync(big, local.sessionAdif(local.sampleLog(100_000)));
  // Five contacts, one whose comment holds 200 MB, five more; written in pieces.
  const huge = join(dir, 'huge-comment.adi');
  const five = (from) => local.sessionAdif(local.sampleLog(5).map((q, i) => ({ ...q, call: `K${from + i}AA` }))).replace(/^[^]*?<eoh>\n/, '');
  const fd = openSync(huge, 'w');
  writeSync(fd, 'huge <eoh>\n' + five(0));
  const mb = 'c'.repeat(1 << 20);
  writeSync(fd, `<CALL:5>W9HUG <QSO_DATE:8>20250301 <TIME_ON:6>120000 <BAND:3>20m <MODE:2>CW <COMMENT:${200 * mb.length}>`);
  for (let i = 0; i < 200; i++) writeSync(fd, mb);
  writeSync(fd, ' <EOR>\n' + five(10));
  closeSync(fd);

  const button = (await openLogView(page)).getByTestId('upload-log');
  const cleared = await app.invoke('qso_clear', {});
  if (!cleared.ok) throw new Error(cleared.error);
  const out = [];
  for (const [what, file, outcome] of [
    ['import of 100,000 contacts', big, 'Loaded 100000 contacts'],
    ['the same file again', big, 'Loaded 100000 contacts'],
    ['a record with a 200 MB comment', huge, 'Record 6 (W9HUG) was not loaded'],
  ]) {
    await page.evaluate((p) => (window.__backend.pickLog = async () => p), file);
    await page.evaluate(() => window.__store.setState({ toasts: [] }));
    let ms = 0;
    const s = await stallsDuring(app, async () => {
      const t0 = performance.now();
      await button.click();
      await page.getByTestId('toast').filter({ hasText: outcome }).waitFor({ timeout: 600_000 });
      ms = performance.now() - t0;
      await new Promise((r) => setTimeout(r, 1000));
    });
    // Then the operator leaves the page alone: the page's own collection of
    // garbage, made once it has been quiet for two seconds, is noted apart.
    const quiet = await stallsDuring(app, () => new Promise((r) => setTimeout(r, 3000)));
    out.push({ what, window: s.window, page: s.page, quiet: quiet.page, ms });
  }
  return out;
}
