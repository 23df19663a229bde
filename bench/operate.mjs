// Typing and logging in the Operate view of the real program on a generated
// store of 100,000 contacts (the worked-before maps filled from it), timed
// inside the page:
// - a keystroke in the call field, to the next frame painted after it (the
//   keys sent at any moment of the frame interval, as typed keys come);
// - Enter, to the frame after the "Logged" toast is in the document (the
//   contact stored, its backup appended, then the toast, as the page does);
// - a trivial command sent while a burst of backup appends and alerts is in
//   flight: its round trip, which shows whether the window thread waits for
//   them.
// Run after a build: node bench/operate.mjs [runs] [contacts]
// ZR_BENCH_JSON names a file for the figures (bench/run.mjs reads it).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../desktop/ui/e2e/harness.mjs';
import { writeLogStore } from '../desktop/ui/e2e/logStore.mjs';

const runs = Number(process.argv[2] ?? 15);
const contacts = Number(process.argv[3] ?? 100_000);
const APP_ID = 'com.quorvex.zeriruru';

const home = mkdtempSync(join(tmpdir(), 'zr-bench-operate-'));
mkdirSync(join(home, 'config', APP_ID), { recursive: true });
writeFileSync(
  join(home, 'config', APP_ID, 'settings.json'),
  JSON.stringify({ station: { call: 'ZR1TST', grid: 'JN58td' }, advanced: { usage_stats: false } }),
);
writeLogStore(join(home, 'data', APP_ID, 'qso_log.sqlite3'), contacts);

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const app = await startApp({ home });
try {
  const { page } = app;
  await page.getByTestId('shell').waitFor({ timeout: 20000 });
  await page.evaluate(() => [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Operate').click());
  await page.getByTestId('entry-bar').waitFor();
  // The maps hold the store's calls once the summary has been merged.
  await page.waitForFunction(() => Object.keys(window.__store.getState().worked).length > 1000, null, { timeout: 60000 });

  const result = await page.evaluate(async (runs) => {
    const input = document.querySelector('[data-field=call]');
    const set = (text) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    // The next frame painted after the work the event started; `drawn` keeps
    // when its frame began and when its painting was done.
    let drawn = { start: 0, end: 0 };
    const frame = () =>
      new Promise((r) =>
        requestAnimationFrame(() => {
          const start = performance.now();
          setTimeout(() => {
            drawn = { start, end: performance.now() };
            r();
          }, 0);
        }),
      );
    // Keys come as a typist's do, at any moment of the frame interval: here
    // spread evenly over 0 to 16 ms after the frame before. A key sent the
    // moment a frame is done waits a whole interval for the next one, however
    // little work it starts.
    let keys = 0;
    const phase = () => new Promise((r) => setTimeout(r, (keys++ * 7) % 17));
    const settle = async () => {
      for (let i = 0; i < 3; i++) await frame();
    };
    const typing = [];
    // The page's own work for a key: its event's handlers, then the frame's
    // scripts, style, layout and painting.
    const work = [];
    const logging = [];
    for (let r = 0; r < runs; r++) {
      // A call not in the log, typed one key at a time.
      const call = `ZR${r % 10}B${String.fromCharCode(65 + (r % 26))}${String.fromCharCode(65 + ((r * 7) % 26))}`;
      set('');
      await settle();
      for (let i = 1; i <= call.length; i++) {
        await phase();
        const t0 = performance.now();
        set(call.slice(0, i));
        const handled = performance.now() - t0;
        await frame();
        typing.push(performance.now() - t0);
        work.push(handled + drawn.end - drawn.start);
      }
      await settle();
      const t0 = performance.now();
      const shown = new Promise((resolve, reject) => {
        const seen = () =>
          [...document.querySelectorAll('[data-testid=toast]')].some((t) => t.textContent.includes(`Logged ${call} (`));
        const obs = new MutationObserver(() => {
          if (!seen()) return;
          obs.disconnect();
          clearTimeout(give);
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
        });
        obs.observe(document.body, { subtree: true, childList: true, characterData: true });
        const give = setTimeout(() => {
          obs.disconnect();
          reject(new Error(`no "Logged ${call}" toast within 20 s`));
        }, 20000);
      });
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      logging.push(await shown);
      await settle();
    }

    // A trivial command's round trip, alone and during a burst of backup
    // appends and alerts sent at once (as a fast run of logged contacts
    // would send them); the page does nothing else meanwhile.
    const b = window.__backend;
    const trip = async () => {
      const t = performance.now();
      await b.findDecoderLog();
      return performance.now() - t;
    };
    const alone = [];
    for (let i = 0; i < 40; i++) alone.push(await trip());
    const during = [];
    for (let r = 0; r < 5; r++) {
      let left = 0;
      const burst = [];
      for (let i = 0; i < 20; i++) {
        burst.push(b.logQso(`<CALL:6>ZR9BST<QSO_DATE:8>20260101<TIME_ON:4>120${i % 10}<EOR>`, null).finally(() => left--));
        burst.push(b.playAlert({ sound: 'beep', volume: 0.01 }).catch(() => {}).finally(() => left--));
        left += 2;
      }
      while (left > 0) during.push(await trip());
      await Promise.allSettled(burst);
    }
    return { typing, work, logging, alone, during };
  }, runs);

  const out = {
    typing: median(result.typing),
    typing_work: median(result.work),
    logging: median(result.logging),
    trivial_alone: median(result.alone),
    trivial_during: median(result.during),
    trivial_during_p95: [...result.during].sort((a, b) => a - b)[Math.floor(result.during.length * 0.95)],
    trivial_during_max: Math.max(...result.during),
    trivial_during_count: result.during.length,
  };
  const range = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`;
  console.log(`at ${contacts} contacts, ${runs} runs:`);
  console.log(`  keystroke to next frame: median ${out.typing.toFixed(1)} ms (${range(result.typing)}), target ≤ 16 ms`);
  console.log(`    of it the page's work (handlers, then the frame's scripts, layout and painting): median ${out.typing_work.toFixed(1)} ms (${range(result.work)})`);
  console.log(`  Enter to "Logged" toast: median ${out.logging.toFixed(1)} ms (${range(result.logging)}), target ≤ 50 ms`);
  console.log(
    `  trivial command during a burst of 20 log_qso + 20 play_alert: median ${out.trivial_during.toFixed(1)} ms, ` +
      `p95 ${out.trivial_during_p95.toFixed(1)} ms, max ${out.trivial_during_max.toFixed(1)} ms over ${out.trivial_during_count} calls ` +
      `(alone ${out.trivial_alone.toFixed(1)} ms), target ≤ 5 ms`,
  );
  if (process.env.ZR_BENCH_JSON) writeFileSync(process.env.ZR_BENCH_JSON, JSON.stringify(out));
} finally {
  await app.close();
  rmSync(home, { recursive: true, force: true });
}
