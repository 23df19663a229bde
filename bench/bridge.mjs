// The QSO-log commands through the real bridge: the page's round trip for each
// command on a generated store, less the round trip of a trivial command. These
// commands run on the window thread, so each figure is also how long the
// window stands still. The store is the one bench-qso_store generates
// (/tmp/zr-bench/store-v4-N.sqlite3), copied in as the program's default store.
//   node bench/bridge.mjs [runs] [contacts]
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../desktop/ui/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 25);
const contacts = Number(process.argv[3] ?? 100_000);
const source = `/tmp/zr-bench/store-v4-${contacts}.sqlite3`;
if (!existsSync(source)) {
  console.error(`${source} is missing: run build/bench/bench-qso_store --benchmark_filter=/${contacts}$ first`);
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), 'zr-bridge-'));
mkdirSync(join(home, 'data/com.quorvex.zeriruru'), { recursive: true });
copyFileSync(source, join(home, 'data/com.quorvex.zeriruru/qso_log.sqlite3'));
const app = await startApp({ home });
try {
  const count = await app.invoke('qso_list', { search: '', limit: 1, offset: 0 });
  if (!count.ok) throw new Error(count.error);
  const total = count.value.total;
  if (total !== contacts) throw new Error(`the store holds ${total} contacts`);
  const result = await app.page.evaluate(
    async ({ runs, total }) => {
      const b = window.__backend;
      const median = (xs) => [...xs].sort((a, c) => a - c)[xs.length >> 1];
      const time = async (fn, n) => {
        await fn(); // warm
        const xs = [];
        for (let i = 0; i < n; i++) {
          const t0 = performance.now();
          await fn();
          xs.push(performance.now() - t0);
        }
        return median(xs);
      };
      const page = (a) => () => b.qsoList({ limit: 200, offset: 0, search: '', ...a });
      const trivial = await time(() => b.findDecoderLog(), runs * 2);
      const out = {
        previous_qsos: await time(() => b.qsoPrevious('DL1AB', 12), runs),
        first_page: await time(page({}), runs),
        deep_page: await time(page({ offset: Math.floor(total / 2) }), runs),
        search: await time(page({ search: 'dl1' }), runs),
        sort_by_call: await time(page({ sort: 'call', desc: false }), runs),
        worked_summary: await time(() => b.qsoWorkedSummary(), Math.max(5, runs >> 2)),
      };
      for (const k of Object.keys(out)) out[k] -= trivial;
      return { trivial, ...out };
    },
    { runs, total },
  );
  console.log(`store: ${total} contacts; trivial round trip ${result.trivial.toFixed(2)} ms (subtracted)`);
  for (const [k, v] of Object.entries(result)) if (k !== 'trivial') console.log(`${k}: ${v.toFixed(2)} ms`);
  if (process.env.ZR_BENCH_JSON) writeFileSync(process.env.ZR_BENCH_JSON, JSON.stringify(result));
} finally {
  await app.close();
  rmSync(home, { recursive: true, force: true });
}
