// Worked-before benchmark, timed inside the program's own web engine: building
// the three worked-before maps and the worked entity set from a 100,000-row
// worked summary, resolving a map's entity set from scratch, merging one
// logged contact into the full maps, and merging a summary that brings
// nothing new. Then the minute's refresh of the program itself on a generated
// store of 100,000 contacts, the log unchanged: as it runs (the log's change
// stamp asked for, nothing read again) and with the stamp taken away, as it
// ran before there was one (the summary read, unpacked and merged, the count
// read), in alternating rounds; each the page's wait for it and the
// processor time of all the program's processes. Run after a build:
//   node bench/worked.mjs [runs]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ID, startApp, until } from '../desktop/ui/e2e/harness.mjs';
import { writeLogStore } from '../desktop/ui/e2e/logStore.mjs';
import { pageBundle } from '../desktop/ui/e2e/page-bundle.mjs';
import { cpuShare, tree } from './procs.mjs';

const runs = Number(process.argv[2] ?? 15);
const CONTACTS = 100_000;
// The module as the page would ship it, wrapped so it can be dropped into the running page.
const bundle = await pageBundle('workedBench', "export * from './log/worked';\n");

const home = mkdtempSync(join(tmpdir(), 'zr-worked-'));
writeLogStore(join(home, 'data', APP_ID, 'qso_log.sqlite3'), CONTACTS);
const app = await startApp({ home });
try {
  // The start's own refresh has loaded the store's summary.
  const keys = () => app.page.evaluate(() => Object.keys(window.__store.getState().worked).length);
  await until(async () => (await keys()) > 0, { timeout: 60_000, what: 'the worked-before maps' });
  await app.page.evaluate(`${bundle}; window.workedBench = workedBench;`);
  const result = await app.page.evaluate((runs) => {
    const wb = window.workedBench;
    // A log's worth of distinct call, band and square rows over many entities,
    // with portable calls among them; the same seed every run.
    let seed = 12345;
    const rnd = (n) => {
      // mulberry32
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return (((t ^ (t >>> 14)) >>> 0) % n);
    };
    const prefixes = ['K', 'W', 'N', 'DL', 'G', 'F', 'I', 'EA', 'JA', 'VK', 'UA', 'RA', 'SP', 'OK', 'PY', 'LU', 'ZL', 'VE', 'ON', 'PA', 'OH', 'SM', 'LA', 'HA', 'YO', 'UR', 'BY', 'HL', '9M', 'ZS', 'KG4', 'VP8', '4X', 'CT', 'TA'];
    const bands = ['160m', '80m', '40m', '30m', '20m', '17m', '15m', '12m', '10m', '6m'];
    const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
    const word = (n) => Array.from({ length: n }, () => letters[rnd(26)]).join('');
    const generated = [];
    for (let i = 0; i < 100000; i++) {
      let call = prefixes[rnd(prefixes.length)] + rnd(10) + word(1 + rnd(3));
      if (rnd(20) === 0) call += '/P';
      else if (rnd(40) === 0) call = 'DL/' + call;
      const square = rnd(10) === 0 ? '' : letters[rnd(18)] + letters[rnd(18)] + rnd(10) + rnd(10);
      generated.push([call, bands[rnd(bands.length)], square, 1.7e12 + rnd(1e9)]);
    }
    // The rows reach the page as the command's JSON answer.
    const rows = JSON.parse(JSON.stringify(generated));
    const build = [];
    const resolve = [];
    const absorb = [];
    const again = [];
    let keys = 0;
    let entities = 0;
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      const maps = wb.mergeWorkedSummary(wb.emptyWorkedMaps(), rows);
      entities = wb.workedEntities(maps.worked).size;
      const t1 = performance.now();
      // The same set from scratch, for a map whose set is not known.
      const copy = { ...maps.worked };
      const t2 = performance.now();
      wb.workedEntities(copy);
      const t3 = performance.now();
      // Logging one contact into a full log.
      wb.absorbWorked(maps, [{ call: 'ZL9ZZ', band: '20m', grid: 'RE44', timeMs: 1.8e12 }]);
      const t4 = performance.now();
      // The minute's refresh when the log has not changed.
      if (wb.mergeWorkedSummary(maps, rows) !== maps) throw new Error('an unchanged summary changed the maps');
      const t5 = performance.now();
      again.push(t5 - t4);
      build.push(t1 - t0);
      resolve.push(t3 - t2);
      absorb.push(t4 - t3);
      keys = Object.keys(maps.worked).length;
    }
    return { build, resolve, absorb, again, keys, entities, ua: navigator.userAgent };
  }, runs);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`engine: ${result.ua.match(/Chrome\/[\d.]+/)?.[0] ?? result.ua}`);
  console.log(`rows: 100000, worked keys: ${result.keys}, entities: ${result.entities}, runs: ${runs}`);
  const line = (label, xs) =>
    console.log(`${label}: median ${ms(median(xs))}, min ${ms(Math.min(...xs))}, first ${ms(xs[0])}, max ${ms(Math.max(...xs))}`);
  line('maps and entity set from the summary', result.build);
  line('entity set of a map from scratch   ', result.resolve);
  line('one logged contact into the maps   ', result.absorb);
  line('the same summary again (no news)   ', result.again);

  // The store's own refresh, `full` with the stamp taken away; answers the page's wait for each.
  const refresh = (full, n) =>
    app.page.evaluate(
      async ({ full, n }) => {
        const b = window.__backend;
        const own = b.qsoLogStamp;
        if (full) b.qsoLogStamp = () => Promise.reject('no stamp');
        const xs = [];
        try {
          for (let i = 0; i < n; i++) {
            const t0 = performance.now();
            await window.__store.getState().refreshWorked();
            xs.push(performance.now() - t0);
          }
        } finally {
          b.qsoLogStamp = own;
        }
        return xs;
      },
      { full, n },
    );
  const pids = () => tree(app.child.pid);
  const waits = { now: [], before: [] };
  const cpu = { now: 0, before: 0 };
  const counted = { now: 0, before: 0 };
  const loaded = await keys();
  await refresh(false, 1);
  for (let round = 0; round < 3; round++)
    for (const full of [false, true]) {
      const key = full ? 'before' : 'now';
      await refresh(full, 1); // the first of a kind after the other is not counted
      const { seconds, result } = await cpuShare(pids, () => refresh(full, runs));
      waits[key].push(...result);
      cpu[key] += seconds;
      counted[key] += runs;
    }
  if ((await keys()) !== loaded) throw new Error('an unchanged log changed the maps');
  console.log(`the program's refresh, ${CONTACTS} contacts, log unchanged (${counted.now} of each, 3 alternating rounds):`);
  for (const [key, label] of [
    ['now', 'with the stamp (as it runs)     '],
    ['before', 'without it (as it ran before)  '],
  ]) {
    const xs = waits[key];
    const processor = (1000 * cpu[key]) / counted[key];
    console.log(
      `${label}: wait median ${ms(median(xs))}, min ${ms(Math.min(...xs))}, max ${ms(Math.max(...xs))}; ` +
        `processor ${ms(processor)} a refresh (${((100 * processor) / 60_000).toFixed(3)} % of a core once a minute)`,
    );
  }
} finally {
  await app.close();
  rmSync(home, { recursive: true, force: true });
}
