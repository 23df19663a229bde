// Contest engine benchmark, timed inside the program's own web engine: the
// score of a session of 10,000 contacts (and working out its new multipliers
// again, as a removal does), logging one more contact into it with its
// duplicate check, and storing it as the contest actions do before the
// contact counts (the contact alone through the bridge, the session written
// whole and flushed to disk by the core), and storing the whole session as
// other changes do. Run after a build:
//   node bench/contest.mjs [runs] [contacts]
import { startApp } from '../desktop/ui/e2e/harness.mjs';
import { pageBundle } from '../desktop/ui/e2e/page-bundle.mjs';

const runs = Number(process.argv[2] ?? 15);
const contacts = Number(process.argv[3] ?? 10000);
const bundle = await pageBundle('contestBench', "export * from './contest/engine';\n");

const app = await startApp();
try {
  await app.page.evaluate(`${bundle}; window.contestBench = contestBench;`);
  const result = await app.page.evaluate(
    async ([runs, contacts]) => {
      const cb = window.contestBench;
      let seed = 2026;
      const rnd = (n) => {
        // mulberry32
        seed = (seed + 0x6d2b79f5) | 0;
        let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
        t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
        return ((t ^ (t >>> 14)) >>> 0) % n;
      };
      const letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
      const bands = ['80m', '40m', '20m', '15m', '10m', '6m'];
      // EU VHF: every contact carries a distance and a locator square.
      const start = cb.newContestSession('eu_vhf', 'ZR1X', 'JN58TD', { serial_digits: 4 }, 1.78e12, 'bench');
      const entries = [];
      const seen = new Set();
      while (entries.length < contacts) {
        const call = `${letters[rnd(26)]}${letters[rnd(26)]}${rnd(10)}${letters[rnd(26)]}${letters[rnd(26)]}${letters[rnd(26)]}`;
        const band = bands[rnd(bands.length)];
        if (seen.has(call + band)) continue;
        seen.add(call + band);
        const grid = `${letters[rnd(18)]}${letters[rnd(18)]}${rnd(10)}${rnd(10)}${letters[rnd(24)]}${letters[rnd(24)]}`;
        const n = entries.length + 1;
        entries.push({
          n,
          timeMs: 1.78e12 + n * 20_000,
          call,
          band,
          freqKhz: 50_313,
          mode: 'FT8',
          sentExch: `59${String(n).padStart(4, '0')} JN58TD`,
          rcvdExch: `59${String(rnd(9999)).padStart(4, '0')} ${grid}`,
          grid,
          mult: grid.slice(0, 4),
          points: 1 + rnd(2000),
          newMult: false,
        });
      }
      // As it comes back from page storage after a restart.
      const session = JSON.parse(JSON.stringify({ ...start, entries: cb.markNewMults(entries), nextSerial: contacts + 1 }));
      // One more contact on a band the session has, with a locator far away.
      const more = (call) =>
        cb.addContestEntry(session, { timeMs: 1.79e12, call, band: '6m', freqKhz: 50_313, mode: 'FT8', rcvdExch: '590001 KN09AB' });
      const score = [];
      const remark = [];
      const add = [];
      const save = [];
      const whole = [];
      let total = 0;
      let bytes = 0;
      for (let r = 0; r < runs; r++) {
        const t0 = performance.now();
        total = cb.contestScore(session).total;
        const t1 = performance.now();
        cb.markNewMults(session.entries);
        const t2 = performance.now();
        const res = more(`ZZ${r}ZZ`);
        const t3 = performance.now();
        if (res.error) throw new Error(res.error);
        const again = more(`YY${r}YY`);
        const text = JSON.stringify(again.session);
        const t4 = performance.now();
        await window.__backend.invoke('contest_save', { id: again.session.id, json: JSON.stringify(again.session) });
        const t5 = performance.now();
        whole.push(t5 - t4);
        // A contact travels alone and the core adds it to the stored session;
        // the first one after a whole save reads the file once.
        const entry = JSON.stringify(again.entry);
        await window.__backend.invoke('contest_add', { id: again.session.id, entry, fields: '{}' });
        const t6 = performance.now();
        await window.__backend.invoke('contest_add', { id: again.session.id, entry, fields: '{}' });
        const t7 = performance.now();
        save.push(t7 - t6);
        bytes = text.length;
        score.push(t1 - t0);
        remark.push(t2 - t1);
        add.push(t3 - t2);
      }
      return { score, remark, add, save, whole, total, bytes, ua: navigator.userAgent };
    },
    [runs, contacts],
  );
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = (x) => `${x.toFixed(2)} ms`;
  console.log(`engine: ${result.ua.match(/Chrome\/[\d.]+/)?.[0] ?? result.ua}`);
  console.log(`contacts: ${contacts}, claimed score: ${result.total}, stored text: ${(result.bytes / 1e6).toFixed(2)} M characters, runs: ${runs}`);
  const line = (label, xs) =>
    console.log(`${label}: median ${ms(median(xs))}, min ${ms(Math.min(...xs))}, first ${ms(xs[0])}, max ${ms(Math.max(...xs))}`);
  line('score of the session                 ', result.score);
  line('new multipliers worked out again     ', result.remark);
  line('one more contact (dupe check, points)', result.add);
  line('its save, on disk before it counts    ', result.save);
  line('the whole session saved (start, end...)', result.whole);
} finally {
  await app.close();
}
