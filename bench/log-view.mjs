// The Log and Statistics views in the real program on a generated store of
// 100,000 contacts, timed inside the page from the action to the frame after
// the rows or figures are in the document:
// - switching the Log view to All, to its first 200 rows painted (this
//   includes the list's 150 ms wait);
// - a search typed in one go, to its rows painted (also after the wait);
// - opening the Statistics view, to its figures shown (the whole log read in
//   pages of 5,000 and counted).
// Run after a build: node bench/log-view.mjs [runs] [contacts]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../desktop/ui/e2e/harness.mjs';
import { writeLogStore } from '../desktop/ui/e2e/logStore.mjs';

const runs = Number(process.argv[2] ?? 5);
const contacts = Number(process.argv[3] ?? 100_000);
const APP_ID = 'com.quorvex.zeriruru';

const home = mkdtempSync(join(tmpdir(), 'zr-bench-log-'));
mkdirSync(join(home, 'config', APP_ID), { recursive: true });
writeFileSync(join(home, 'config', APP_ID, 'settings.json'), JSON.stringify({ station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } }));
writeLogStore(join(home, 'data', APP_ID, 'qso_log.sqlite3'), contacts);

// In the page: runs `act`, then answers the milliseconds until `done()` holds
// and a frame has been painted after it.
const HELPERS = `
// The time spent waiting for qso_list answers, to tell the core's share from the page's.
window.__listMs = 0;
{
  const b = window.__backend;
  const list = b.qsoList;
  b.qsoList = async (a) => {
    const t = performance.now();
    try {
      return await list(a);
    } finally {
      window.__listMs += performance.now() - t;
    }
  };
}
window.__timeTo = (act, done) => new Promise((resolve, reject) => {
  window.__listMs = 0;
  const t0 = performance.now();
  const check = () => {
    if (!done()) return false;
    obs.disconnect();
    clearTimeout(give);
    requestAnimationFrame(() => setTimeout(() => resolve([performance.now() - t0, window.__listMs]), 0));
    return true;
  };
  const obs = new MutationObserver(check);
  obs.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const give = setTimeout(() => { obs.disconnect(); reject(new Error('gave up after 20 s: ' + document.querySelector('[data-testid=log-table]')?.dataset.rows + ' rows, view ' + document.querySelector('.vf')?.dataset.view + ', scope ' + document.querySelector('[data-testid=log-view]')?.dataset.scope)); }, 20000);
  act();
  check();
});
window.__type = (input, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
window.__rail = (name) => [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === name);
`;

const median = (xs) => xs.map((x) => x[0]).sort((a, b) => a - b)[xs.length >> 1];
const app = await startApp({ home });
try {
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await page.evaluate(HELPERS);
  const all = [];
  const search = [];
  const stats = [];
  // None of them matches the newest contact, which is on top before the search.
  const searches = ['JA5', 'VK6G', 'PY1', 'ZL2', 'OH9', 'UA8', 'G1', 'K7', 'ON4', 'LU6'];
  for (let r = 0; r < runs; r++) {
    // Operate, then the Log view in its Session scope.
    await page.evaluate(() => window.__rail('Operate').click());
    await page.evaluate(() => window.__rail('Log').click());
    await page.getByTestId('log-view').waitFor();
    all.push(
      await page.evaluate(() =>
        window.__timeTo(
          () => [...document.querySelectorAll('[data-testid=log-view] .seg button')].find((b) => b.textContent === 'All').click(),
          () => document.querySelector('[data-testid=log-table]')?.dataset.rows === '200' && document.querySelector('[data-testid=log-row]') !== null,
        ),
      ),
    );
    const term = searches[r % searches.length];
    // The rows the search must show: its first contact, asked of the store beforehand.
    const want = await page.evaluate((s) => window.__backend.qsoList({ search: s, limit: 1, offset: 0 }).then((p) => String(p.rows[0].id)), term);
    search.push(
      await page.evaluate(
        ([s, id]) =>
          window.__timeTo(
            () => window.__type(document.querySelector('[data-testid=log-search]'), s),
            () => document.querySelector('[data-testid=log-row]')?.dataset.id === id,
          ),
        [term, want],
      ),
    );
    stats.push(
      await page.evaluate(
        (n) =>
          window.__timeTo(
            () => window.__rail('Statistics').click(),
            () => {
              const v = document.querySelector('[data-testid=stats-view]');
              const total = document.querySelector('[data-card="All time"] [data-figure="Total QSOs"]');
              return v?.dataset.loaded === 'true' && total?.textContent === n.toLocaleString(navigator.language || undefined);
            },
          ),
        contacts,
      ),
    );
    const f = ([ms, list]) => `${ms.toFixed(0)} ms (qso_list ${list.toFixed(0)} ms)`;
    console.log(`run ${r + 1}: All to rows ${f(all[r])}, search "${term}" to rows ${f(search[r])}, statistics ${f(stats[r])}`);
  }
  console.log(`median of ${runs} at ${contacts} contacts:`);
  console.log(`  Log view All scope to first rows painted: ${median(all).toFixed(0)} ms (target 300 ms)`);
  console.log(`  typed search to rows painted: ${median(search).toFixed(0)} ms, ${(median(search) - 150).toFixed(0)} ms after the 150 ms wait (target 150 ms)`);
  console.log(`  Statistics figures shown: ${median(stats).toFixed(0)} ms (target 2000 ms)`);
} finally {
  await app.close();
  rmSync(home, { recursive: true, force: true });
}
