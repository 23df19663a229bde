// DX-cluster view benchmark, timed inside the program's own web engine at the
// smallest window: 400 spots held, then a poll's worth of 50 new spots merged
// in front (the oldest 50 fall off), the view's rows filtered again, drawn by
// React and laid out, with a band chip on and with none. Also the Operate
// card with the same spots. Each figure is from the store change to the
// finished layout; the engine's painting of those frames comes from its
// timeline. Run after a build:  node bench/cluster-view.mjs [runs]
import { newHome, smallestWindow, startApp } from '../desktop/ui/e2e/harness.mjs';
import { timelineOf } from './timeline.mjs';

const runs = Number(process.argv[2] ?? 40);

// A station is set up, so the first-start settings dialog does not cover the views.
const cleanup = [];
const { home } = newHome({ after: (f) => cleanup.push(f) }, { station: { call: 'ZR1TST', grid: 'JN58TD' } });
const app = await startApp({ home });
try {
  const { page } = app;
  await page.waitForFunction(() => window.__store !== undefined);
  await smallestWindow(page);
  const timeline = await timelineOf(page);
  const painted = async (during) => {
    const { result, ms } = await timeline(during);
    return { result, paint: ms('Paint') };
  };

  const measure = (view, chip) =>
    page.evaluate(
      async ({ runs, view, chip }) => {
        const store = window.__store;
        store.getState().update((d) => ({ ...d, station: { ...d.station, call: 'ZR1TST' } }));
        store.getState().closeSettings();
        let seed = 777;
        const rnd = (n) => {
          seed = (seed + 0x6d2b79f5) | 0;
          let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
          t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
          return ((t ^ (t >>> 14)) >>> 0) % n;
        };
        const prefixes = ['K', 'W', 'DL', 'G', 'F', 'I', 'EA', 'JA', 'VK', 'UA', 'SP', 'OK', 'PY', 'LU', 'ZL', 'VE', 'ON', 'PA', 'OH', 'SM', 'HA', 'YO', 'UR', 'BY', '9M', 'ZS', 'KH6', 'VP8', '4X', 'CT'];
        const khz = [1830.5, 3525, 7012.3, 7074, 10136, 14025, 14074, 14205, 18100, 21074, 21295, 24915, 28074, 28480, 50313];
        const comments = ['CW 599', 'FT8 -12 dB', 'TNX QSO', 'up 5', 'loud in EU', '', 'RTTY', 'SSB 59'];
        let seq = 0;
        const spot = () => ({
          seq: ++seq,
          spotter: `${prefixes[rnd(prefixes.length)]}${rnd(10)}AB`,
          freq_khz: khz[rnd(khz.length)],
          dx_call: `${prefixes[rnd(prefixes.length)]}${rnd(10)}${'ABCDEFGHIJ'[rnd(10)]}${'KLMNOPQRST'[rnd(10)]}`,
          comment: comments[rnd(comments.length)],
          time_utc: '1834',
          source: 'bench:23',
          got_ms: Date.now(),
        });
        // A worked map of 3,000 calls so that the need column and the dimming do their work.
        const worked = {};
        for (let i = 0; i < 3000; i++) worked[spot().dx_call] = 1;
        store.setState({ worked, clusterStatus: { 'bench:23': 'connected' }, clusterSpots: Array.from({ length: 400 }, spot).reverse() });
        store.getState().setView(view);
        const until = async (ok, what) => {
          for (let i = 0; i < 400; i++) {
            if (ok()) return;
            await new Promise((r) => setTimeout(r, 25));
          }
          throw new Error(`timed out waiting for ${what}`);
        };
        await until(() => document.querySelector(`[data-testid=${view === 'cluster' ? 'cluster' : 'operate'}-spots] [role=rowgroup] > [role=row]`), 'the spot rows');
        if (chip) {
          const b = [...document.querySelectorAll('[data-testid=cluster-view] button.chip')].find((x) => x.textContent === chip);
          if (!b) throw new Error(`no ${chip} chip`);
          if (b.getAttribute('data-on') !== 'true') b.click();
          await until(() => b.getAttribute('data-on') === 'true', `the ${chip} chip`);
        }
        // The view drawn and painted before the first update.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // React commits a store change in a microtask queued by the change, so
        // awaiting one more microtask resumes after the commit, without waiting
        // behind the other tasks of a busy page.
        const afterCommit = () => Promise.resolve().then(() => Promise.resolve());
        const times = [];
        // A yardstick of how much of the processor the page gets: a fixed loop
        // that takes about 1 ms on an idle machine of today.
        const spins = [];
        // The first updates after a view opens also compile the page's code
        // for them and style its rows for the first time: they run, uncounted.
        const WARM = 5;
        for (let r = 0; r < WARM + runs; r++) {
          const s0 = performance.now();
          let x = 0;
          for (let k = 0; k < 1e6; k++) x = (x + k) | 0;
          if (x === 42) spins.push(0);
          spins.push(performance.now() - s0);
          const fresh = Array.from({ length: 50 }, spot);
          const t0 = performance.now();
          const held = store.getState().clusterSpots;
          store.setState({ clusterSpots: [...fresh.reverse(), ...held].slice(0, 400), clusterSeq: seq });
          await afterCommit();
          void document.body.offsetHeight; // style and layout of the new rows
          if (r >= WARM) times.push(performance.now() - t0);
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        }
        const rows = document.querySelectorAll(view === 'cluster' ? '[data-testid=cluster-spots] [role=rowgroup] > [role=row]' : '[data-testid=operate-spots] [role=rowgroup] > [role=row]').length;
        times.sort((a, b) => a - b);
        spins.sort((a, b) => a - b);
        return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)], max: times[times.length - 1], rows, spin: spins[Math.floor(spins.length / 2)] };
      },
      { runs, view, chip },
    );

  const pct = (a, q) => (a.length ? [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor(a.length * q))] : 0);
  const f = (ms) => `${ms.toFixed(2)} ms`;
  for (const [label, view, chip] of [
    ['Cluster view, no filter', 'cluster', null],
    ['Cluster view, 20m chip on', 'cluster', '20m'],
    ['Operate card', 'operate', null],
  ]) {
    const { result: r, paint } = await painted(() => measure(view, chip));
    console.log(
      `${label}: 50 new over 400 held, merged, filtered, drawn and laid out: median ${f(r.median)}, p95 ${f(r.p95)}, max ${f(r.max)} ` +
        `(${r.rows} rows in the document); painting median ${f(pct(paint, 0.5))}, p95 ${f(pct(paint, 0.95))}; yardstick loop median ${f(r.spin)}`,
    );
  }
  console.log(`engine: ${await page.evaluate(() => navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0])}`);
} finally {
  await app.close();
  for (const f of cleanup) f();
}
